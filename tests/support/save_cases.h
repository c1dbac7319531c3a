// Saving over what is already on disk: the cases that every layer that saves
// (SaveImage, Encode2File, the command) must get right, and a way to run a
// case in a child process as a user whom permissions bind.
#pragma once

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

#include "label_files.h"

namespace kestrova::testing {

namespace fs = std::filesystem;

inline const std::string OldContent = "old";

// A folder of its own for one case, open to every user so that a child
// without privileges can work in it.
class SaveFolder : public TemporaryFolder {
public:
    SaveFolder() : TemporaryFolder("kestrova-save") {}
};

inline std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void WriteOld(const fs::path& path, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(path, std::ios::binary) << OldContent;
    fs::permissions(path, perms);
}

// Every layer saves a PNG, so a new label starts with its signature.
inline bool IsNewLabel(const fs::path& path) {
    return !fs::is_symlink(path) && ReadFile(path).rfind(PngSignature, 0) == 0;
}

inline uid_t NobodyUid() {
    const passwd* nobody = getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_uid : static_cast<uid_t>(-1);
}

// What a case needs of the process that saves.
enum class Restriction {
    None,
    Unprivileged,   // a user whom permissions bind: nobody when the tests run as root
    FileSizeLimit,  // no file may grow past FileSizeLimitBytes, so the write fails
};

// Below every label that the suites save, above the command's messages.
inline constexpr rlim_t FileSizeLimitBytes = 300;

struct SaveCase {
    const char* Name;
    std::string Target;                        // the name saved to, inside the folder
    void (*Prepare)(const fs::path& folder);   // what is on disk before
    Restriction Restrict;
    std::optional<std::string> Reason;         // nullopt: saved; else SaveImage's reason
    int CommandStatus;                         // the command checks some names itself: 2
    void (*Check)(const fs::path& folder);     // what is on disk after
};

inline void Nothing(const fs::path&) {}

// A folder that takes no new file, even from its owner.
inline void CloseFolder(const fs::path& folder) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

inline const SaveCase SaveCases[] = {
    {"a new file", "label.png", Nothing, Restriction::None, std::nullopt, 0,
     [](const fs::path& folder) {
         EXPECT_TRUE(IsNewLabel(folder / "label.png"));
         EXPECT_EQ(Entries(folder), std::vector<std::string>{"label.png"});
     }},
    {"a file with its mode and owner", "label.png",
     [](const fs::path& folder) {
         WriteOld(folder / "label.png", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         if (geteuid() == 0) {
             ASSERT_EQ(chown((folder / "label.png").c_str(), NobodyUid(), static_cast<gid_t>(-1)), 0);
         }
     },
     Restriction::None, std::nullopt, 0,
     [](const fs::path& folder) {
         const fs::path path = folder / "label.png";
         EXPECT_TRUE(IsNewLabel(path));
         EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         struct stat status {};
         ASSERT_EQ(stat(path.c_str(), &status), 0);
         EXPECT_EQ(status.st_uid, geteuid() == 0 ? NobodyUid() : geteuid());
         EXPECT_EQ(Entries(folder), std::vector<std::string>{"label.png"});
     }},
    {"a read-only file in a writable folder", "label.png",
     [](const fs::path& folder) { WriteOld(folder / "label.png", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); },
     Restriction::Unprivileged, "Permission denied", 3,
     [](const fs::path& folder) {
         EXPECT_EQ(ReadFile(folder / "label.png"), OldContent);
         EXPECT_EQ(Entries(folder), std::vector<std::string>{"label.png"});
     }},
    {"a symbolic link into another folder", "link.png",
     [](const fs::path& folder) {
         fs::create_directory(folder / "sub");
         fs::permissions(folder / "sub", fs::perms::all);
         WriteOld(folder / "sub" / "real.png", fs::perms::all);
         fs::create_symlink("sub/real.png", folder / "link.png");
     },
     Restriction::None, std::nullopt, 0,
     [](const fs::path& folder) {
         ASSERT_TRUE(fs::is_symlink(folder / "link.png"));
         EXPECT_EQ(fs::read_symlink(folder / "link.png"), "sub/real.png");
         EXPECT_TRUE(IsNewLabel(folder / "sub" / "real.png"));
         EXPECT_EQ(Entries(folder), (std::vector<std::string>{"link.png", "sub"}));
         EXPECT_EQ(Entries(folder / "sub"), std::vector<std::string>{"real.png"});
     }},
    {"a symbolic link to a missing file", "link.png",
     [](const fs::path& folder) { fs::create_symlink("made.png", folder / "link.png"); }, Restriction::None,
     std::nullopt, 0,
     [](const fs::path& folder) {
         ASSERT_TRUE(fs::is_symlink(folder / "link.png"));
         EXPECT_TRUE(IsNewLabel(folder / "made.png"));
         EXPECT_EQ(Entries(folder), (std::vector<std::string>{"link.png", "made.png"}));
     }},
    {"a loop of symbolic links", "a.png",
     [](const fs::path& folder) {
         fs::create_symlink("b.png", folder / "a.png");
         fs::create_symlink("a.png", folder / "b.png");
     },
     Restriction::None, "Too many levels of symbolic links", 3,
     [](const fs::path& folder) {
         EXPECT_TRUE(fs::is_symlink(folder / "a.png"));
         EXPECT_EQ(Entries(folder), (std::vector<std::string>{"a.png", "b.png"}));
     }},
    {"a FIFO", "label.png", [](const fs::path& folder) { ASSERT_EQ(mkfifo((folder / "label.png").c_str(), 0666), 0); },
     Restriction::None, "not a regular file", 2,
     [](const fs::path& folder) {
         EXPECT_TRUE(fs::is_fifo(folder / "label.png"));
         EXPECT_EQ(Entries(folder), std::vector<std::string>{"label.png"});
     }},
    {"a directory", "label.png",
     [](const fs::path& folder) {
         fs::create_directory(folder / "label.png");
         WriteOld(folder / "label.png" / "inside");
     },
     Restriction::None, "Is a directory", 2,
     [](const fs::path& folder) {
         EXPECT_EQ(ReadFile(folder / "label.png" / "inside"), OldContent);
         EXPECT_EQ(Entries(folder), std::vector<std::string>{"label.png"});
     }},
    {"a writable file in a read-only folder", "label.png",
     [](const fs::path& folder) {
         WriteOld(folder / "label.png", fs::perms::all);
         CloseFolder(folder);
     },
     Restriction::Unprivileged, std::nullopt, 0,
     [](const fs::path& folder) {
         EXPECT_TRUE(IsNewLabel(folder / "label.png"));
         EXPECT_EQ(Entries(folder), std::vector<std::string>{"label.png"});
     }},
    {"a new file in a read-only folder", "label.png",
     [](const fs::path& folder) {
         CloseFolder(folder);
     },
     Restriction::Unprivileged, "Permission denied", 3,
     [](const fs::path& folder) { EXPECT_TRUE(Entries(folder).empty()); }},
    {"a missing folder", "missing/label.png", Nothing, Restriction::None, "No such file or directory", 3,
     [](const fs::path& folder) { EXPECT_TRUE(Entries(folder).empty()); }},
    {"a file in place of a folder", "file/label.png", [](const fs::path& folder) { WriteOld(folder / "file"); },
     Restriction::None, "Not a directory", 3,
     [](const fs::path& folder) { EXPECT_EQ(Entries(folder), std::vector<std::string>{"file"}); }},
    {"a name too long", std::string(300, 'x') + ".png", Nothing, Restriction::None, "File name too long", 3,
     [](const fs::path& folder) { EXPECT_TRUE(Entries(folder).empty()); }},
    {"a write that fails", "label.png", [](const fs::path& folder) { WriteOld(folder / "label.png"); },
     Restriction::FileSizeLimit, "File too large", 3,
     [](const fs::path& folder) {
         EXPECT_EQ(ReadFile(folder / "label.png"), OldContent);
         EXPECT_EQ(Entries(folder), std::vector<std::string>{"label.png"});
     }},
};

inline void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.Name; }

// "a read-only file" becomes the test name "AReadOnlyFile".
inline std::string SaveCaseName(const ::testing::TestParamInfo<SaveCase>& info) {
    std::string name;
    bool startWord = true;
    for (const char* c = info.param.Name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += startWord ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            startWord = false;
        } else {
            startWord = true;
        }
    }
    return name;
}

