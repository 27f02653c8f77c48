/*
 * Does file work for a move: copying and deleting single files, linking a copy into place,
 * comparing items, and checking that a folder may be changed. copyFile() looks at the source,
 * rules out that the copy would overwrite it, then hands links and regular files to separate
 * copiers. requireMayChange() asks for permission on the folder before it applies the sticky rule
 * to the entry. Failures are thrown with the path they concern, while addLink() also returns false
 * when no link can be made.
 */
#include "platform/facts/PathText.h"
#include "platform/os/Access.h"
#include "platform/os/CheckedTree.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include "platform/facts/Failure.h"
#include "platform/os/Memory.h"
#include "platform/os/Native.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <system_error>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace fs = std::filesystem;

namespace platform::files {

void requireFolder(const fs::path &folder, const std::string &named)
{
    std::error_code error;
    // Links are followed here, so a link to a folder passes. With no error set, the path could be
    // examined and something else stands there.
    if (!fs::is_directory(folder, error))
        throw Failure(named + " does not exist", toText(folder), error ? error.message() : "not a folder");
}

std::vector<fs::directory_entry> native::listEntries(const fs::path &folder, const std::string &named)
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
    // A failed step makes the iterator equal to the end one, so only the error tells a listing cut
    // short from a whole one.
    if (error)
        throw systemFailure(named + " cannot be read to the end", toText(folder), error);
    return entries;
}

std::vector<std::string> listSubfolders(const std::string &folder)
{
    const fs::path where = toPath(folder);
    requireFolder(where, "The folder");
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : native::listEntries(where, "The folder")) {
        std::error_code kindError;
        // A link to a folder counts as one, and an entry whose kind cannot be told is left out.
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
    // A name holds 255 bytes at most (on Windows 255 UTF-16 units, never
    // fewer than its UTF-8 bytes): a long one is cut, between two characters,
    // to leave room for the marks.
    constexpr std::size_t kNameLimit = 255;
    const std::string marks = ".partial-" + suffix;
    std::string kept = toText(destination.filename());
    // The marks take 9 + 8 = 17 bytes and the leading dot one, which leaves 255 - 1 - 17 = 237 for
    // the old name. A name of exactly 237 bytes is kept whole.
    if (const std::size_t room = kNameLimit - 1 - marks.size(); kept.size() > room) {
        std::size_t cut = room;
        // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut steps back to the
        // first byte of that character and drops it whole. The index is in range, as the name is
        // longer than the room.
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0U) == 0x80U)
            --cut;
        kept.resize(cut);
    }
    return destination.parent_path() / toPath("." + kept + marks);
}

// Gives the finished copy a second name, `destination`, for the same data. The direct link works
// only where that name is free; for a taken name the link is made beside it and renamed over it,
// so the old item stays until the rename replaces it. False means no link could be made and the
// destination is untouched; a failed rename throws. `copy` keeps its own name throughout.
bool addLink(const fs::path &copy, const fs::path &destination)
{
    std::error_code error;
    fs::create_hard_link(copy, destination, error);
    if (!error)
        return true;
    // Nothing has the name, so the link failed for another reason, such as a file system without
    // hard links, and a temporary name would not help.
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

void refuseReplacedFolder(const fs::path &folder, const std::string &reason)
{
    throw Failure("A folder of the move was replaced while the move ran, so the move stopped there; nothing "
                  "was lost",
                  toText(folder), reason);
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
        // The probe holds only `a`, so finding `b` means both spellings are one name: with Bibles
        // made, BIBLES is found where case is ignored.
        found = look(probe / toPath(b));
    } catch (...) {
        fs::remove_all(probe, error);
        throw;
    }
    fs::remove_all(probe, error);
    return found.type != ItemType::Missing;
}

