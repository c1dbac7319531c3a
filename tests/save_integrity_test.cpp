// A save never loses a file: failing at any byte or step (through the saver's
// test seam), on a full disk, on a read-only mount, or racing fifteen other
// commands for the same name, it leaves the old file byte for byte or one
// whole new label, never a temporary, and every layer says so: SaveImage's
// reason, Encode2File's pResult 0, the command's exit status 3 and message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/label_files.h"
#include "tests/support/planned_fault.h"
#include "files/save.h"
#include "render/renderer.h"
#include "service/label.h"
#include "tests/support/save_cases.h"
#include "tests/support/processes.h"
#include "tests/support/temporary_folder.h"
#include "service/encode_service.h"

extern char** environ;

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::Entries;
using testing::PlannedFault;
using testing::ReadFile;
using testing::SaveFolder;

std::string Reason(int error) { return std::generic_category().message(error); }

struct Format {
    int Code;
    const char* Extension;
};

const Format Formats[] = {{FormatBmp, "bmp"}, {FormatGif, "gif"}, {FormatPng, "png"}};

// What the command and the service draw for Code 128 "ABC" after a reset.
Bitmap Label() {
    auto ws = std::make_unique<Workspace>();
    ResetWorkspace(*ws);
    ws->Symbology = 20;
    CopyText(ws->CodedText, "ABC");
    RenderSlots slots;
    return *RenderSymbol(*ws, slots);
}

// A file that a failed save must leave exactly as it was: its bytes, its
// inode (not replaced by a copy) and its mode.
class OldFile {
public:
    explicit OldFile(fs::path path) : path_(std::move(path)) {
        std::ofstream(path_, std::ios::binary) << "an old label\n";
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        stat(path_.c_str(), &status_);
    }

    void ExpectUnchanged() const {
        EXPECT_EQ(ReadFile(path_), "an old label\n") << path_;
        struct stat now {};
        ASSERT_EQ(stat(path_.c_str(), &now), 0) << path_;
        EXPECT_EQ(now.st_ino, status_.st_ino) << path_;
        EXPECT_EQ(now.st_mode, status_.st_mode) << path_;
    }

    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    struct stat status_ {};
};

// The faults of a plan for the saves made while it lives.
class ScopedPlan {
public:
    explicit ScopedPlan(std::vector<PlannedFault> plan) { testing::PlanFaults(std::move(plan)); }
    ~ScopedPlan() { testing::PlanFaults({}); }
    ScopedPlan(const ScopedPlan&) = delete;
    ScopedPlan& operator=(const ScopedPlan&) = delete;
};

// The command ---------------------------------------------------------------

struct CommandRun {
    int Status = -1;  // the exit status, -1 when it did not exit
    std::string Err;
};

// Starts program with args, its standard error going to errPath, with the
// environment given added to this process's.
pid_t Spawn(const char* program, const std::vector<std::string>& args, const std::string& errPath,
            const std::vector<std::string>& environment = {}) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    return testing::StartProgram(words, {.Err = errPath}, environment);
}

CommandRun Finish(pid_t pid, const std::string& errPath) {
    CommandRun run;
    run.Status = testing::WaitForProgram(pid).Status;
    run.Err = ReadFile(errPath);
    fs::remove(errPath);
    return run;
}

// The command's standard error goes beside the folder that the case checks.
std::string ErrPath(const fs::path& folder) { return folder.string() + ".stderr"; }

CommandRun RunCommand(const char* program, const fs::path& path, const std::vector<std::string>& environment = {}) {
    const std::string err = ErrPath(path.parent_path());
    return Finish(Spawn(program, {"--symbology", "20", "--text", "ABC", path.string()}, err, environment), err);
}

// Every layer --------------------------------------------------------------

