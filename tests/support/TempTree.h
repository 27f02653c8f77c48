#pragma once

#include "platform/facts/PathText.h"
#include "platform/move/Notes.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace testing_support {

namespace fs = std::filesystem;

// A temporary folder removed with everything in it at the end of the test.
class TempDir {
public:
    explicit TempDir(const fs::path &base = fs::temp_directory_path())
    {
        std::random_device random;
        for (int attempt = 0; path_.empty(); ++attempt) {
            const fs::path candidate = base / ("path-selector-test-" + std::to_string(random()));
            if (fs::create_directory(candidate))
                path_ = candidate;
            else if (attempt > 100)
                throw std::runtime_error("no temporary folder");
        }
    }
    ~TempDir()
    {
        std::error_code error;
        for (const auto &entry : fs::recursive_directory_iterator(path_, error))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                            error);
        fs::remove_all(path_, error);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

// A temporary folder on another file system than the usual one (tmpfs in
// /dev/shm, say), or none where there is no such place.
inline std::unique_ptr<TempDir> otherFileSystemTemp()
{
    std::error_code error;
    const fs::path usual = fs::temp_directory_path();
#ifdef _WIN32
    // Under Wine, Z: is the host's root, another volume than C:.
    const auto candidates = {"Z:\\tmp", "D:\\"};
#else
    const auto candidates = {"/dev/shm", "/run/shm", "/var/tmp", "/run/user"};
#endif
    for (const char *candidate : candidates) {
        if (!fs::is_directory(candidate, error) || fs::equivalent(candidate, usual, error))
            continue;
        try {
            auto temp = std::make_unique<TempDir>(candidate);
            if (platform::os::volumeOf(temp->path()) != platform::os::volumeOf(usual))
                return temp;
        } catch (const std::exception &) {
        }
    }
    return nullptr;
}

inline void writeFile(const fs::path &path, const std::string &content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every file under `root` (links as "-> target"), by path relative to it.
inline std::map<std::string, std::string> snapshot(const fs::path &root)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    if (!fs::exists(root, error))
        return files;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Lexically: fs::relative follows links, which would file a link under
        // the name of the file it leads to.
        const fs::path relative = it->path().lexically_relative(root);
        if (it->is_symlink())
            files[relative.string()] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            files[relative.string()] = readFile(it->path());
    }
    return files;
}

// Nothing lost: every file that was in `origin` is, with the same content, in
// the origin or in the destination at the same relative place.
inline void expectNothingLost(const std::map<std::string, std::string> &before, const fs::path &origin,
                              const fs::path &destination)
{
    const auto left = snapshot(origin);
    const auto arrived = snapshot(destination);
    for (const auto &[name, content] : before) {
        const auto inOrigin = left.find(name);
        const auto inDestination = arrived.find(name);
        const bool kept = inOrigin != left.end() && inOrigin->second == content;
        const bool moved = inDestination != arrived.end() && inDestination->second == content;
        EXPECT_TRUE(kept || moved) << name << " was lost";
    }
}

} // namespace testing_support
