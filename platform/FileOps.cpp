/*
 * Copies, deletes and moves single files, looks at items by identity on disk, and keeps aside what
 * a copy or move would replace. Each operation first looks at the item itself without following
 * links, refuses the types it cannot handle, and only then changes the disk; what goes wrong is
 * mostly thrown as a Failure with the path and a reason. Replacements go through a temporary name
 * beside the destination and a rename, so the old item stays until the new one is ready.
 * CopiedFiles adds state on top: the stamps recorded by its copies decide whether its later
 * deletes may run.
 */
#include "FileOps.h"

#include "Failure.h"
#include "FileOpsNative.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::files {

std::string folderForm(const std::string &path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(toPath(path), error);
    // When no absolute form can be had, the path is normalised as it was given, so this never
    // throws for that reason.
    if (error)
        absolute = toPath(path);
    fs::path normal = absolute.lexically_normal();
    std::string text = toText(normal.make_preferred());
    // The root's length is the floor for the trimming below: "/home/a/" loses its last separator
    // and becomes "/home/a", while "/" is already as short as its root and stays.
    const std::size_t rootSize = toText(normal.root_path()).size();
    while (text.size() > rootSize && (text.back() == '/' || text.back() == fs::path::preferred_separator))
        text.pop_back();
    return text;
}

void requireFolder(const fs::path &folder, const std::string &named)
{
    std::error_code error;
    // An item that exists but is no folder gives no system error, so the reason then falls back to
    // fixed words.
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
    // A failed increment turns the iterator into the end iterator, so the loop stops as it would
    // after the last entry; only `error`, tested after the loop, tells a listing cut short from a
    // whole one.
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
        // This follows links, so a link to a folder is listed too. An entry whose kind cannot be
        // read is left out and does not fail the whole list.
        if (entry.is_directory(kindError))
            names.push_back(toText(entry.path().filename()));
    }
    return names;
}

// Builds a hidden name in the destination's own folder, so that a later rename onto the
// destination stays on one file system. Nothing here checks that the name is free: callers must
// cope with one that is taken.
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
    // The marks take 9 + 8 = 17 bytes and the leading dot 1, which leaves 255 - 1 - 17 = 237 bytes
    // for the original name.
    if (const std::size_t room = kNameLimit - 1 - marks.size(); kept.size() > room) {
        std::size_t cut = room;
        // `kept[cut]` is the first byte dropped. While it is a UTF-8 continuation byte the cut
        // would split a character, so it moves back: with a three-byte character at bytes 235 to
        // 237, the cut goes from 237 to 235 and the whole character goes.
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0U) == 0x80U)
            --cut;
        kept.resize(cut);
    }
    return destination.parent_path() / toPath("." + kept + marks);
}