// Saves the label to path through SaveImage, Encode2File and (unless told
// otherwise) the command, with the faults of plan in place for each, and
// expects each to fail with reason and to leave the folder as it was.
void ExpectEveryLayerRefuses(const fs::path& path, int format, const std::vector<PlannedFault>& plan,
                             const std::string& reason, bool command = true) {
    const std::vector<std::string> before = Entries(path.parent_path());
    {
        SCOPED_TRACE("SaveImage");
        const ScopedPlan faults(plan);
        const SaveResult result = SaveImage(Label(), path.string(), format);
        EXPECT_FALSE(result.Saved);
        EXPECT_EQ(result.Reason, reason);
        EXPECT_EQ(Entries(path.parent_path()), before);
    }
    {
        SCOPED_TRACE("Encode2File");
        EncodeService service;
        service.InitWorkspace();
        service.put_Symbology(20);
        service.put_CodedText(u"ABC");
        const ScopedPlan faults(plan);
        const std::string name = path.string();
        EXPECT_EQ(service.Encode2File(std::u16string(name.begin(), name.end())), 0);
        service.FreeWorkspace();
        EXPECT_EQ(Entries(path.parent_path()), before);
    }
    if (command) {
        SCOPED_TRACE("the command");
        std::vector<std::string> environment;
        if (!plan.empty()) environment.push_back("KESTROVA_TEST_SAVE_FAULT=" + testing::PlanText(plan));
        const CommandRun run = RunCommand(KESTROVA_FAULTY_COMMAND, path, environment);
        EXPECT_EQ(run.Status, 3);
        EXPECT_EQ(run.Err, "kestrova: error: cannot write '" + path.string() + "': " + reason + "\n");
        EXPECT_EQ(Entries(path.parent_path()), before);
    }
}

// The seam ---------------------------------------------------------------

// Every step of a save that can fail, and a write cut at every byte.
std::vector<PlannedFault> EveryFault(std::size_t fileSize) {
    std::vector<PlannedFault> faults = {{SaveStep::CreateTemporary, 0, ENOSPC},
                                        {SaveStep::Close, 0, EIO},
                                        {SaveStep::Rename, 0, EIO}};
    for (std::size_t byte = 0; byte < fileSize; ++byte) faults.push_back({SaveStep::Write, byte, ENOSPC});
    return faults;
}

TEST(SaveIntegrity, ASaveFailingAtAnyByteOrStepLeavesTheOldFileAndNoTemporary) {
    // A small picture, so that a write is cut at every byte of every format.
    Bitmap picture(7, 5, 0);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) picture.SetPixel(x, y, MakeColour(x * 36, y * 50, (x + y) * 20));
    }
    for (const Format& format : Formats) {
        SCOPED_TRACE(format.Extension);
        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(EncodeImage(picture, format.Code, bytes), nullptr);
        const SaveFolder folder;
        const std::string name = std::string("label.") + format.Extension;
        const OldFile old(folder.Path() / name);
        for (const PlannedFault& fault : EveryFault(bytes.size())) {
            SCOPED_TRACE(testing::PlanText({fault}));
            const ScopedPlan plan({fault});
            const SaveResult result = SaveImage(picture, old.Path().string(), format.Code);
            EXPECT_FALSE(result.Saved);
            EXPECT_EQ(result.Reason, Reason(fault.Error));
            old.ExpectUnchanged();
            ASSERT_EQ(Entries(folder.Path()), std::vector<std::string>{name});
        }
        // A fault planned past the last byte lets the whole file through.
        const ScopedPlan plan({{SaveStep::Write, bytes.size(), ENOSPC}});
        EXPECT_TRUE(SaveImage(picture, old.Path().string(), format.Code).Saved);
        EXPECT_EQ(ReadFile(old.Path()), std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{name});
    }
}

