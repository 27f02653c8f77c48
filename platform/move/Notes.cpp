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

namespace platform::folders {

using files::FolderEntry;
using files::ItemFacts;
using files::ItemType;
using files::toPath;
using files::toText;
using files::native::addName;
using files::native::localTime;
using files::native::lookUp;

namespace {

// A copy of its own, so that nothing done to the file under its old name
// reaches the kept one.
std::error_code keepCopy(const fs::path &existing, ItemType type, const fs::path &kept)
{
    try {
        if (type == ItemType::File) {
            files::copyRegularFile(existing, kept, [](std::uintmax_t) { return true; });
            files::makeDurable(kept);
        } else if (type == ItemType::Link)
            files::copySymlink(existing, kept);
        else
            return addName(existing, kept);
    } catch (const Failure &) {
        if (files::look(kept).type != ItemType::Missing)
            return std::make_error_code(std::errc::file_exists);
        throw;
    }
    return {};
}

} // namespace

std::string keepAside(const std::string &path, const std::string &incoming, std::time_t when)
{
    const fs::path existing = toPath(path);
    const ItemType type = files::look(existing).type;
    if (type == ItemType::Missing || type == ItemType::Folder || files::sameContents(existing, toPath(incoming)))
        return {};
    const std::string start = toText(existing.stem()) + " (kept ";
    const std::string extension = toText(existing.extension());
    // A move stopped after keeping them, and run again, keeps them once.
    if (type == ItemType::File) {
        for (const FolderEntry &entry : files::lookInside(existing.parent_path(), "The new folder")) {
            const fs::path earlier = existing.parent_path() / toPath(entry.name);
            if (entry.name.starts_with(start) && entry.name.ends_with(extension) &&
                files::sameContents(earlier, existing))
                return toText(earlier);
        }
    }
    const std::tm local = localTime(when);
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H-%M-%S", &local);
    const std::string stem = start + stamp.data() + ")";
    for (int count = 1; count < 1000; ++count) {
        std::string name = stem;
        if (count > 1)
            name.append(" (").append(std::to_string(count)).append(")");
        name.append(extension);
        const fs::path kept = existing.parent_path() / toPath(name);
        if (files::look(kept).type != ItemType::Missing)
            continue;
        const std::error_code error = keepCopy(existing, type, kept);
        if (!error)
            return toText(kept);
        if (files::look(kept).type == ItemType::Missing) // else taken meanwhile: try the next
            throw systemFailure("A file already in the new folder could not be kept", path, error);
    }
    throw Failure("A file already in the new folder could not be kept", path, "every name tried is taken");
}

void checkMoveNotes(const std::string &source, const std::string &destination)
{
    std::string whyMissing;
    const ItemType type = lookUp(toPath(source), whyMissing);
    if (type == ItemType::Missing)
        throw Failure("The file to move does not exist", source, whyMissing);
    if (type == ItemType::Folder)
        throw Failure("A folder is not a file", source, "is a folder");
    const fs::path from = toPath(source);
    const fs::path to = toPath(destination);
    const ItemFacts replaced = files::look(to);
    if (replaced.type == ItemType::Folder)
        throw Failure("The file cannot be moved: a folder stands where it goes", destination, "is a folder");
    // Renaming takes an entry out of one folder and puts one in the other.
    files::requireMayChange(from.parent_path(), from, "The file cannot be moved");
    if (files::look(to.parent_path(), files::Links::Follow).type == ItemType::Folder)
        files::requireMayChange(to.parent_path(), to, "The file cannot be moved");
    // A link onto the file it would replace would become its only name.
    files::refuseReplacingItself(source, destination);
}

void moveNotes(const std::string &source, const std::string &destination)
{
    checkMoveNotes(source, destination);
    if (const std::error_code error = files::renameItem(toPath(source), toPath(destination), true))
        throw systemFailure("The file could not be moved", source, error);
}

bool fileOrLinkAt(const fs::path &path)
{
    const ItemType type = files::look(path).type;
    return type == ItemType::File || type == ItemType::Link;
}

bool leadsToFolder(const fs::path &path)
{
    return files::look(path, files::Links::Follow).type == ItemType::Folder;
}

} // namespace platform::folders
