// How long the window would go without hearing from a move: the longest gap
// between two progress reports (or between the start, a report and the end)
// while the confirmation's details are worked out, and while a move merges
// its folders into the ones the new folder already has.
// Usage: progress_gaps [work folder] [folders] [files per folder]

#include "platform/move/Move.h"
#include "platform/move/Renames.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kPhases[] = {"looking", "copying", "flushing", "deleting", "renaming"};

// Every report, as it comes.
class GapClock : public platform::progress::MoveObserver {
public:
    bool progress(const platform::progress::MoveProgress &progress) override
    {
        note(kPhases[static_cast<int>(progress.phase)]);
        ++reports_;
        return true;
    }
    void finished() override { note("end"); }

    void start()
    {
        last_ = Clock::now();
        lastWhat_ = "start";
        longest_ = {};
        reports_ = 0;
    }
    void print(const char *what)
    {
        note("return");
        std::printf("%-12s %8.3f s, %7ld reports, longest gap %7.1f ms (%s)\n", what,
                    std::chrono::duration<double>(Clock::now() - began_).count(), reports_,
                    std::chrono::duration<double, std::milli>(longest_).count(), longestWhere_.c_str());
    }
    void began() { began_ = Clock::now(); }

private:
    void note(const char *what)
    {
        const auto now = Clock::now();
        if (now - last_ > longest_) {
            longest_ = now - last_;
            longestWhere_ = lastWhat_ + " to " + what;
        }
        last_ = now;
        lastWhat_ = what;
    }

    Clock::time_point began_;
    Clock::time_point last_;
    std::string lastWhat_;
    Clock::duration longest_{};
    std::string longestWhere_;
    long reports_ = 0;
};

struct TreeShape {
    int folders;
    int filesPerFolder;
};

void makeTree(const fs::path &root, TreeShape shape, const char *content)
{
    for (int f = 0; f < shape.folders; ++f) {
        const fs::path folder = root / ("module-" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < shape.filesPerFolder; ++i)
            std::ofstream(folder / ("part-" + std::to_string(i) + ".dat")) << content;
    }
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path work = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "path-selector-gaps");
    const int folders = argc > 2 ? std::atoi(argv[2]) : 200;
    const int files = argc > 3 ? std::atoi(argv[3]) : 1000;
    fs::remove_all(work);
    const fs::path origin = work / "old";
    const fs::path destination = work / "new";
    std::printf("%d folders of %d files each, in %s\n", folders, files, work.string().c_str());
    makeTree(origin, {folders, files}, "new");
    makeTree(destination, {folders, files / 2}, "old"); // half of each folder is replaced
    std::ofstream(origin / "tlnotes.txt") << "notes\n";

    const std::string pattern = (origin / "*.*").string();
    GapClock gaps;
    const platform::move::MoveRequest request{pattern, destination.string(), (origin / "tlnotes.txt").string(),
                                              (destination / "tlnotes.txt").string()};

    gaps.start();
    gaps.began();
    const std::string details = platform::move::moveDetails(request, gaps).details;
    gaps.print("description");

    gaps.start();
    gaps.began();
    const bool renamed = platform::move::moveByRenaming(platform::move::resolve(request), gaps);
    gaps.print(renamed ? "merge" : "(no rename)");
    fs::remove_all(work);
    return renamed ? 0 : 1;
}