// Makes the process what the case needs; false when it cannot be done.
inline bool Apply(Restriction restriction) {
    switch (restriction) {
        case Restriction::None:
            return true;
        case Restriction::Unprivileged: {
            if (geteuid() != 0) return true;
            const passwd* nobody = getpwnam("nobody");
            return nobody != nullptr && setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 &&
                   setuid(nobody->pw_uid) == 0;
        }
        case Restriction::FileSizeLimit: {
            const rlimit limit{FileSizeLimitBytes, FileSizeLimitBytes};
            // Past the limit a write fails with EFBIG instead of ending the process.
            return signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
    }
    return false;
}

// Runs work in a child process under the restriction and returns the text
// that work made, or nullopt when the restriction could not be had.
inline std::optional<std::string> InChild(Restriction restriction, const std::function<std::string()>& work) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        // A first byte tells whether the restriction was had and work ran.
        const bool restricted = Apply(restriction);
        const std::string text = restricted ? work() : std::string();
        const bool sent = write(pipeEnds[1], restricted ? "+" : "-", 1) == 1 &&
                          write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(sent ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (text.empty() || text[0] != '+') return std::nullopt;
    return text.substr(1);
}

// Why a case is skipped when its restriction cannot be had.
inline std::string CannotRestrict(Restriction restriction) {
    return restriction == Restriction::Unprivileged ? "cannot drop privileges to the user nobody"
                                                    : "cannot limit the file size";
}

}  // namespace kestrova::testing
