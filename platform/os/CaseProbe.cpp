#include "platform/os/CaseProbe.h"

#include "platform/facts/Failure.h"
#include "platform/facts/PathText.h"
#include "platform/os/Look.h"
#include "platform/os/Writing.h"

#include <array>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::os {

namespace {

constexpr std::string_view kPrefix = ".pathsel-case-";
constexpr std::string_view kEarlierPrefix = ".case.partial-";
constexpr std::size_t kSuffixSize = 8;

std::string probeName()
{
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name(kPrefix);
    for (std::size_t i = 0; i < kSuffixSize; ++i)
        name.push_back(kLetters[random() % kLetters.size()]);
    return name;
}

bool suffixOfProbe(std::string_view suffix)
{
    if (suffix.size() != kSuffixSize)
        return false;
    for (const char c : suffix)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// Whether `path` is a folder (not a link) with nothing in it: all a probe holds.
bool isEmptyFolder(const fs::path &path)
{
    if (look(path).type != facts::ItemType::Folder)
        return false;
    std::error_code error;
    const fs::directory_iterator inside(path, error);
    return !error && inside == fs::directory_iterator();
}

// Makes a new probe in `folder` holding the empty folder `inner`, runs
// `ask(probe)`, and removes the two folders it made, never more: a probe name
// already taken is someone else's and is left alone.
template <class Ask>
bool withProbe(const fs::path &folder, const std::string &inner, const Ask &ask)
{
    constexpr int kTries = 8;
    std::error_code error;
    fs::path probe;
    for (int tries = 0;; ++tries) {
        probe = folder / probeName();
        if (fs::create_directory(probe, error))
            break;
        if (error || tries + 1 == kTries)
            throw facts::systemFailure("The new folder's file system could not be asked whether it tells names apart",
                                       facts::toText(folder),
                                       error ? error : std::make_error_code(std::errc::file_exists));
    }
    const fs::path made = probe / facts::toPath(inner);
    // The probe is new and empty, so only a failure leaves `made` unmade.
    const bool madeInner = fs::create_directory(made, error);
    const auto removeMade = [&] {
        if (madeInner)
            removeEmptyFolder(made);
        removeEmptyFolder(probe);
    };
    if (!madeInner) {
        const std::error_code why = error ? error : std::make_error_code(std::errc::file_exists);
        removeMade();
        throw facts::systemFailure("The new folder's file system could not be asked whether it tells names apart",
                                   facts::toText(folder), why);
    }
    bool answer = false;
    try {
        answer = ask(probe);
        // Another program's move may take a probe for one a killed run left:
        // a name not found is believed only while the probe still stands.
        if (!answer && !look(made).exists())
            throw facts::Failure("The new folder's file system could not be asked whether it tells names apart",
                                 facts::toText(folder), "the probe folder went while it was used");
    } catch (...) {
        removeMade();
        throw;
    }
    removeMade();
    return answer;
}

} // namespace

bool isCaseProbeName(std::string_view name)
{
    for (const std::string_view prefix : {kPrefix, kEarlierPrefix})
        if (name.substr(0, prefix.size()) == prefix && suffixOfProbe(name.substr(prefix.size())))
            return true;
    return false;
}

void removeLeftCaseProbes(const fs::path &folder)
{
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path probe = entry->path();
        if (!isCaseProbeName(facts::toText(probe.filename())))
            continue;
        try {
            if (look(probe).type != facts::ItemType::Folder)
                continue;
            std::error_code listed;
            std::vector<fs::path> inside;
            for (fs::directory_iterator held(probe, listed), last; !listed && held != last && inside.size() < 2;
                 held.increment(listed))
                inside.push_back(held->path());
            if (listed || inside.size() > 1 || (inside.size() == 1 && !isEmptyFolder(inside.front())))
                continue;
            // Only empty folders are removed: whatever came in meanwhile stops it.
            if (!inside.empty() && removeEmptyFolder(inside.front()))
                continue;
            removeEmptyFolder(probe);
        } catch (const facts::Failure &) {
            // Not looked at, so not ours to remove.
        }
    }
}

std::optional<bool> ignoresCase(const fs::path &folder)
{
    removeLeftCaseProbes(folder);
    try {
        return withProbe(folder, "case-probe",
                         [](const fs::path &probe) { return look(probe / "CASE-PROBE").exists(); });
    } catch (const facts::Failure &) {
        return std::nullopt;
    }
}

bool sameNameThere(const fs::path &folder, const std::string &a, const std::string &b)
{
    return withProbe(folder, a, [&b](const fs::path &probe) { return look(probe / facts::toPath(b)).exists(); });
}

} // namespace platform::os
