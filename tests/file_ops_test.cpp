// The file code's units, on every system (the windows preset runs them under
// Wine): the folder wildcard, the name notes are kept aside under, the ledger
// of copied files a delete checks, and the folder object's copy and delete on
// plain folders.

#include "support/MoveFixture.h"

#include "platform/facts/PathText.h"
#include "platform/facts/Wildcard.h"
#include "platform/move/FileSystemObject.h"
#include "platform/move/Ledger.h"
#include "platform/move/Notes.h"
#include "platform/os/Look.h"
#include "platform/os/Writing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

using namespace testing_support;

namespace {

using FolderObject = MoveFixture;

TEST(Wildcard, matchesLikeTheFolderPatterns)
{
    struct Case {
        const char *pattern;
        const char *name;
        bool matches;
    };
    // "*.*" has to match "Bibles", which has no dot, so it means every name and not a literal dot.
    // Otherwise the pattern must cover the whole name: "*.mod" fails on "a.mod.bak" because ".bak"
    // is left over, and "a*b*c" fails on "aXbY" because no "c" follows the "b".
    for (const Case &c :
         {Case{"*.*", "Bibles", true}, Case{"*.*", "a.b", true}, Case{"*.*", ".hidden", true}, Case{"*", "x", true},
          Case{"Bib*", "Bibles", true}, Case{"Bib*", "Maps", false}, Case{"?aps", "Maps", true},
          Case{"?aps", "Mapss", false}, Case{"*.mod", "a.mod", true}, Case{"*.mod", "a.mod.bak", false},
          Case{"a*b*c", "aXbYc", true}, Case{"a*b*c", "aXbY", false}})
        EXPECT_EQ(platform::facts::wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

// --- Notes kept aside -------------------------------------------------------------

// The names directly in `folder`.
std::set<std::string> namesIn(const fs::path &folder)
{
    std::set<std::string> names;
    // The iterator does not go into subfolders, and the set sorts the names, so a comparison does
    // not depend on the order the file system lists them in.
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The time zone is UTC for the life of the object, so kept names read alike
// wherever the tests run.
class ZoneUtc {
public:
    ZoneUtc()
    {
        // The text is copied into saved_ before setZone runs, since changing the environment may
        // invalidate the pointer getenv returned. had_ is kept apart because an unset TZ and an
        // empty one would both leave saved_ empty.
        const char *zone = std::getenv("TZ");
        had_ = zone != nullptr;
        saved_ = had_ ? zone : "";
        setZone("UTC");
    }
    // Puts back the zone found at construction, also when a test leaves early through a failed
    // ASSERT. A variable that was not there is removed again, not set to empty.
    ~ZoneUtc()
    {
        if (had_)
            setZone(saved_.c_str());
        else
            setZone(nullptr);
    }
    // A copy would restore the zone when it was destroyed, while the first object still counted on
    // UTC.
    ZoneUtc(const ZoneUtc &) = delete;
    ZoneUtc &operator=(const ZoneUtc &) = delete;

private:
    // A null zone means "remove TZ". On Windows _putenv_s does that when given an empty value.
    // tzset must follow either way, so that the C library's local time takes up the change.
    static void setZone(const char *zone)
    {
#ifdef _WIN32
        ::_putenv_s("TZ", zone != nullptr ? zone : "");
        ::_tzset();
#else
        if (zone != nullptr)
            ::setenv("TZ", zone, 1);
        else
            ::unsetenv("TZ");
        ::tzset();
#endif
    }

    bool had_ = false;
    std::string saved_;
};

std::string text(const fs::path &path)
{
    return platform::facts::toText(path);
}

TEST(KeepAside, isAnIndependentCopyNamedToTheSecond)
{
    // Declared first, so UTC holds for every keepAside call in the test; in another zone the hour
    // in the kept name would differ.
    const ZoneUtc utc;
    const std::time_t when = 1797463265; // 2026-12-16 23:21:05 UTC
    TempDir temp;
    writeFile(temp / "incoming.txt", "moved notes");
    writeFile(temp / "tlnotes.txt", "notes of this folder");

    // The name is the old stem, the time `when` and the old extension. The time is written
    // 23-21-05 because Windows allows no colon in a file name.
    const std::string kept = platform::move::keepAside(text(temp / "tlnotes.txt"), text(temp / "incoming.txt"), when);
    EXPECT_EQ(kept, text(temp / "tlnotes (kept 2026-12-16 23-21-05).txt"));
    // A hard link would show 2 links here, and the kept notes would then be the same file as
    // tlnotes.txt, open to every change written into it.
    EXPECT_EQ(platform::os::look(temp / "tlnotes.txt").links, 1U) << "not a second name of the same file";
    writeFile(temp / "tlnotes.txt", "changed through the old name");
    EXPECT_EQ(readFile(kept), "notes of this folder");
}

TEST(KeepAside, addsNoneWhenAnIdenticalKeptFileIsThere)
{
    const ZoneUtc utc;
    TempDir temp;
    writeFile(temp / "incoming.txt", "moved notes");
    writeFile(temp / "tlnotes.txt", "notes of this folder");
    // Named like a kept copy but with other contents, so it must not be taken for the identical
    // one.
    writeFile(temp / "tlnotes (kept 2026-12-16 16-30-00).txt", "kept at an earlier move, different");

    const std::string first =
        platform::move::keepAside(text(temp / "tlnotes.txt"), text(temp / "incoming.txt"), 1797463265);
    // This call is 60 seconds later and would make "23-22-05" if it kept a new copy. It has to
    // return the "23-21-05" name from the first call instead.
    const std::string again =
        platform::move::keepAside(text(temp / "tlnotes.txt"), text(temp / "incoming.txt"), 1797463325);
    EXPECT_EQ(first, text(temp / "tlnotes (kept 2026-12-16 23-21-05).txt"));
    EXPECT_EQ(again, first) << "the copy already kept is named again";
    // The full listing shows that no fourth-minute name or temporary file was left behind, which
    // the returned names alone could not show.
    EXPECT_EQ(namesIn(temp.path()),
              (std::set<std::string>{"incoming.txt", "tlnotes.txt", "tlnotes (kept 2026-12-16 16-30-00).txt",
                                     "tlnotes (kept 2026-12-16 23-21-05).txt"}));
}

TEST(KeepAside, takesANameNothingHasAndKeepsNothingWhenTheContentsAreTheSame)
{
    const ZoneUtc utc;
    const std::time_t when = 1797438600; // 2026-12-16 16:30 UTC
    TempDir temp;
    // incoming.txt, same.txt and sameSize.txt hold 11 bytes each. Only same.txt equals the
    // incoming notes, so a comparison by size alone would wrongly drop "MOVED NOTES".
    writeFile(temp / "incoming.txt", "moved notes");
    writeFile(temp / "tlnotes.txt", "notes of this folder");
    writeFile(temp / "tlnotes (kept 2026-12-16 16-30-00).txt", "kept at an earlier move");
    writeFile(temp / "same.txt", "moved notes");
    writeFile(temp / "sameSize.txt", "MOVED NOTES");

    // The plain name for 16:30:00 is taken by a file with other contents, so " (2)" is added and
    // the earlier file is left as it was.
    const std::string kept = platform::move::keepAside(text(temp / "tlnotes.txt"), text(temp / "incoming.txt"), when);
    EXPECT_EQ(kept, text(temp / "tlnotes (kept 2026-12-16 16-30-00) (2).txt"));
    EXPECT_EQ(readFile(kept), "notes of this folder");
    EXPECT_EQ(readFile(temp / "tlnotes.txt"), "notes of this folder") << "kept under both names until replaced";
    EXPECT_EQ(readFile(temp / "tlnotes (kept 2026-12-16 16-30-00).txt"), "kept at an earlier move");
    // An empty result means nothing was kept: here because the incoming notes say the same, in the
    // next line because there are no notes to keep.
    EXPECT_EQ(platform::move::keepAside(text(temp / "same.txt"), text(temp / "incoming.txt"), when), "");
    EXPECT_EQ(platform::move::keepAside(text(temp / "missing.txt"), text(temp / "incoming.txt"), when), "");
    EXPECT_EQ(platform::move::keepAside(text(temp / "sameSize.txt"), text(temp / "incoming.txt"), when),
              text(temp / "sameSize (kept 2026-12-16 16-30-00).txt"));
    // With no incoming file there is nothing to compare with, so the notes count as worth keeping.
    // The "(2)" copy made above already holds them, so its name is returned and no "(3)" appears.
    EXPECT_EQ(platform::move::keepAside(text(temp / "tlnotes.txt"), text(temp / "missing.txt"), when),
              text(temp / "tlnotes (kept 2026-12-16 16-30-00) (2).txt"))
        << "kept unless it is known to be the same; here by the copy already kept";
}

// --- The ledger of what a move copied ----------------------------------------------

// An original is found by what it is, not by its name; it is deleted only while
// unchanged since its copy, and only while its copy is the one written.
TEST(Ledger, findsTheOriginalByIdentityAndHoldsItsCopyToWhatWasWritten)
{
    using platform::move::Kind;
    TempDir temp;
    writeFile(temp / "notes.txt", "notes");
    std::error_code noLink; // Windows may refuse an ordinary user a link
    fs::create_directory_symlink(temp.path(), temp / "alias", noLink);
#ifndef _WIN32
    ASSERT_FALSE(noLink) << noLink.message();
#endif
    platform::move::Ledger ledger;
    // A ledger sealed without records gives an empty list for a file that exists, not an error.
    EXPECT_TRUE(platform::move::Ledger{}.seal().find(platform::os::look(temp / "notes.txt").identity()).empty())
        << "never copied";

    // copyFile returns the stamp of the original, not of the copy: the lookup by
    // identityOf(copied) below has to lead back to notes.txt.
    const platform::facts::FileStamp copied = platform::os::copyFile(text(temp / "notes.txt"), text(temp / "copy.txt"));
    ledger.record(Kind::File, copied, platform::os::look(temp / "copy.txt").identity(), 0, "notes.txt");
    // Recording comes before sealing and lookups after it. The ledger is moved from here, so
    // nothing may be recorded in it later.
    const platform::move::SealedLedger sealed = std::move(ledger).seal();
    if (!noLink) {
        const auto records = sealed.find(platform::os::look(temp / "alias" / "notes.txt").identity());
        ASSERT_EQ(records.size(), 1U) << "the same file named through a link";
        EXPECT_EQ(records.front().original, platform::os::look(temp / "notes.txt").stamp);
    }
    const auto records = sealed.find(platform::facts::identityOf(copied));
    ASSERT_EQ(records.size(), 1U);
    EXPECT_NO_THROW(platform::move::requireOwnCopy(temp / "notes.txt", Kind::File, records, temp / "copy.txt"));

    // Appending keeps the same file but changes its contents, so a fresh look no longer equals the
    // stamp in the record.
    std::ofstream(temp / "notes.txt", std::ios::app) << " and more";
    EXPECT_NE(platform::os::look(temp / "notes.txt").stamp, records.front().original) << "changed since its copy";

    // Another file of the same size where the copy was: not the copy written.
    writeFile(temp / "other.txt", "NOTES");
    // "NOTES" has 5 bytes like "notes", and the rename gives it the copy's name. Name and size
    // agree, but the identity recorded for the copy was that of another file.
    fs::rename(temp / "other.txt", temp / "copy.txt");
    EXPECT_THROW(platform::move::requireOwnCopy(temp / "notes.txt", Kind::File, records, temp / "copy.txt"),
                 platform::facts::Failure);
    // A copy that is gone must be refused as well; without it the original might be the last one
    // left.
    fs::remove(temp / "copy.txt");
    EXPECT_THROW(platform::move::requireOwnCopy(temp / "notes.txt", Kind::File, records, temp / "copy.txt"),
                 platform::facts::Failure);
}

// --- The folder object on plain folders ------------------------------------------

TEST_F(FolderObject, deleteRemovesOnlyWhatThisObjectCopied)
{
    installEveryKindOfModule(origin);
    rememberOrigin();
    // This object has copied nothing, so it has no record of any folder the pattern matches. It
    // must throw before the first removal, which the unchanged snapshot confirms.
    platform::move::FileSystemObject stranger;
    EXPECT_THROW(stranger.DeleteFolder((origin / "*.*").string(), false), platform::facts::Failure);
    EXPECT_EQ(snapshot(origin), before);
}

TEST_F(FolderObject, patternMatchingNothingCopiesNothingAndCreatesTheDestination)
{
    writeFile(origin / "tlnotes.txt", "notes alone");
    platform::move::FileSystemObject folders;
    // CopyFolder takes folders only, so tlnotes.txt does not count as a match for "*.*". The
    // destination is still made, along with its missing parent "a", and no error is raised.
    folders.CopyFolder((origin / "*.*").string(), (temp / "a" / "b").string(), true);
    EXPECT_TRUE(fs::is_directory(temp / "a" / "b"));
    EXPECT_TRUE(fs::is_empty(temp / "a" / "b"));
}

TEST_F(FolderObject, longDeleteKeepsTellingTheObserverFromTheCallingThread)
{
    struct Counter : platform::progress::MoveObserver {
        std::vector<platform::progress::MoveProgress> deletes;
        std::vector<std::thread::id> threads;
        bool progress(const platform::progress::MoveProgress &p) override
        {
            // Copy reports go into threads but not into deletes, so the counts below speak of the
            // delete alone while the thread check covers both.
            if (p.phase == platform::progress::MovePhase::Deleting) {
                EXPECT_LE(p.filesDone, p.filesTotal);
                EXPECT_LE(p.foldersDone, p.foldersTotal);
                deletes.push_back(p);
            }
            threads.push_back(std::this_thread::get_id());
            // True means go on; false would cancel.
            return true;
        }
    };
    for (int i = 0; i < 200; ++i)
        writeFile(origin / "Bibles" / ("chapter-" + std::to_string(i)), "verse");
    auto counter = std::make_unique<Counter>();
    // The raw pointer is taken before ownership moves into the folder object. It is good only as
    // long as that object keeps the observer, so all reads through it come while folders is alive.
    Counter *seen = counter.get();
    platform::move::FileSystemObject folders(std::move(counter));
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    EXPECT_TRUE(seen->deletes.empty());
    folders.DeleteFolder((origin / "*.*").string(), false);

    // At least two reports are needed to tell a start from an end: the first with 0 files done,
    // the last with 200 of 200. The one folder, Bibles, is counted apart, so the total is not 201.
    ASSERT_GE(seen->deletes.size(), 2U);
    EXPECT_EQ(seen->deletes.front().filesDone, 0U);
    // The files apart from the folders, as the details count them.
    EXPECT_EQ(seen->deletes.back().filesDone, 200U);
    EXPECT_EQ(seen->deletes.back().filesTotal, 200U);
    EXPECT_EQ(seen->deletes.back().foldersDone, 1U);
    EXPECT_EQ(seen->deletes.back().foldersTotal, 1U);
    for (const std::thread::id thread : seen->threads)
        EXPECT_EQ(thread, std::this_thread::get_id()) << "a window may only be painted from its own thread";
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
}

} // namespace
