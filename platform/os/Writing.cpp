/*
 * Copies, links and deletes single files, leaving the system-specific work to the native and
 * per-platform functions. Work on an occupied destination goes through a temporary name in the
 * same folder, so the last step is a rename within that folder. copyFile and deleteFile look at
 * the item's type first and throw on what they do not handle, while addLink returns false when the
 * caller should copy instead.
 */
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

namespace platform::os {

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
    std::string kept = facts::toText(destination.filename());
    // The marks take 17 bytes and the leading dot one, so 237 remain: a 250-byte name is cut to
    // 237, and the result is exactly 255.
    if (const std::size_t room = kNameLimit - 1 - marks.size(); kept.size() > room) {
        std::size_t cut = room;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character starts
        // at 236, the cut moves from 237 back to 236 and drops it whole.
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0U) == 0x80U)
            --cut;
        kept.resize(cut);
    }
    return destination.parent_path() / facts::toPath("." + kept + marks);
}

bool addLink(const fs::path &copy, const fs::path &destination)
{
    std::error_code error;
    fs::create_hard_link(copy, destination, error);
    if (!error)
        return true;
    // With nothing at the destination, an occupied name was not what stopped the link, so a
    // temporary name is not tried. The status is taken without following links, so a dangling link
    // counts as present.
    if (!fs::exists(fs::symlink_status(destination, error)))
        return false;
    const fs::path temporary = temporaryName(destination);
    fs::create_hard_link(copy, temporary, error);
    if (error)
        return false;
    fs::rename(temporary, destination, error);
    // Kept apart from `error`, so that removing the temporary name cannot hide a failed rename.
    std::error_code ignored;
    fs::remove(temporary, ignored); // left behind when both already named the same file
    if (error)
        throw facts::systemFailure("A copy could not be put in place", facts::toText(destination), error);
    return true;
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
    const facts::ItemFacts replaced = look(facts::toPath(destination));
    if (replaced.type == facts::ItemType::Missing || replaced.type == facts::ItemType::Folder)
        return;
    const std::vector<facts::Identity> led = identitiesLedTo(facts::toPath(source));
    if (std::find(led.begin(), led.end(), facts::identityOf(replaced.stamp)) != led.end())
        throw facts::Failure("The file to copy is the file it would replace, so nothing was copied", source,
                             "it is, or links to, " + destination);
}

facts::FileStamp copyFile(const std::string &source, const std::string &destination)
{
    const fs::path from = facts::toPath(source);
    std::string whyMissing;
    const facts::ItemType type = typeAt(from, whyMissing);
    if (type == facts::ItemType::Missing)
        throw facts::Failure("The file to copy does not exist", source, whyMissing);
    if (type == facts::ItemType::Other)
        throw facts::Failure("Only files and links can be copied", source, "a special file (pipe, socket or device)");
    // Must come before either copy, since both can rename over the destination. A folder gets past
    // the type checks above and is refused by copyRegularFile.
    refuseReplacingItself(source, destination);
    if (type == facts::ItemType::Link)
        return copySymlink(from, facts::toPath(destination));
    const facts::FileStamp stamp = copyRegularFile(from, facts::toPath(destination), {});
    makeDurable(facts::toPath(destination));
    return stamp;
}

void deleteFile(const std::string &path)
{
    const fs::path target = facts::toPath(path);
    std::string whyMissing;
    // A link is not followed here, so a link to a folder passes the folder check and only the link
    // is removed.
    const facts::ItemType type = typeAt(target, whyMissing);
    if (type == facts::ItemType::Missing)
        throw facts::Failure("The file to delete does not exist", path, whyMissing);
    if (type == facts::ItemType::Folder)
        throw facts::Failure("A folder is not a file", path, "is a folder");
    if (const std::error_code error = native::removeFile(target))
        throw facts::systemFailure("The file could not be deleted", path, error);
}

} // namespace platform::os