TEST(SaveIntegrity, ANewFileFailingAtAnyByteOrStepLeavesNoFileAndNoTemporary) {
    const Bitmap picture = Label();
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(EncodeImage(picture, FormatPng, bytes), nullptr);
    const SaveFolder folder;
    const fs::path path = folder.Path() / "new.png";
    for (const PlannedFault& fault : EveryFault(bytes.size())) {
        SCOPED_TRACE(testing::PlanText({fault}));
        const ScopedPlan plan({fault});
        const SaveResult result = SaveImage(picture, path.string(), FormatPng);
        EXPECT_FALSE(result.Saved);
        EXPECT_EQ(result.Reason, Reason(fault.Error));
        ASSERT_EQ(Entries(folder.Path()), std::vector<std::string>{});
    }
    EXPECT_TRUE(SaveImage(picture, path.string(), FormatPng).Saved);
    EXPECT_EQ(ReadFile(path), std::string(bytes.begin(), bytes.end()));
}

// Another writer's file, made under the name while a save of a new file is
// under way.
std::string RacedPath;
int MakeTheNameMeanwhile(SaveStep step, std::uint64_t, std::size_t*) {
    if (step == SaveStep::Rename && !RacedPath.empty() && !fs::exists(RacedPath)) {
        std::ofstream(RacedPath, std::ios::binary) << "another writer's file\n";
    }
    return 0;
}

TEST(SaveIntegrity, ANameThatAppearsDuringTheSaveOfANewFileGetsTheWholeLabel) {
    const Bitmap picture = Label();
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(EncodeImage(picture, FormatPng, bytes), nullptr);
    const SaveFolder folder;
    RacedPath = (folder.Path() / "new.png").string();
    SetSaveFaultHook(MakeTheNameMeanwhile);
    const SaveResult result = SaveImage(picture, RacedPath, FormatPng);
    SetSaveFaultHook(nullptr);
    EXPECT_TRUE(result.Saved) << result.Reason;
    EXPECT_EQ(ReadFile(RacedPath), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"new.png"});
    RacedPath.clear();
}

// A folder so deep that its path and a temporary's name pass PATH_MAX,
// though the target's own path does not: the label still replaces the old
// file, and no temporary is left.
TEST(SaveIntegrity, AFileWhosePathNearlyFillsPathMaxIsReplaced) {
    const SaveFolder folder;
    std::filesystem::path deep = folder.Path();
    // The folder's path PATH_MAX - 15 bytes long: "/label.png" fits after
    // it, "/.kestrova-" and twelve digits do not.
    const std::size_t folderLength = PATH_MAX - 15;
    while (deep.string().size() < folderLength) {
        const std::size_t left = folderLength - deep.string().size() - 1;
        deep /= std::string(left > 250 ? 200 : left <= 200 ? left : left - 100, 'd');
        ASSERT_TRUE(std::filesystem::create_directory(deep)) << deep.string().size();
    }
    ASSERT_EQ(deep.string().size(), folderLength);
    const std::string target = (deep / "label.png").string();
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "replaced" : "new");
        std::filesystem::remove(target);
        if (existing) std::ofstream(target) << "old";
        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(EncodeImage(Label(), FormatPng, bytes), nullptr);
        const SaveResult result = SaveBytes(target, bytes);
        EXPECT_TRUE(result.Saved) << result.Reason;
        EXPECT_EQ(ReadFile(target), std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(Entries(deep), std::vector<std::string>{"label.png"});
    }
}

TEST(SaveIntegrity, ASaveFailingThroughASymbolicLinkLeavesTheLinkAndItsFile) {
    const SaveFolder folder;
    fs::create_directory(folder.Path() / "sub");
    const OldFile old(folder.Path() / "sub" / "real.png");
    fs::create_symlink("sub/real.png", folder.Path() / "link.png");
    for (const PlannedFault& fault : {PlannedFault{SaveStep::Write, 10, ENOSPC}, PlannedFault{SaveStep::Rename, 0, EIO}}) {
        SCOPED_TRACE(testing::PlanText({fault}));
        const ScopedPlan plan({fault});
        EXPECT_EQ(SaveImage(Label(), (folder.Path() / "link.png").string(), FormatPng).Reason, Reason(fault.Error));
        EXPECT_EQ(fs::read_symlink(folder.Path() / "link.png"), "sub/real.png");
        old.ExpectUnchanged();
        EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{"link.png", "sub"}));
        EXPECT_EQ(Entries(folder.Path() / "sub"), std::vector<std::string>{"real.png"});
    }
}

