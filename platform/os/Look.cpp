/*
 * Answers questions about items on disk, building on native calls that look at a path or list a
 * folder. Items are compared by identity, the contents of files by size and then by bytes. A
 * failed look is passed on by stampOf() and sameContents(), while nearestExisting() and
 * identitiesLedTo() take it as an answer.
 */
#include "platform/os/Look.h"
#include "platform/facts/PathText.h"

#include "platform/facts/Failure.h"
#include "platform/os/Native.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::os {

std::vector<std::string> listSubfolders(const std::string &folder)
{
    const fs::path where = facts::toPath(folder);
    requireFolder(where, "The folder");
    std::vector<std::string> names;
    for (const native::ListedEntry &entry : native::listEntries(where, "The folder"))
        if (entry.folder)
            names.push_back(facts::toText(entry.path.filename()));
    return names;
}

bool sameContents(const fs::path &a, const fs::path &b)
{
    const facts::ItemFacts first = look(a);
    const facts::ItemFacts second = look(b);
    if (first.type != facts::ItemType::File || second.type != facts::ItemType::File ||
        first.stamp.size != second.stamp.size)
        return false;
    std::ifstream one(facts::systemPath(a), std::ios::binary);
    std::ifstream other(facts::systemPath(b), std::ios::binary);
    std::array<char, 65536> x{};
    std::array<char, 65536> y{};
    // A last short read sets eof, so files of exactly 65536 bytes need a second, empty read to end
    // the loop. Only the bytes just read are compared, as the buffers keep older ones behind them.
    while (one && other) {
        one.read(x.data(), x.size());
        other.read(y.data(), y.size());
        if (one.gcount() != other.gcount() || !std::equal(x.begin(), x.begin() + one.gcount(), y.begin()))
            return false;
    }
    // A file that could not be opened or read to its end has no eof set, and counts as different.
    return one.eof() && other.eof();
}

facts::ItemFacts look(const fs::path &path, Links links)
{
    return native::look(path, links == Links::Follow);
}

fs::path nearestExisting(const fs::path &path)
{
    const auto there = [](const fs::path &probe) {
        try {
            return look(probe).exists();
        } catch (const facts::Failure &) {
            return false; // cannot be looked at: not where a folder can go
        }
    };
    fs::path probe = path;
    // The root, or the empty path a relative one ends in, is its own parent and stops the climb.
    while (!there(probe) && probe != probe.parent_path())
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
    // Two empty answers would compare equal, so the first must hold an identity.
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
        const std::optional<fs::path> next = linkTarget(at);
        if (!next)
            break;
        // A relative target counts from the link's own folder: /a/l leading to ../b/f is looked at
        // as /a/../b/f.
        at = next->is_absolute() ? *next : at.parent_path() / *next;
    }
    // The hops could not all be read (as on Windows): the end is known anyway.
    if (const std::optional<facts::Identity> end = identityAt(path))
        led.push_back(*end);
    return led;
}

} // namespace platform::os
