// A folder of the test's own under the system's temporary folder, removed
// with everything in it when the test is done.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kestrova::testing {

// A new empty folder whose name begins with prefix ("kestrova-cli").
inline std::filesystem::path NewTemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
}

// Open to every user, so that a child without privileges can work in it.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "kestrova-test") : path_(NewTemporaryFolder(prefix)) {
        std::filesystem::permissions(path_, std::filesystem::perms::all);
    }
    ~TemporaryFolder() {
        // A test may have closed folders; open them again to remove them.
        namespace fs = std::filesystem;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::end(it); it.increment(error)) {
            if (!it->is_symlink() && it->is_directory()) fs::permissions(it->path(), fs::perms::all, error);
        }
        fs::permissions(path_, fs::perms::all, error);
        fs::remove_all(path_, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace kestrova::testing
