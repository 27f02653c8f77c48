#include "FileSystemObject.h"

#include "Failure.h"
#include "FileOps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

bool wildcardMatch(const std::string &pattern, const std::string &name)
{
    if (pattern == "*" || pattern == "*.*")
        return true;
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || files::foldCase(pattern[p]) == files::foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {

enum class Kind { Folder, File, Link };

struct Item {
    Kind kind;
    fs::path source;
    fs::path target;
    files::ItemFacts facts;
};

struct Pattern {
    fs::path folder;
    std::string wildcard;
};

Pattern parsePattern(const std::string &text)
{
    if (text.empty())
        throw Failure("No folder was given to move from", text, "the path is empty");
    const fs::path path = files::toPath(text);
    if (!path.is_absolute())
        throw Failure("The folder to move from is not a full path", text, "a relative path");
    Pattern pattern{path.parent_path(), files::toText(path.filename())};
    if (pattern.wildcard.empty())
        throw Failure("No folders were named to move", text, "nothing follows the folder");
    return pattern;
}

// The subfolders of the pattern's folder whose names match, sorted by name. A
// link to a folder counts, and is later copied as a link.
std::vector<fs::path> matchingSubfolders(const Pattern &pattern)
{
    files::requireFolder(pattern.folder, "The old folder");
    std::vector<fs::path> matches;
    for (const fs::directory_entry &entry : files::listEntries(pattern.folder, "The old folder")) {
        const fs::path &path = entry.path();
        if (!wildcardMatch(pattern.wildcard, files::toText(path.filename())))
            continue;
        std::error_code kindError;
        const fs::file_status status = entry.symlink_status(kindError);
        if (kindError)
            throw systemFailure("An item of the old folder cannot be examined", files::toText(path), kindError);
        if (fs::is_directory(status) || (fs::is_symlink(status) && fs::is_directory(fs::status(path, kindError))))
            matches.push_back(path);
    }
    std::sort(matches.begin(), matches.end());
    return matches;
}

bool entryExists(const fs::path &path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The path and each folder above it, as written (made absolute and tidied)
// and as the disk resolves it.
std::vector<fs::path> lineage(const fs::path &path)
{
    std::vector<fs::path> chain;
    std::error_code error;
    for (const fs::path &start : {fs::absolute(path, error).lexically_normal(), fs::weakly_canonical(path, error)}) {
        if (start.empty())
            continue;
        for (fs::path at = start;; at = at.parent_path()) {
            chain.push_back(at);
            if (at == at.parent_path() || at.empty() || !at.has_relative_path())
                break;
        }
    }
    return chain;
}

// The old and the new folder must be neither the same folder nor one inside
// the other, whatever their spelling: compared by identity on disk.
void refuseOverlap(const fs::path &origin, const fs::path &destination)
{
    const std::vector<fs::path> destinationChain = lineage(destination);
    for (std::size_t i = 0; i < destinationChain.size(); ++i) {
        if (!files::sameItem(destinationChain[i], origin))
            continue;
        if (files::sameItem(destinationChain[i], destination))
            throw Failure("The new folder is the old folder", files::toText(destination),
                          "the old and the new folder are the same folder");
        throw Failure("The new folder lies inside the old folder", files::toText(destination),
                      "a folder cannot be moved into itself");
    }
    for (const fs::path &above : lineage(origin)) {
        if (!files::sameItem(above, origin) && files::sameItem(above, destination))
            throw Failure("The old folder lies inside the new folder", files::toText(destination),
                          "a folder cannot be moved into one that holds it");
    }
}

void refuseConflict(const Item &item, bool overwrite)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(item.target, error);
    if (!fs::exists(status))
        return;
    if (item.kind == Kind::Folder) {
        if (!fs::is_directory(status))
            throw Failure("A file in the new folder has the name of a folder to copy", files::toText(item.target),
                          "a file stands where a folder would go");
        return;
    }
    if (fs::is_directory(status))
        throw Failure("A folder in the new folder has the name of a file to copy", files::toText(item.target),
                      "a folder stands where a file would go");
    if (!overwrite)
        throw Failure("A file of the same name is already in the new folder", files::toText(item.target), "file exists");
}

// Lists everything under `source` (links not followed) in the order it will be
// copied: each folder before its contents.
void plan(const fs::path &source, const fs::path &target, std::vector<Item> &items)
{
    const files::ItemFacts facts = files::examine(source);
    switch (facts.type) {
    case files::ItemType::Link:
        items.push_back({Kind::Link, source, target, facts});
        return;
    case files::ItemType::File:
        items.push_back({Kind::File, source, target, facts});
        return;
    case files::ItemType::Folder:
        break;
    case files::ItemType::Missing:
        throw Failure("An item of the old folder disappeared", files::toText(source), "no such file or folder");
    case files::ItemType::Other:
        throw Failure("The old folder holds an item that is not a file or a folder", files::toText(source),
                      "special files cannot be copied");
    }

    items.push_back({Kind::Folder, source, target, facts});
    std::vector<fs::path> children;
    for (const fs::directory_entry &entry : files::listEntries(source, "A folder"))
        children.push_back(entry.path());
    std::sort(children.begin(), children.end());
    for (const fs::path &child : children)
        plan(child, target / child.filename(), items);
}

std::string byteCount(std::uintmax_t bytes)
{
    static constexpr const char *kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
    return text;
}

void refuseShortage(const fs::path &destination, std::uintmax_t needed)
{
    fs::path probe = destination;
    while (!entryExists(probe) && probe != probe.parent_path())
        probe = probe.parent_path();
    std::error_code error;
    const fs::space_info space = fs::space(probe, error);
    if (!error && needed > space.available)
        throw Failure("There is not enough free space for the copy", files::toText(destination),
                      "needs " + byteCount(needed) + ", " + byteCount(space.available) + " free");
}

struct Record {
    Kind kind;
    fs::path target;
    files::FileStamp stamp;
};

} // namespace

struct FileSystemObject::Impl {
    std::unique_ptr<CopyObserver> observer;
    std::unordered_map<std::string, Record> copied;
};

FileSystemObject::FileSystemObject(std::unique_ptr<CopyObserver> observer) : impl_(std::make_unique<Impl>())
{
    impl_->observer = std::move(observer);
}

FileSystemObject::~FileSystemObject() = default;

void FileSystemObject::CopyFolder(const std::string &source, const std::string &destination, bool overwrite)
{
    struct FinishOnExit {
        CopyObserver *observer;
        ~FinishOnExit()
        {
            if (observer != nullptr)
                observer->finished();
        }
    } finish{impl_->observer.get()};

    const Pattern pattern = parsePattern(source);
    if (destination.empty())
        throw Failure("No folder was given to move to", destination, "the path is empty");
    const fs::path target = files::toPath(destination);
    if (!target.is_absolute())
        throw Failure("The folder to move to is not a full path", destination, "a relative path");
    const std::vector<fs::path> matches = matchingSubfolders(pattern);
    refuseOverlap(pattern.folder, target);

    std::vector<Item> items;
    for (const fs::path &match : matches)
        plan(match, target / match.filename(), items);
    CopyProgress progress;
    std::unordered_set<std::string> newFolders; // nothing lies inside these yet
    for (const Item &item : items) {
        const bool insideNew = newFolders.count(files::toText(item.target.parent_path())) != 0;
        if (!insideNew)
            refuseConflict(item, overwrite);
        if (item.kind == Kind::Folder && (insideNew || !entryExists(item.target)))
            newFolders.insert(files::toText(item.target));
        if (item.kind != Kind::Folder)
            ++progress.filesTotal;
        if (item.kind == Kind::File)
            progress.bytesTotal += item.facts.stamp.size;
    }
    refuseShortage(target, progress.bytesTotal);

    std::error_code error;
    fs::create_directories(target, error);
    if (error || !fs::is_directory(target))
        throw systemFailure("The new folder could not be created", destination,
                            error ? error : std::make_error_code(std::errc::not_a_directory));

    CopyObserver *observer = impl_->observer.get();
    const auto report = [&] {
        if (observer != nullptr && !observer->progress(progress))
            throw Cancelled("The copy was cancelled", progress.folder);
    };
    const auto onBytes = [&](std::uintmax_t bytes) {
        progress.bytesDone += bytes;
        return observer == nullptr || observer->progress(progress);
    };

    std::vector<const Item *> folders;
    for (const Item &item : items) {
        switch (item.kind) {
        case Kind::Folder:
            progress.folder = files::toText(item.source);
            if (!fs::is_directory(fs::symlink_status(item.target, error))) {
                fs::create_directory(item.target, error);
                if (error)
                    throw systemFailure("A folder could not be created in the new folder", files::toText(item.target),
                                        error);
            }
            folders.push_back(&item);
            impl_->copied[files::toText(item.source)] = {Kind::Folder, item.target, {}};
            report();
            break;
        case Kind::File:
            impl_->copied[files::toText(item.source)] = {
                Kind::File, item.target, files::copyRegularFile(item.source, item.target, onBytes, false)};
            ++progress.filesDone;
            report();
            break;
        case Kind::Link:
            files::copySymlink(item.source, item.target);
            impl_->copied[files::toText(item.source)] = {Kind::Link, item.target, item.facts.stamp};
            ++progress.filesDone;
            report();
            break;
        }
    }

    // Folder times and permissions last: filling a folder changes its time, and
    // a read-only folder could not have been filled.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        files::copyFolderAttributes((*it)->source, (*it)->target);

    // Writing a large copy to disk can take seconds: the observer keeps being
    // told meanwhile, so the window goes on painting. A cancel now still
    // means nothing gets deleted.
    progress.flushing = true;
    bool cancelled = false;
    auto flushing = std::async(std::launch::async, [&target] { files::flushVolume(target); });
    while (flushing.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready)
        cancelled = (observer != nullptr && !observer->progress(progress)) || cancelled;
    flushing.get();
    if (cancelled)
        throw Cancelled("The copy was cancelled", destination);
}

void FileSystemObject::DeleteFolder(const std::string &folderSpec, bool force)
{
    const Pattern pattern = parsePattern(folderSpec);
    const std::vector<fs::path> matches = matchingSubfolders(pattern);

    // Check every item before removing the first, so a refusal deletes nothing.
    std::vector<Item> items;
    for (const fs::path &match : matches)
        plan(match, {}, items);
    // `now` is what the item looks like at this moment.
    const auto verify = [this](const Item &item, const files::FileStamp &now, bool checkCopy) {
        const auto found = impl_->copied.find(files::toText(item.source));
        if (found == impl_->copied.end() || found->second.kind != item.kind)
            throw Failure("An item in the old folder was not copied, so nothing was deleted", files::toText(item.source),
                          "it appeared after the copy");
        const Record &record = found->second;
        if (item.kind == Kind::Folder)
            return;
        if (now != record.stamp)
            throw Failure("A file in the old folder changed after it was copied", files::toText(item.source),
                          "its size or time differs from the copy");
        if (!checkCopy)
            return;
        const files::ItemFacts copy = files::examine(record.target);
        const bool inPlace = item.kind == Kind::File
                                 ? copy.type == files::ItemType::File && copy.stamp.size == record.stamp.size
                                 : copy.type == files::ItemType::Link;
        if (!inPlace)
            throw Failure("The copy of a file is missing or incomplete", files::toText(record.target),
                          "the copy does not match the original");
    };
    for (const Item &item : items) {
        verify(item, item.facts.stamp, true);
        if (!force && item.facts.readOnly)
            throw Failure("A read-only item is in the old folder, so nothing was deleted", files::toText(item.source),
                          "read-only");
    }

    std::size_t removed = 0;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const Item &item = *it;
        if (impl_->observer != nullptr && ++removed % 64 == 0)
            impl_->observer->stillWorking();
        std::error_code error;
        if (item.kind != Kind::Folder)
            verify(item, files::stampOf(item.source), false);
        fs::remove(item.source, error);
        if (error)
            throw systemFailure(item.kind == Kind::Folder ? "A folder of the old folder could not be deleted"
                                                          : "A file of the old folder could not be deleted",
                                files::toText(item.source), error);
        impl_->copied.erase(files::toText(item.source));
    }
}

} // namespace platform