TEST(SaveIntegrity, AFailedRewriteInPlaceIsReported) {
    // A folder that takes no new file: the file is rewritten in place, which
    // cannot keep it whole, but the failure is still reported.
    const PlannedFault noTemporary{SaveStep::CreateTemporary, 0, EACCES};
    const struct {
        PlannedFault Fault;
        bool KeepsOldFile;
    } cases[] = {
        {{SaveStep::OpenInPlace, 0, EIO}, true},
        {{SaveStep::Write, 0, ENOSPC}, false},
        {{SaveStep::Write, 10, ENOSPC}, false},
        {{SaveStep::Close, 0, EIO}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PlanText({c.Fault}));
        const SaveFolder folder;
        const OldFile old(folder.Path() / "label.png");
        const ScopedPlan plan({noTemporary, c.Fault});
        const SaveResult result = SaveImage(Label(), old.Path().string(), FormatPng);
        EXPECT_FALSE(result.Saved);
        EXPECT_EQ(result.Reason, Reason(c.Fault.Error));
        if (c.KeepsOldFile) old.ExpectUnchanged();
        EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"label.png"});
    }
}

TEST(SaveIntegrity, EveryLayerReportsASaveThatFailedPartWay) {
    const std::vector<PlannedFault> plans[] = {
        {{SaveStep::CreateTemporary, 0, ENOSPC}}, {{SaveStep::Write, 0, ENOSPC}}, {{SaveStep::Write, 1, EDQUOT}},
        {{SaveStep::Write, 100, EIO}},            {{SaveStep::Close, 0, EIO}},    {{SaveStep::Rename, 0, EIO}},
    };
    for (const Format& format : Formats) {
        for (const std::vector<PlannedFault>& plan : plans) {
            SCOPED_TRACE(std::string(format.Extension) + ": " + testing::PlanText(plan));
            const SaveFolder folder;
            const OldFile old(folder.Path() / (std::string("label.") + format.Extension));
            ExpectEveryLayerRefuses(old.Path(), format.Code, plan, Reason(plan[0].Error));
            old.ExpectUnchanged();
        }
    }
}

TEST(SaveIntegrity, TheCommandWithTheSeamButNoPlanSaves) {
    const SaveFolder folder;
    const OldFile old(folder.Path() / "label.png");
    const CommandRun run = RunCommand(KESTROVA_FAULTY_COMMAND, old.Path());
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(ReadFile(old.Path()).rfind(testing::PngSignature, 0), 0u);
}

// Real file systems -----------------------------------------------------------

