// Saving an encoded picture so that the target appears whole or not at all.
// All operating-system calls of the image output live in this file.
#include "files/save.h"
#include "files/save_fault.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <system_error>

namespace kestrova {

namespace {

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int MaxLinkHops = 40;

// The tests' fault hook (save_fault.h); null in production.
std::atomic<SaveFaultHook> FaultHook{nullptr};

// 0, or the error that the hook makes this step fail with.
int InjectedFault(SaveStep step, std::uint64_t offset = 0, std::size_t* length = nullptr) {
    const SaveFaultHook hook = FaultHook.load(std::memory_order_relaxed);
    return hook == nullptr ? 0 : hook(step, offset, length);
}

SaveResult Failure(std::string reason) { return {false, std::move(reason)}; }
SaveResult SystemFailure(int error) { return Failure(std::generic_category().message(error)); }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a plain open of the name would write, and what is there now.
struct Target {
    std::string Path;
    bool Exists = false;
    struct stat Status {};
};

// Follows symbolic links from path to the file they end at, which need not
// exist. Returns 0, or the error that stopped the walk.
int FindTarget(const std::string& path, Target& target) {
    std::string name = path;
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat status {};
        if (lstat(name.c_str(), &status) != 0) {
            if (errno != ENOENT) return errno;
            target = {name, false, {}};
            return 0;
        }
        if (!S_ISLNK(status.st_mode)) {
            target = {name, true, status};
            return 0;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(name.c_str(), link, sizeof link);
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) >= sizeof link) return ENAMETOOLONG;
        const std::string destination(link, static_cast<std::size_t>(length));
        // A relative link is read from the link's own folder.
        name = destination.starts_with('/') ? destination : FolderOf(name) + "/" + destination;
    }
    return ELOOP;
}

// Errors for which a new file beside the target cannot be made or cannot
// take the target's place (a folder the caller may not write, a read-only
// mount around a writable file, a target that is a mount point), while the
// target itself may still be written in place.
bool OnlyInPlace(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == EBUSY || error == EXDEV;
}

// The temporaries of the saves in progress, for the interrupt handler. A save
// claims a slot, completes the path and only then arms it; the handler reads
// armed slots only. Saves from several threads at once each take a slot, and
// a save that finds none left goes on without one.
struct PendingTemporary {
    std::atomic<bool> Claimed{false};
    std::atomic<bool> Armed{false};
    // What Path is relative to, set before the slot is armed. No initial value
    // other than zero: the array then lies in .bss, not 4 MB of .data.
    int Folder = 0;
    char Path[PATH_MAX]{};
};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt handler reads the flags");
// As many as a batch has jobs, and a few for the other threads of a host.
constinit std::array<PendingTemporary, 1040> Pending{};

// SIGINT, SIGTERM and SIGHUP.
sigset_t Interrupts() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Holds the interrupts back while a temporary is created and armed, or
// renamed and disarmed, so that none arrives in between.
class InterruptsHeld {
public:
    InterruptsHeld() {
        const sigset_t interrupts = Interrupts();
        pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
    }
    ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

void RemoveTemporariesAndRaise(int signal) {
    for (PendingTemporary& slot : Pending) {
        if (slot.Armed.load()) unlinkat(slot.Folder, slot.Path, 0);
    }
    // SA_RESETHAND has put the default action back; it runs as soon as the
    // handler returns.
    raise(signal);
}

// A new file in the target's folder that is removed again unless it takes
// the target's place.
class Temporary {
public:
    Temporary(const std::string& folder, mode_t mode) {
        for (PendingTemporary& slot : Pending) {
            bool free = false;
            if (slot.Claimed.compare_exchange_strong(free, true)) {
                slot_ = &slot;
                break;
            }
        }
        // A folder whose path leaves no room for the temporary's name under
        // PATH_MAX, though the target's fits, is opened and the name taken
        // relative to it.
        if (folder.size() + TemporaryNameLength >= PATH_MAX) {
            folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder_ < 0) {
                folder_ = AT_FDCWD;
                error_ = errno;
                return;
            }
        }
        static std::atomic<unsigned> counter{0};
        // Read once: the name only has to differ from other processes' at
        // the same moment, and O_EXCL settles any clash.
        static const auto process = static_cast<unsigned long long>(getpid());
        const auto clock = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        error_ = EEXIST;
        for (int attempt = 0; attempt < 100 && error_ == EEXIST; ++attempt) {
            const unsigned long long tag =
                (clock + counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^ process;
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "/.kestrova-%012llx", tag & 0xFFFFFFFFFFFFULL);
            path_ = folder_ == AT_FDCWD ? folder + suffix : std::string(suffix + 1);
            InterruptsHeld held;
            if ((error_ = InjectedFault(SaveStep::CreateTemporary)) != 0) break;
            fd_ = openat(folder_, path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
            error_ = fd_ < 0 ? errno : 0;
            if (fd_ >= 0 && slot_ != nullptr && path_.size() < sizeof slot_->Path) {
                std::memcpy(slot_->Path, path_.c_str(), path_.size() + 1);
                slot_->Folder = folder_;
                slot_->Armed.store(true);
            }
        }
    }
    ~Temporary() {
        Discard();
        if (slot_ != nullptr) slot_->Claimed.store(false);
        if (folder_ != AT_FDCWD) close(folder_);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // 0 when the file was created, else why not.
    int Error() const { return error_; }
    int Descriptor() const { return fd_; }

    // Closes the file and renames it over target. Returns 0, or the error,
    // and then the file is gone.
    int Commit(const std::string& target) {
        int error = close(fd_) == 0 ? InjectedFault(SaveStep::Close) : errno;
        fd_ = -1;
        if (error == 0) {
            InterruptsHeld held;
            error = InjectedFault(SaveStep::Rename);
            if (error == 0 && renameat(folder_, path_.c_str(), AT_FDCWD, target.c_str()) == 0) {
                Disarm();
                return 0;
            }
            if (error == 0) error = errno;
        }
        Discard();
        return error;
    }

    // Closes and removes the file, if it is still there.
    void Discard() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
        if (error_ == 0 && !gone_) {
            unlinkat(folder_, path_.c_str(), 0);
            Disarm();
        }
    }

private:
    void Disarm() {
        gone_ = true;
        if (slot_ != nullptr) slot_->Armed.store(false);
    }