bool addLink(const fs::path &copy, const fs::path &destination)
{
    std::error_code error;
    // Creating a hard link never replaces anything, so this settles the case of a free
    // destination; a taken one needs the detour through a temporary name below.
    fs::create_hard_link(copy, destination, error);
    if (!error)
        return true;
    // The link itself is looked at, so a dangling link at the destination counts as something
    // there. With nothing there, the failure had another cause and the caller has to copy.
    if (!fs::exists(fs::symlink_status(destination, error)))
        return false;
    const fs::path temporary = temporaryName(destination);
    fs::create_hard_link(copy, temporary, error);
    if (error)
        return false;
    fs::rename(temporary, destination, error);
    // A separate error variable keeps the result of the rename for the test below; the removal
    // would overwrite it.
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
bool isWithin(const fs::path &item, const fs::path &folder)
{
    const fs::path::string_type &inner = item.native();
    const fs::path::string_type &outer = folder.native();
    // A matching prefix is not enough: "/a/bc" begins with "/a/b" but does not lie in it, so the
    // next test wants a separator at the boundary. The comparison is purely textual, so both paths
    // must be spelled the same way.
    if (inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0)
        return false;
    return inner.size() == outer.size() || inner[outer.size()] == fs::path::preferred_separator ||
           (!outer.empty() && outer.back() == fs::path::preferred_separator);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool sameNameThere(const fs::path &folder, const std::string &a, const std::string &b)
{
    // The probe is a folder of its own, so the names tried cannot meet anything that `folder`
    // already holds.
    const fs::path probe = temporaryName(folder / "case");
    std::error_code error;
    if (!fs::create_directory(probe, error) || !fs::create_directory(probe / toPath(a), error)) {
        fs::remove_all(probe, error);
        throw systemFailure("The new folder's file system could not be asked whether it tells names apart",
                            toText(folder), error ? error : std::make_error_code(std::errc::file_exists));
    }
    ItemFacts found;
    try {
        found = examine(probe / toPath(b));
    } catch (...) {
        // The look can throw, and the probe must not stay behind in the person's folder when it
        // does.
        fs::remove_all(probe, error);
        throw;
    }
    fs::remove_all(probe, error);
    // Only `a` was created, so finding `b` means both are one name: with "Readme" and "README"
    // this is true where case is ignored.
    return found.type != ItemType::Missing;
}

bool sameContents(const fs::path &a, const fs::path &b)
{
    const ItemFacts first = examine(a);
    const ItemFacts second = examine(b);
    // The sizes come from the look already made, so files of different length are told apart
    // without reading them.
    if (first.type != ItemType::File || second.type != ItemType::File || first.stamp.size != second.stamp.size)
        return false;
    std::ifstream one(a, std::ios::binary);
    std::ifstream other(b, std::ios::binary);
    std::array<char, 65536> x{};
    std::array<char, 65536> y{};
    // A short last block sets end-of-file and ends the loop after it was compared: 70000 bytes are
    // read as 65536 and then 4464.
    while (one && other) {
        one.read(x.data(), x.size());
        other.read(y.data(), y.size());
        if (one.gcount() != other.gcount() || !std::equal(x.begin(), x.begin() + one.gcount(), y.begin()))
            return false;
    }
    // A file that could not be opened, or whose reading broke off, has not reached its end and
    // counts as different, so keepAside keeps a copy when in doubt.
    return one.eof() && other.eof();
}

namespace {

// A copy of its own, so that nothing done to the file under its old name
// reaches the kept one.
std::error_code keepCopy(const fs::path &existing, ItemType type, const fs::path &kept)
{
    try {
        if (type == ItemType::File)
            copyRegularFile(
                existing, kept, [](std::uintmax_t) { return true; }, true);
        else if (type == ItemType::Link)
            copySymlink(existing, kept);
        else
            return native::addName(existing, kept);
    } catch (const Failure &) {
        // If the name is occupied after the failure, the error is returned as "file exists", which
        // lets keepAside go on to the next number; with the name still free, the failure is passed
        // on.
        if (examine(kept).type != ItemType::Missing)
            return std::make_error_code(std::errc::file_exists);
        throw;
    }
    return {};
}

} // namespace

std::string keepAside(const std::string &path, const std::string &incoming, std::time_t when)
{
    const fs::path existing = toPath(path);
    const ItemType type = examine(existing).type;
    // Links never count as the same contents, so a link in the way is kept aside whatever it leads
    // to. An empty result means that nothing was kept.
    if (type == ItemType::Missing || type == ItemType::Folder || sameContents(existing, toPath(incoming)))
        return {};
    const std::string start = toText(existing.stem()) + " (kept ";
    const std::string extension = toText(existing.extension());
    // A move stopped after keeping them, and run again, keeps them once.
    if (type == ItemType::File) {
        // Only regular files are searched for, as sameContents cannot recognise an earlier copy of
        // a link.
        for (const FolderEntry &entry : examineEntries(existing.parent_path(), "The new folder")) {
            const fs::path earlier = existing.parent_path() / toPath(entry.name);
            if (entry.name.starts_with(start) && entry.name.ends_with(extension) && sameContents(earlier, existing))
                return toText(earlier);
        }
    }
    const std::tm local = native::localTime(when);
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H-%M-%S", &local);
    const std::string stem = start + stamp.data() + ")";
    // The first try has no number and the second gets " (2)" before the extension, as in "report
    // (kept ...) (2).txt". After 999 taken names the search gives up with a Failure.
    for (int count = 1; count < 1000; ++count) {
        std::string name = stem;
        if (count > 1)
            name.append(" (").append(std::to_string(count)).append(")");
        name.append(extension);
        const fs::path kept = existing.parent_path() / toPath(name);
        if (examine(kept).type != ItemType::Missing)
            continue;
        const std::error_code error = keepCopy(existing, type, kept);
        if (!error)
            return toText(kept);
        if (examine(kept).type == ItemType::Missing) // else taken meanwhile: try the next
            throw systemFailure("A file already in the new folder could not be kept", path, error);
    }
    throw Failure("A file already in the new folder could not be kept", path, "every name tried is taken");
}

FileStamp stampOf(const fs::path &path)
{
    const ItemFacts facts = examine(path);
    // For examine a missing item is a normal answer, but here there would be no stamp to return,
    // so it becomes a failure.
    if (facts.type == ItemType::Missing)
        throw systemFailure("A file could not be examined", toText(path), native::notFound());
    return facts.stamp;
}

bool sameItem(const fs::path &a, const fs::path &b)
{
    const std::optional<Identity> first = identityAt(a);
    // Two empty results would compare equal; testing `first` keeps two paths that cannot be looked
    // at from passing as one item.
    return first && first == identityAt(b);
}

std::vector<Identity> identitiesLedTo(const fs::path &path)
{
    constexpr int kMostHops = 40; // where the system itself gives up
    std::vector<Identity> led;
    fs::path at = path;
    // The limit also ends a ring of links, which would otherwise be followed forever.
    for (int hop = 0; hop < kMostHops; ++hop) {
        ItemFacts facts;
        try {
            facts = examine(at);
        } catch (const Failure &) {
            break; // cannot be looked at: the end of what can be known
        }
        if (facts.type == ItemType::Missing)
            break;
        led.push_back(identityOf(facts.stamp));
        // The first item that is not a link is the end of the chain, so the list is complete here.
        if (facts.type != ItemType::Link)
            return led;
        std::error_code error;
        const fs::path next = fs::read_symlink(at, error);
        if (error)
            break;
        // A relative link target counts from the folder holding the link, not from the current
        // folder.
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    // The hops could not all be read (as on Windows): the end is known anyway.
    if (const std::optional<Identity> end = identityAt(path))
        led.push_back(*end);
    return led;
}

void refuseReplacingItself(const std::string &source, const std::string &destination)
{
    const ItemFacts replaced = examine(toPath(destination));
    // Nothing of the source can be lost where nothing stands, and a folder is left for the callers
    // to deal with.
    if (replaced.type == ItemType::Missing || replaced.type == ItemType::Folder)
        return;
    const std::vector<Identity> led = identitiesLedTo(toPath(source));
    // Every hop is compared, not just the last: if a links to b and b to c, replacing b with a
    // would leave a link to itself.
    if (std::find(led.begin(), led.end(), identityOf(replaced.stamp)) != led.end())
        throw Failure("The file to copy is the file it would replace, so nothing was copied", source,
                      "it is, or links to, " + destination);
}

ItemFacts examine(const fs::path &path)
{
    return native::look(path, false);
}

ItemFacts examineFollowingLinks(const fs::path &path)
{
    return native::look(path, true);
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
    // This has to come before either copy, since both may replace the destination.
    refuseReplacingItself(source, destination);
    if (type == ItemType::Link)
        return copySymlink(from, toPath(destination));
    return copyRegularFile(from, toPath(destination), {}, true);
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

void CopiedFiles::copyFile(const std::string &source, const std::string &destination)
{
    const FileStamp stamp = files::copyFile(source, destination);
    // Recorded only once the copy has succeeded, since a failure throws past this line. The key is
    // the normalised full path, so "a.txt" and "./a.txt" share one entry, and copying again
    // replaces the stamp.
    copied_[folderForm(source)] = stamp;
}

void CopiedFiles::deleteFile(const std::string &path)
{
    const ItemFacts now = examine(toPath(path));
    auto copy = copied_.find(folderForm(path));
    // The same file named another way (through a link, say).
    for (auto it = copied_.begin(); copy == copied_.end() && it != copied_.end(); ++it) {
        // An inode of 0 is not taken as an identity, as unrelated files could share it.
        if (now.type != ItemType::Missing && now.stamp.inode != 0 && it->second.device == now.stamp.device &&
            it->second.inode == now.stamp.inode)
            copy = it;
    }
    // A missing file skips this test, so that the delete below reports it as missing and not as
    // changed.
    if (copy != copied_.end() && now.type != ItemType::Missing && now.stamp != copy->second)
        throw Failure("A file changed after it was copied, so it was not deleted", path,
                      "it no longer matches its copy");
    files::deleteFile(path);
    // The record goes only after the delete succeeded; a failed delete keeps it, and a second try
    // is checked against the same stamp.
    if (copy != copied_.end())
        copied_.erase(copy);
}

void requireMayChange(const fs::path &folder, const fs::path &entry, const std::string &refusal)
{
    if (!mayRemoveEntries(folder))
        throw Failure(refusal, toText(folder),
                      onReadOnlyVolume(folder) ? "read-only file system"
                                               : "no permission to add or remove what this folder holds");
    // An empty entry yields default facts, whose type is Missing, so only the folder's own
    // permissions count then.
    const ItemFacts facts = entry.empty() ? ItemFacts{} : examine(entry);
    // The folder is looked at through links because its sticky bit is the real folder's, while the
    // entry is looked at as itself, since that is what gets removed.
    if (facts.type != ItemType::Missing && !stickyAllowsRemoving(examineFollowingLinks(folder), facts))
        throw Failure(refusal, toText(entry), "its folder lets only the owners move or delete it");
}

void checkMoveFile(const std::string &source, const std::string &destination)
{
    std::string whyMissing;
    const ItemType type = native::lookUp(toPath(source), whyMissing);
    if (type == ItemType::Missing)
        throw Failure("The file to move does not exist", source, whyMissing);
    if (type == ItemType::Folder)
        throw Failure("A folder is not a file", source, "is a folder");
    const fs::path from = toPath(source);
    const fs::path to = toPath(destination);
    const ItemFacts replaced = examine(to);
    if (replaced.type == ItemType::Folder)
        throw Failure("The file cannot be moved: a folder stands where it goes", destination, "is a folder");
    // Renaming takes an entry out of one folder and puts one in the other.
    requireMayChange(from.parent_path(), from, "The file cannot be moved");
    // A destination folder that does not exist is not reported here; the rename in moveFile then
    // fails and gives the system's error.
    if (examineFollowingLinks(to.parent_path()).type == ItemType::Folder)
        requireMayChange(to.parent_path(), to, "The file cannot be moved");
    // A link onto the file it would replace would become its only name.
    refuseReplacingItself(source, destination);
}

void moveFile(const std::string &source, const std::string &destination)
{
    // All checks run before the rename, so a refusal leaves both ends as they were.
    checkMoveFile(source, destination);
    if (const std::error_code error = renameItem(toPath(source), toPath(destination), true))
        throw systemFailure("The file could not be moved", source, error);
}

} // namespace platform::files
