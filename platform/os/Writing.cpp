#include "platform/os/Writing.h"
#include "platform/facts/PathText.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"

#include <algorithm>
#include <array>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::files {

fs::path temporaryName(const fs::path &destination)
{
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr std::array<char, 36> kLetters{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b',
                                                   'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n',
                                                   'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z'};
    std::string suffix(8, '0');
    for (char &c : suffix)
        c = kLetters[random() % kLetters.size()];
    // A name holds 255 bytes at most (on Windows 255 UTF-16 units, never
    // fewer than its UTF-8 bytes): a long one is cut, between two characters,
    // to leave room for the marks.
    constexpr std::size_t kNameLimit = 255;
    const std::string marks = ".partial-" + suffix;
    std::string kept = toText(destination.filename());
    if (const std::size_t room = kNameLimit - 1 - marks.size(); kept.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0U) == 0x80U)
            --cut;
        kept.resize(cut);
    }
    return destination.parent_path() / toPath("." + kept + marks);
}

bool addLink(const fs::path &copy, const fs::path &destination)
{
    std::error_code error;
    fs::create_hard_link(copy, destination, error);
    if (!error)
        return true;
    if (!fs::exists(fs::symlink_status(destination, error)))
        return false;
    const fs::path temporary = temporaryName(destination);
    fs::create_hard_link(copy, temporary, error);
    if (error)
        return false;
    fs::rename(temporary, destination, error);
    std::error_code ignored;
    fs::remove(temporary, ignored); // left behind when both already named the same file
    if (error)
        throw systemFailure("A copy could not be put in place", toText(destination), error);
    return true;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool sameNameThere(const fs::path &folder, const std::string &a, const std::string &b)
{
    const fs::path probe = temporaryName(folder / "case");
    std::error_code error;
    if (!fs::create_directory(probe, error) || !fs::create_directory(probe / toPath(a), error)) {
        fs::remove_all(probe, error);
        throw systemFailure("The new folder's file system could not be asked whether it tells names apart",
                            toText(folder), error ? error : std::make_error_code(std::errc::file_exists));
    }
    ItemFacts found;
    try {
        found = look(probe / toPath(b));
    } catch (...) {
        fs::remove_all(probe, error);
        throw;
    }
    fs::remove_all(probe, error);
    return found.type != ItemType::Missing;
}

std::error_code removeFileItem(const fs::path &path)
{
    // The library's own remove also takes a Windows link to a folder.
    std::error_code error;
    fs::remove(path, error);
    return error;
}

void refuseReplacingItself(const std::string &source, const std::string &destination)
{
    const ItemFacts replaced = look(toPath(destination));
    if (replaced.type == ItemType::Missing || replaced.type == ItemType::Folder)
        return;
    const std::vector<Identity> led = identitiesLedTo(toPath(source));
    if (std::find(led.begin(), led.end(), identityOf(replaced.stamp)) != led.end())
        throw Failure("The file to copy is the file it would replace, so nothing was copied", source,
                      "it is, or links to, " + destination);
}

FileStamp copyFile(const std::string &source, const std::string &destination)
{
    const fs::path from = toPath(source);
    std::string whyMissing;
    const ItemType type = native::lookUp(from, whyMissing);
    if (type == ItemType::Missing)
        throw Failure("The file to copy does not exist", source, whyMissing);
    if (type == ItemType::Other)
        throw Failure("Only files and links can be copied", source, "a special file (pipe, socket or device)");
    refuseReplacingItself(source, destination);
    if (type == ItemType::Link)
        return copySymlink(from, toPath(destination));
    const FileStamp stamp = copyRegularFile(from, toPath(destination), {});
    makeDurable(toPath(destination));
    return stamp;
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

} // namespace platform::files