    // "/.kestrova-" and twelve hex digits.
    static constexpr std::size_t TemporaryNameLength = 23;

    PendingTemporary* slot_ = nullptr;
    int folder_ = AT_FDCWD;  // what path_ is relative to
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool gone_ = false;
};

// 0, or the error that stopped the writing.
int WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t length = bytes.size() - done;
        if (const int error = InjectedFault(SaveStep::Write, done, &length)) return error;
        const ssize_t written = write(fd, bytes.data() + done, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

void KeepOwnerAndMode(int fd, const struct stat& old) {
    // The owner first, since giving a file away may clear mode bits. Where
    // the process may not set the owner it keeps the group if it can, and
    // otherwise the new file stays the process's own.
    static_cast<void>(fchown(fd, old.st_uid, old.st_gid) == 0 ||
                      fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0);
    // Set-user and set-group bits are left off, as a plain write clears them.
    fchmod(fd, old.st_mode & 0777);
}

// Opened for writing and truncated, as a plain save would: not atomic.
SaveResult WriteInPlace(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (const int error = InjectedFault(SaveStep::OpenInPlace)) return SystemFailure(error);
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return SystemFailure(errno);
    int error = WriteAll(fd, bytes);
    const int closed = close(fd) == 0 ? InjectedFault(SaveStep::Close) : errno;
    if (error == 0) error = closed;
    return error == 0 ? SaveResult{true, {}} : SystemFailure(error);
}

// What became of a save of a new file through an unnamed temporary.
struct UnnamedSave {
    bool Tried = false;  // false: the file system has no unnamed files, or the name appeared meanwhile
    int Error = 0;
};

// A new target, where the file system allows it: an unnamed file in the
// folder (O_TMPFILE), given the target's name by a hard link once complete.
// No name exists until the label is whole, so an interrupt has nothing to
// remove and no signal is held back; the link fails rather than replace a
// file that appeared in the meantime, and the named path takes over.
UnnamedSave SaveThroughUnnamedFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
#ifdef O_TMPFILE
    if (const int error = InjectedFault(SaveStep::CreateTemporary)) return {true, error};
    const int fd = open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Older kernels and some file systems have no unnamed files.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return {};
        return {true, errno};
    }
    int error = WriteAll(fd, bytes);
    if (error == 0) error = InjectedFault(SaveStep::Close);
    if (error == 0) error = InjectedFault(SaveStep::Rename);
    if (error != 0) {
        close(fd);
        return {true, error};
    }
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        // EEXIST: a file of that name appeared; ENOENT: no /proc to link from.
        const int linkError = errno;
        close(fd);
        if (linkError == EEXIST || linkError == ENOENT || linkError == EPERM || linkError == EOPNOTSUPP) return {};
        return {true, linkError};
    }
    if (close(fd) != 0) {
        const int closeError = errno;
        unlink(path.c_str());
        return {true, closeError};
    }
    return {true, 0};
