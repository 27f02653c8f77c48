/*
 * Keeps notes that a move would otherwise replace, and moves a single file by renaming it.
 * keepAside looks at what stands at the path, reuses an earlier kept copy with the same contents
 * if it finds one, and otherwise tries dated names until keepCopy succeeds. It leaves the file at
 * the path where it was, so moveNotes can still replace that file afterwards. checkMoveNotes holds
 * the refusals by itself, which lets a caller ask early whether the move can be made; moveNotes
 * runs them again just before its rename.
 */
#include "Notes.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/Access.h"
#include "platform/os/Look.h"
#include "platform/os/Native.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"

#include <array>
#include <filesystem>

namespace fs = std::filesystem;

namespace platform::move {

namespace {

// A copy of its own, so that nothing done to the file under its old name
// reaches the kept one.
std::error_code keepCopy(const fs::path &existing, facts::ItemType type, const fs::path &kept)
{
    // A Failure that leaves something standing at `kept` becomes file_exists, which sends
    // keepAside on to the next name. With nothing there the Failure itself goes up, since another
    // name would not help.
    try {
        if (type == facts::ItemType::File) {
            os::copyRegularFile(existing, kept, [](std::uintmax_t) { return true; });
            os::makeDurable(kept);
        } else if (type == facts::ItemType::Link)
            os::copySymlink(existing, kept);
        else
            return os::addName(existing, kept);
    } catch (const facts::Failure &) {
        if (os::look(kept).type != facts::ItemType::Missing)
            return std::make_error_code(std::errc::file_exists);
        throw;
    }
    return {};
}

} // namespace

std::string keepAside(const std::string &path, const std::string &incoming, std::time_t when)
{
    const fs::path existing = facts::toPath(path);
    const facts::ItemType type = os::look(existing).type;
    // Nothing is kept for a missing item or for the same contents. A folder is passed over here
    // too, and checkMoveNotes refuses it later.
    if (type == facts::ItemType::Missing || type == facts::ItemType::Folder ||
        os::sameContents(existing, facts::toPath(incoming)))
        return {};
    // For "tlnotes.txt" the start is "tlnotes (kept " and the extension ".txt". The file's own
    // name lacks that start, so the search below cannot take the original for its kept copy.
    const std::string start = facts::toText(existing.stem()) + " (kept ";
    const std::string extension = facts::toText(existing.extension());
    // A move stopped after keeping them, and run again, keeps them once.
    if (type == facts::ItemType::File) {
        for (const facts::FolderEntry &entry : os::lookInside(existing.parent_path(), "The new folder")) {
            const fs::path earlier = existing.parent_path() / facts::toPath(entry.name);
            if (entry.name.starts_with(start) && entry.name.ends_with(extension) && os::sameContents(earlier, existing))
                return facts::toText(earlier);
        }
    }
    const std::tm local = os::localTime(when);
    // The stamp takes 19 characters and a terminator, so 32 are enough. Hyphens divide the time
    // because Windows allows no colon in a file name.
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H-%M-%S", &local);
    const std::string stem = start + stamp.data() + ")";
    // The first try has no number, the second adds " (2)", and the last adds " (999)"; after that
    // the move fails rather than searching on.
    for (int count = 1; count < 1000; ++count) {
        std::string name = stem;
        if (count > 1)
            name.append(" (").append(std::to_string(count)).append(")");
        name.append(extension);
        const fs::path kept = existing.parent_path() / facts::toPath(name);
        // This look only skips names already taken. Something can still appear before the copy is
        // made, which is why the name is looked at again after an error.
        if (os::look(kept).type != facts::ItemType::Missing)
            continue;
        const std::error_code error = keepCopy(existing, type, kept);
        if (!error)
            return facts::toText(kept);
        if (os::look(kept).type == facts::ItemType::Missing) // else taken meanwhile: try the next
            throw facts::systemFailure("A file already in the new folder could not be kept", path, error);
    }
    throw facts::Failure("A file already in the new folder could not be kept", path, "every name tried is taken");
}

void checkMoveNotes(const std::string &source, const std::string &destination)
{
    std::string whyMissing;
    const facts::ItemType type = os::typeAt(facts::toPath(source), whyMissing);
    if (type == facts::ItemType::Missing)
        throw facts::Failure("The file to move does not exist", source, whyMissing);
    if (type == facts::ItemType::Folder)
        throw facts::Failure("A folder is not a file", source, "is a folder");
    const fs::path from = facts::toPath(source);
    const fs::path to = facts::toPath(destination);
    // Links are not followed here, so a link to a folder at the destination is not refused as a
    // folder.
    const facts::ItemFacts replaced = os::look(to);
    if (replaced.type == facts::ItemType::Folder)
        throw facts::Failure("The file cannot be moved: a folder stands where it goes", destination, "is a folder");
    // Renaming takes an entry out of one folder and puts one in the other.
    os::requireMayChange(from.parent_path(), from, "The file cannot be moved");
    // When the folder at the destination is not there yet, its permission check is skipped, so the
    // check can run before that folder is created.
    if (os::look(to.parent_path(), os::Links::Follow).type == facts::ItemType::Folder)
        os::requireMayChange(to.parent_path(), to, "The file cannot be moved");
    // A link onto the file it would replace would become its only name.
    os::refuseReplacingItself(source, destination);
}

void moveNotes(const std::string &source, const std::string &destination)
{
    // Every refusal comes before the rename, so a refused move has changed nothing.
    checkMoveNotes(source, destination);
    if (const std::error_code error = os::renameItem(facts::toPath(source), facts::toPath(destination), true))
        throw facts::systemFailure("The file could not be moved", source, error);
}

bool fileOrLinkAt(const fs::path &path)
{
    const facts::ItemType type = os::look(path).type;
    return type == facts::ItemType::File || type == facts::ItemType::Link;
}

bool leadsToFolder(const fs::path &path)
{
    return os::look(path, os::Links::Follow).type == facts::ItemType::Folder;
}

} // namespace platform::move