// A tmpfs of its own, mounted on a new folder and removed with it.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes) {
        path_ = testing::NewTemporaryFolder("kestrova-disk");
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) error_ = errno;
    }
    ~SmallDisk() {
        if (error_ == 0) umount2(path_.c_str(), MNT_DETACH);
        rmdir(path_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why the disk could not be had, or empty.
    std::string Unavailable() const {
        if (error_ == 0) return "";
        return "cannot mount a small tmpfs here (" + Reason(error_) +
               "): the full-disk and read-only cases need root with CAP_SYS_ADMIN";
    }

    const fs::path& Path() const { return path_; }

    // Fills the disk with a file named filler until leave bytes are free.
    void Fill(std::size_t leave) const {
        const int fd = open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'f');
        off_t size = 0;
        for (ssize_t written; (written = write(fd, block.data(), block.size())) > 0;) size += written;
        ASSERT_EQ(errno, ENOSPC);
        ASSERT_EQ(ftruncate(fd, size - static_cast<off_t>(leave)), 0);
        close(fd);
        struct statvfs disk {};
        ASSERT_EQ(statvfs(path_.c_str(), &disk), 0);
        ASSERT_EQ(disk.f_bavail * disk.f_frsize, leave);
    }

    bool MakeReadOnly() const {
        return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

private:
    fs::path path_;
    int error_ = 0;
};

TEST(SaveIntegrity, AFullDiskLeavesTheOldFile) {
    // Full, or with room for a part of the file only.
    // The command's GIF of the label is one palette image of about 1.5 KB,
    // which 8 KB holds; Encode2File's mosaic of tiles does not fit.
    const struct {
        Format Kind;
        std::size_t Free;
        bool Command = true;
    } cases[] = {
        {Formats[0], 0}, {Formats[1], 0}, {Formats[2], 0}, {Formats[0], 8192}, {Formats[1], 8192, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Kind.Extension) + ", free " + std::to_string(c.Free));
        const SmallDisk disk(256 * 1024);
        if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
        const OldFile old(disk.Path() / (std::string("label.") + c.Kind.Extension));
        disk.Fill(c.Free);
        ExpectEveryLayerRefuses(old.Path(), c.Kind.Code, {}, "No space left on device", c.Command);
        old.ExpectUnchanged();
    }
}

TEST(SaveIntegrity, AReadOnlyMountLeavesItsFilesAndTakesNoNewOne) {
    const SmallDisk disk(64 * 1024);
    if (!disk.Unavailable().empty()) GTEST_SKIP() << disk.Unavailable();
    const OldFile old(disk.Path() / "label.png");
    ASSERT_TRUE(disk.MakeReadOnly());
    for (const fs::path& path : {old.Path(), disk.Path() / "new.png"}) {
        SCOPED_TRACE(path.filename().string());
        ExpectEveryLayerRefuses(path, FormatPng, {}, "Read-only file system");
    }
    old.ExpectUnchanged();
}

// Racing commands ------------------------------------------------------------

TEST(SaveIntegrity, SixteenCommandsSavingOneNameLeaveOneWholeLabel) {
    constexpr int Commands = 16;
    for (const Format& format : Formats) {
        SCOPED_TRACE(format.Extension);
        const SaveFolder folder;
        const fs::path target = folder.Path() / (std::string("label.") + format.Extension);
        const OldFile old(target);
        // Wide labels, so that the writes take a while and overlap.
        const auto args = [](int k, const fs::path& path) {
            return std::vector<std::string>{"--symbology", "20", "--text", "RACE " + std::to_string(k),
                                            "--white-space-width", "400", path.string()};
        };
        // Each command's label, saved alone, under a name of its own.
        const fs::path alone = folder.Path().string() + ".alone";
        fs::create_directory(alone);
        std::vector<std::string> labels;
        for (int k = 0; k < Commands; ++k) {
            const fs::path path = alone / (std::to_string(k) + "." + format.Extension);
            const CommandRun run = Finish(Spawn(KESTROVA_COMMAND, args(k, path), ErrPath(alone)), ErrPath(alone));
            ASSERT_EQ(run.Status, 0) << run.Err;
            labels.push_back(ReadFile(path));
        }
        fs::remove_all(alone);

        std::vector<pid_t> pids;
        for (int k = 0; k < Commands; ++k) {
            pids.push_back(Spawn(KESTROVA_COMMAND, args(k, target), ErrPath(folder.Path()) + std::to_string(k)));
        }
        for (int k = 0; k < Commands; ++k) {
            const CommandRun run = Finish(pids[static_cast<std::size_t>(k)], ErrPath(folder.Path()) + std::to_string(k));
            EXPECT_EQ(run.Status, 0) << k << ": " << run.Err;
            EXPECT_EQ(run.Err, "") << k;
        }
        const std::string saved = ReadFile(target);
        EXPECT_NE(std::find(labels.begin(), labels.end(), saved), labels.end()) << "not one whole label of the sixteen";
        EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{target.filename().string()});
    }
}

}  // namespace
}  // namespace kestrova