#else
    static_cast<void>(path);
    static_cast<void>(bytes);
    return {};
#endif
}

SaveResult WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    Target target;
    if (const int error = FindTarget(path, target)) return SystemFailure(error);
    if (!target.Exists) {
        const UnnamedSave unnamed = SaveThroughUnnamedFile(target.Path, bytes);
        if (unnamed.Tried) return unnamed.Error == 0 ? SaveResult{true, {}} : SystemFailure(unnamed.Error);
    }
    if (target.Exists) {
        if (S_ISDIR(target.Status.st_mode)) return SystemFailure(EISDIR);
        if (!S_ISREG(target.Status.st_mode)) return Failure("not a regular file");
        // Renaming needs only the folder's permission; the file's own decides.
        if (faccessat(AT_FDCWD, target.Path.c_str(), W_OK, AT_EACCESS) != 0) return SystemFailure(errno);
    }

    // A replacement stays private until it has the old file's mode.
    Temporary temporary(FolderOf(target.Path), target.Exists ? 0600 : 0666);
    if (const int error = temporary.Error()) {
        if (target.Exists && OnlyInPlace(error)) return WriteInPlace(target.Path, bytes);
        return SystemFailure(error);
    }
    if (target.Exists) KeepOwnerAndMode(temporary.Descriptor(), target.Status);
    if (const int error = WriteAll(temporary.Descriptor(), bytes)) return SystemFailure(error);
    if (const int error = temporary.Commit(target.Path)) {
        if (target.Exists && OnlyInPlace(error)) return WriteInPlace(target.Path, bytes);
        return SystemFailure(error);
    }
    return {true, {}};
}

}  // namespace

SaveResult SaveImage(const Bitmap& picture, const std::string& path, int format, std::uint32_t pixelsPerMetre) {
    if (picture.Empty()) return Failure("empty picture");
    if (path.empty()) return SystemFailure(ENOENT);
    std::vector<std::uint8_t> bytes;
    try {
        if (const char* failure = EncodeImage(picture, format, bytes, pixelsPerMetre)) return Failure(failure);
    } catch (const std::bad_alloc&) {
        return SystemFailure(ENOMEM);
    }
    return SaveBytes(path, bytes);
}

SaveResult SaveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (path.empty()) return SystemFailure(ENOENT);
    try {
        return WriteFile(path, bytes);
    } catch (const std::bad_alloc&) {
        return SystemFailure(ENOMEM);
    }
}

void SetSaveFaultHook(SaveFaultHook hook) { FaultHook.store(hook); }

void RemoveTemporariesOnInterrupt() {
    struct sigaction handler {};
    handler.sa_handler = RemoveTemporariesAndRaise;
    handler.sa_mask = Interrupts();
    handler.sa_flags = SA_RESETHAND;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaction(signal, &handler, nullptr);
        }
    }
}

std::string OutsideFolder(const std::string& folder, const std::string& name) {
    if (name.starts_with('/')) return "'" + name + "' is an absolute name: --output-dir takes names inside it";
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find('/', at), name.size());
        if (name.compare(at, end - at, "..") == 0) return "'" + name + "' climbs out of --output-dir with ..";
        at = end + 1;
    }
    const int base = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return "cannot open --output-dir '" + folder + "': " + std::strerror(errno);
    // 0 when the path resolves beneath the folder, else errno.
    const auto beneath = [&](const std::string& path) {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = syscall(SYS_openat2, base, path.c_str(), &how, sizeof how);
        if (fd >= 0) {
            close(static_cast<int>(fd));
            return 0;
        }
        return errno;
    };
    // A file yet to be written: its folder must resolve beneath.
    const std::size_t slash = name.rfind('/');
    int error = beneath(name);
    if (error == ENOENT) error = beneath(slash == std::string::npos ? "." : name.substr(0, slash));
    if (error == ENOSYS) {
        // No openat2: the real paths, compared.
        char root[PATH_MAX], real[PATH_MAX];
        const std::string inside = folder + "/" + name;
        const std::string parent = folder + "/" + (slash == std::string::npos ? "." : name.substr(0, slash));
        if (realpath(folder.c_str(), root) != nullptr &&
            (realpath(inside.c_str(), real) != nullptr || realpath(parent.c_str(), real) != nullptr)) {
            const std::string_view top(root), found(real);
            error = found == top || (found.starts_with(top) && found[top.size()] == '/') ? 0 : EXDEV;
        } else {
            error = 0;
        }
    }
    close(base);
    if (error == EXDEV || error == ELOOP) return "'" + name + "' leads out of --output-dir through a symbolic link";
    return {};
}

}  // namespace kestrova
