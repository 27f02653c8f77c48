#include "FileOps.h"

#include "Failure.h"
#include "FileOpsNative.h"

#include <array>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::files {

std::string folderForm(const std::string &path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(toPath(path), error);
    if (error)
        absolute = toPath(path);
    fs::path normal = absolute.lexically_normal();
    std::string text = toText(normal.make_preferred());
    const std::size_t rootSize = toText(normal.root_path()).size();
    while (text.size() > rootSize && (text.back() == '/' || text.back() == fs::path::preferred_separator))
        text.pop_back();
    return text;
}

void requireFolder(const fs::path &folder, const std::string &named)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw Failure(named + " does not exist", toText(folder), error ? error.message() : "not a folder");
}

std::vector<fs::directory_entry> listEntries(const fs::path &folder, const std::string &named)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        throw systemFailure(named + " cannot be read", toText(folder), error);
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        entries.push_back(*it);
    }
    if (error)
        throw systemFailure(named + " cannot be read to the end", toText(folder), error);
    return entries;
}

std::vector<std::string> listSubfolders(const std::string &folder)
{
    const fs::path where = toPath(folder);
    requireFolder(where, "The folder");
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : listEntries(where, "The folder")) {
        std::error_code kindError;
        if (entry.is_directory(kindError))
            names.push_back(toText(entry.path().filename()));
    }
    return names;
}

fs::path temporaryName(const fs::path &destination)
{
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr std::array<char, 36> kLetters{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b',
                                                   'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n',
                                                   'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'};
    std::string suffix(8, '0');
    for (char &c : suffix)
        c = kLetters[random() % kLetters.size()];
    std::string name(1, '.');
    name.append(toText(destination.filename())).append(".partial-").append(suffix);
    return destination.parent_path() / toPath(name);
}

FileStamp stampOf(const fs::path &path)
{
    const ItemFacts facts = examine(path);
    if (facts.type == ItemType::Missing)
        throw systemFailure("A file could not be examined", toText(path), native::notFound());
    return facts.stamp;
}

void copyFile(const std::string &source, const std::string &destination)
{
    const fs::path from = toPath(source);
    std::string whyMissing;
    const ItemType type = native::lookUp(from, whyMissing);
    if (type == ItemType::Missing)
        throw Failure("The file to copy does not exist", source, whyMissing);
    if (type == ItemType::Link)
        copySymlink(from, toPath(destination));
    else
        copyRegularFile(from, toPath(destination), {}, true);
}

void deleteFile(const std::string &path)
{
    const fs::path target = toPath(path);
    std::string whyMissing;
    const ItemType type = native::lookUp(target, whyMissing);
    if (type == ItemType::Missing)
        throw Failure("The file to delete does not exist", path, whyMissing);
    if (type == ItemType::Folder)
        throw Failure("A folder is not a file", path, "is a folder");
    if (const std::error_code error = native::removeFile(target))
        throw systemFailure("The file could not be deleted", path, error);
}

void moveFile(const std::string &source, const std::string &destination)
{
    const fs::path from = toPath(source);
    std::string whyMissing;
    const ItemType type = native::lookUp(from, whyMissing);
    if (type == ItemType::Missing)
        throw Failure("The file to move does not exist", source, whyMissing);
    if (type == ItemType::Folder)
        throw Failure("A folder is not a file", source, "is a folder");
    if (const std::error_code error = renameItem(from, toPath(destination), true))
        throw systemFailure("The file could not be moved", source, error);
}

} // namespace platform::files