bool sameContents(const fs::path &a, const fs::path &b)
{
    const ItemFacts first = look(a);
    const ItemFacts second = look(b);
    if (first.type != ItemType::File || second.type != ItemType::File || first.stamp.size != second.stamp.size)
        return false;
    std::ifstream one(a, std::ios::binary);
    std::ifstream other(b, std::ios::binary);
    std::array<char, 65536> x{};
    std::array<char, 65536> y{};
    while (one && other) {
        one.read(x.data(), x.size());
        other.read(y.data(), y.size());
        if (one.gcount() != other.gcount() || !std::equal(x.begin(), x.begin() + one.gcount(), y.begin()))
            return false;
    }
    return one.eof() && other.eof();
}

ItemFacts look(const fs::path &path, Links links)
{
    return native::look(path, links == Links::Follow);
}

fs::path nearestExisting(const fs::path &path)
{
    fs::path probe = path;
    std::error_code error;
    // The link itself is looked at, so a link leading nowhere still counts as existing and ends
    // the climb.
    while (!fs::exists(fs::symlink_status(probe, error)) && probe != probe.parent_path())
        probe = probe.parent_path();
    return probe;
}

std::error_code removeFileItem(const fs::path &path)
{
    // The library's own remove also takes a Windows link to a folder.
    std::error_code error;
    // A path already gone sets no error, so the caller sees success.
    fs::remove(path, error);
    return error;
}

FileStamp stampOf(const fs::path &path)
{
    const ItemFacts facts = look(path);
    if (facts.type == ItemType::Missing)
        throw systemFailure("A file could not be examined", toText(path), native::notFound());
    return facts.stamp;
}

bool sameItem(const fs::path &a, const fs::path &b)
{
    const std::optional<Identity> first = identityAt(a);
    return first && first == identityAt(b);
}

std::vector<Identity> identitiesLedTo(const fs::path &path)
{
    constexpr int kMostHops = 40; // where the system itself gives up
    std::vector<Identity> led;
    fs::path at = path;
    // The limit also ends links that lead back to each other.
    for (int hop = 0; hop < kMostHops; ++hop) {
        ItemFacts facts;
        try {
            facts = look(at);
        } catch (const Failure &) {
            break; // cannot be looked at: the end of what can be known
        }
        if (facts.type == ItemType::Missing)
            break;
        led.push_back(identityOf(facts.stamp));
        if (facts.type != ItemType::Link)
            return led;
        std::error_code error;
        const fs::path next = fs::read_symlink(at, error);
        if (error)
            break;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    // The hops could not all be read (as on Windows): the end is known anyway.
    if (const std::optional<Identity> end = identityAt(path))
        led.push_back(*end);
    return led;
}

// Compares the item about to be replaced with the source and with the items its links lead to. If
// the source is a link to b and the destination is b, the list holds the link and b, and b
// matches. Without this, the copy would put a link to b in the place of b and lose its contents.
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

// NOLINTBEGIN(bugprone-easily-swappable-parameters)
void requireMayChange(const fs::path &folder, const fs::path &entry, const std::string &refusal,
                      const ItemFacts *entryFacts, const ItemFacts *folderFacts)
// NOLINTEND(bugprone-easily-swappable-parameters)
{
    if (!mayRemoveEntries(folder))
        throw Failure(refusal, toText(folder),
                      onReadOnlyVolume(folder) ? "read-only file system"
                                               : "no permission to add or remove what this folder holds");
    // The entry is looked at without following a link, because the link itself is what would be
    // moved or deleted. Facts passed in spare this look, and must belong to this very entry.
    const ItemFacts facts = entryFacts != nullptr ? *entryFacts : entry.empty() ? ItemFacts{} : look(entry);
    // With no entry there is nothing for the sticky rule to protect, so permission on the folder
    // is enough to put one there.
    if (!facts.exists())
        return;
    // The folder may be reached through a link, and it is the real folder's owner and sticky bit
    // that count.
    const ItemFacts holder = folderFacts != nullptr ? *folderFacts : look(folder, Links::Follow);
    if (!stickyAllowsRemoving(holder, facts))
        throw Failure(refusal, toText(entry), "its folder lets only the owners move or delete it");
}

void returnFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace platform::files
