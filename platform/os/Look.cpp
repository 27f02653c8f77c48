#include "platform/os/Look.h"
#include "platform/facts/PathText.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::os {

void requireFolder(const fs::path &folder, const std::string &named)
{
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (status.type() == fs::file_type::not_found)
        throw facts::FolderFailure(facts::FolderProblem::Missing, named + " does not exist", facts::toText(folder),
                                   error ? error.message() : "no such folder");
    if (error)
        throw facts::FolderFailure(facts::FolderProblem::Unreadable, named + " cannot be read", facts::toText(folder),
                                   error.message());
    if (!fs::is_directory(status))
        throw facts::FolderFailure(facts::FolderProblem::NotAFolder, named + " is not a folder", facts::toText(folder),
                                   "it is a file or another item");
}

std::vector<fs::directory_entry> native::listEntries(const fs::path &folder, const std::string &named)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        throw facts::FolderFailure(facts::FolderProblem::Unreadable, named + " cannot be read", facts::toText(folder),
                                   error.message());
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        entries.push_back(*it);
    }
    if (error)
        throw facts::FolderFailure(facts::FolderProblem::Unreadable, named + " cannot be read to the end",
                                   facts::toText(folder), error.message());
    return entries;
}

std::vector<std::string> listSubfolders(const std::string &folder)
{
    const fs::path where = facts::toPath(folder);
    requireFolder(where, "The folder");
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : native::listEntries(where, "The folder")) {
        std::error_code kindError;
        if (entry.is_directory(kindError))
            names.push_back(facts::toText(entry.path().filename()));
    }
    return names;
}

bool sameContents(const fs::path &a, const fs::path &b)
{
    const facts::ItemFacts first = look(a);
    const facts::ItemFacts second = look(b);
    if (first.type != facts::ItemType::File || second.type != facts::ItemType::File ||
        first.stamp.size != second.stamp.size)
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

facts::ItemFacts look(const fs::path &path, Links links)
{
    return native::look(path, links == Links::Follow);
}

fs::path nearestExisting(const fs::path &path)
{
    fs::path probe = path;
    std::error_code error;
    while (!fs::exists(fs::symlink_status(probe, error)) && probe != probe.parent_path())
        probe = probe.parent_path();
    return probe;
}

facts::FileStamp stampOf(const fs::path &path)
{
    const facts::ItemFacts facts = look(path);
    if (facts.type == facts::ItemType::Missing)
        throw facts::systemFailure("A file could not be examined", facts::toText(path), native::notFound());
    return facts.stamp;
}

bool sameItem(const fs::path &a, const fs::path &b)
{
    const std::optional<facts::Identity> first = identityAt(a);
    return first && first == identityAt(b);
}

std::vector<facts::Identity> identitiesLedTo(const fs::path &path)
{
    constexpr int kMostHops = 40; // where the system itself gives up
    std::vector<facts::Identity> led;
    fs::path at = path;
    for (int hop = 0; hop < kMostHops; ++hop) {
        facts::ItemFacts facts;
        try {
            facts = look(at);
        } catch (const facts::Failure &) {
            break; // cannot be looked at: the end of what can be known
        }
        if (facts.type == facts::ItemType::Missing)
            break;
        led.push_back(facts::identityOf(facts.stamp));
        if (facts.type != facts::ItemType::Link)
            return led;
        std::error_code error;
        const fs::path next = fs::read_symlink(at, error);
        if (error)
            break;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    // The hops could not all be read (as on Windows): the end is known anyway.
    if (const std::optional<facts::Identity> end = identityAt(path))
        led.push_back(*end);
    return led;
}

} // namespace platform::os
