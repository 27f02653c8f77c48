// Times the program's module move (Update answered Yes twice, so exactly what
// the window does) against the shell on identical trees, in the same run, and
// prints the times and their ratios. The move is timed from the
// confirmation's Yes; what comes before it, its details, is timed on its own.
// Usage: move_benchmark [work folder] [scale] [same|other|fuse] [files]
//
// Two settings: the new folder on the same file system as the old one, timed
// against `mv; sync` and `cp -a; sync; rm -rf`; and the new folder on another
// file system (a loop-mounted ext4 image, or tmpfs where that is refused; both
// need root), timed against `cp -a; sync; rm -rf`. The move flushes its copies
// to disk before it deletes anything, which is why the shell commands sync.
//
// `fuse`: the new folder on a USB stick's exFAT, an image mounted through
// exfat-fuse, timed against `cp -a; sync; rm -rf; sync` onto the same (and
// without the last sync, which flushes the old folder's file system, as the
// move does not); the same onto a network folder (sshfs to an sshd of the
// run's own on 127.0.0.1) and NTFS through FUSE, whose numbers are stable, so
// that what proving copies costs where numbers are not shows; and, for
// comparison in the same run, onto ext4 and tmpfs. Needs root. A scale of 0.1
// keeps the trees to some 130 MiB.
//
// Given `files`, one tree of that many small files in 50 module folders, and
// besides the move: the time until the confirmation box shows (answered No)
// against `du -s; find | wc -l`, the longest silence of the progress reports
// meanwhile, and the memory of both runs, each made in a child process.

#include "platform/PathConventions.h"
#include "platform/Services.h"
#include "platform/facts/PathText.h"
#include "platform/move/Notes.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"
#include "selector/Controls.h"
#include "selector/Selector.h"
#include "support/FuseVolume.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct TreeShape {
    const char *name;
    int folders;
    int filesPerFolder;
    std::uintmax_t minBytes;
    std::uintmax_t maxBytes;
};

std::uintmax_t makeTree(const fs::path &root, const TreeShape &shape, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::uintmax_t> size(shape.minBytes, shape.maxBytes);
    std::vector<char> block(std::size_t{1} << 20);
    for (char &c : block)
        c = static_cast<char>(random());
    std::uintmax_t total = 0;
    for (int f = 0; f < shape.folders; ++f) {
        const fs::path folder = root / ("module-" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < shape.filesPerFolder; ++i) {
            std::ofstream out(folder / ("part-" + std::to_string(i) + ".dat"), std::ios::binary);
            for (std::uintmax_t left = size(random); left > 0;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(left, block.size()));
                out.write(block.data(), static_cast<std::streamsize>(n));
                left -= n;
                total += n;
            }
        }
    }
    std::ofstream(root / "tlnotes.txt") << "notes\n";
    return total;
}

double seconds(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool run(const std::string &command)
{
    return std::system(command.c_str()) == 0;
}

void shell(const std::string &command)
{
    if (!run(command)) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string quoted(const fs::path &path)
{
    return "'" + path.string() + "'";
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// --- The program, driven like the window drives it ---------------------------

class BenchControls : public selector::Controls {
public:
    std::string text() const override { return text_; }
    void setText(const std::string &text) override { text_ = text; }
    std::string directoryPath() const override { return folder_; }
    void setDirectoryPath(const std::string &path) override { folder_ = path; }
    std::string drive() const override { return "/"; }
    void setDrive(const std::string &) override {}
    void setHint(const std::string &) override {}

private:
    std::string text_;
    std::string folder_;
};

// What one move's observer heard: when each phase began, and the longest
// silence until the confirmation box showed (from the observer's creation,
// through every report and the end of the description, to the box).
struct MoveTrace {
    std::string phases; // "plan 0.123, copy 1.234, ..."
    Clock::time_point last;
    Clock::duration longestGap{};
    std::optional<Clock::time_point> confirmShown;

    void heard(Clock::time_point now)
    {
        if (confirmShown)
            return;
        longestGap = std::max(longestGap, now - last);
        last = now;
    }
};

// When each phase of the move began, as the progress window would hear it.
class PhaseClock : public platform::progress::MoveObserver {
public:
    explicit PhaseClock(MoveTrace &trace) : trace_(trace) { trace_.last = Clock::now(); }

    bool progress(const platform::progress::MoveProgress &progress) override
    {
        const auto now = Clock::now();
        trace_.heard(now);
        if (phases_.empty() || phases_.back().first != progress.phase)
            phases_.emplace_back(progress.phase, now);
        return true;
    }
    void finished() override { trace_.heard(Clock::now()); }
    ~PhaseClock() override
    {
        static constexpr const char *kNames[] = {"plan", "copy", "flush", "delete", "rename"};
        const auto end = Clock::now();
        for (std::size_t i = 0; i < phases_.size(); ++i) {
            const auto until = i + 1 < phases_.size() ? phases_[i + 1].second : end;
            char text[64];
            std::snprintf(text, sizeof text, "%s%s %.3f", trace_.phases.empty() ? "" : ", ",
                          kNames[static_cast<int>(phases_[i].first)],
                          std::chrono::duration<double>(until - phases_[i].second).count());
            trace_.phases += text;
        }
    }
    PhaseClock(const PhaseClock &) = delete;
    PhaseClock &operator=(const PhaseClock &) = delete;

private:
    MoveTrace &trace_;
    std::vector<std::pair<platform::progress::MovePhase, Clock::time_point>> phases_;
};

// Every question answered Yes, but the confirmation as `confirm` says; files
// through the same calls as the program's.
class BenchServices : public platform::Services, public platform::MoveSupport {
public:
    BenchServices(std::string origin, platform::Answer confirm) : origin_(std::move(origin)), confirm_(confirm) {}

    std::string lastText;
    std::string lastTitle;
    std::string lastDetails;
    MoveTrace trace;

    platform::Answer messageBox(const std::string &text, platform::BoxStyle style, const std::string &title,
                                const std::string &details) override
    {
        lastText = text;
        lastTitle = title;
        lastDetails = details;
        if (title == "CONFIRM MOVE FILES") {
            const auto now = Clock::now();
            trace.heard(now);
            trace.confirmShown = now;
            return confirm_;
        }
        return style.buttons == platform::Buttons::YesNo ? platform::Answer::Yes : platform::Answer::Ok;
    }
    std::string readSetting(const platform::SettingKey &, const std::string &) override { return origin_; }
    void saveSetting(const platform::SettingKey &, const std::string &) override {}
    void copyFile(const std::string &source, const std::string &destination) override
    {
        platform::os::copyFile(source, destination);
    }
    void deleteFile(const std::string &path) override { platform::os::deleteFile(path); }
    void sendKeys(const std::string &) override {}
    void endProgram() override {}
    void showHelp(int) override {}
    std::unique_ptr<platform::progress::MoveObserver> watchMove() override
    {
        return std::make_unique<PhaseClock>(trace);
    }
    std::unique_ptr<platform::MoveLock> lockMove() override { return std::make_unique<platform::MoveLock>(); }
    std::vector<platform::os::GuardedFolder> programFolders() override { return {}; }

private:
    std::string origin_;
    platform::Answer confirm_;
};

// Resident memory of this process, in KiB.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// What a child tells its parent: first when it is idle, about to press
// Update; then once Update has returned.
struct Ready {
    long idleKiB;
};
struct Done {
    long afterKiB;
    double confirmSeconds; // from Update to the confirmation box
    double movedSeconds;   // from the confirmation's Yes to the end of Update
    double longestGapMs;
    char phases[256];
};

// Where several file systems are timed, a move that fails on one skips it.
struct MoveFailed {};
bool failedMoveSkipsVolume = false;

// One run of the program, made in a child process so that its memory is its own.
struct ProgramRun {
    double seconds = 0; // Update, as the parent saw it
    double confirmSeconds = 0;
    double movedSeconds = 0;
    double longestGapMs = 0;
    long idleKiB = 0;
    long peakKiB = 0;
    long afterKiB = 0;
    std::string phases;
};

bool readAll(int fd, void *data, std::size_t size)
{
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// `fd` carries the figures to the parent; `go`, from it, the start.
[[noreturn]] void childRun(int fd, int go, const fs::path &origin, const fs::path &destination,
                           platform::Answer confirm)
{
    const auto conventions = platform::makePosixConventions("/", {"/"});
    BenchControls controls;
    BenchServices services(origin.string() + "/", confirm);
    selector::Selector logic(controls, services, services, *conventions);
    logic.load();
    logic.activate();
    controls.setText(destination.string() + "/");
    const Ready ready{residentKiB()};
    char started = 0;
    if (write(fd, &ready, sizeof ready) != sizeof ready || !readAll(go, &started, 1))
        _exit(1);
    const auto start = Clock::now();
    logic.update();
    const auto end = Clock::now();
    Done done{residentKiB(), 0, 0, 0, {}};
    const bool moved = confirm == platform::Answer::Yes ? services.lastTitle == "Folder Copy"
                                                        : services.lastText.rfind("You must manually relocate", 0) == 0;
    if (!moved || !services.trace.confirmShown) {
        std::fprintf(stderr, "the move failed: %s\n%s\n%s\n", services.lastTitle.c_str(), services.lastText.c_str(),
                     services.lastDetails.c_str());
        _exit(1);
    }
    done.confirmSeconds = std::chrono::duration<double>(*services.trace.confirmShown - start).count();
    done.movedSeconds = std::chrono::duration<double>(end - *services.trace.confirmShown).count();
    done.longestGapMs = std::chrono::duration<double, std::milli>(services.trace.longestGap).count();
    std::snprintf(done.phases, sizeof done.phases, "%s", services.trace.phases.c_str());
    if (write(fd, &done, sizeof done) != sizeof done)
        _exit(1);
    _exit(0);
}

// Update with the new folder typed in, answered Yes twice (or the
// confirmation No: nothing moves), in a child process.
ProgramRun runProgram(const fs::path &origin, const fs::path &destination, platform::Answer confirm)
{
    // The parent starts its clock before the child starts Update: otherwise
    // a child that kept its core could be done before the parent woke.
    int pipeEnds[2];
    int goEnds[2];
    if (pipe(pipeEnds) != 0 || pipe(goEnds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        close(pipeEnds[0]);
        close(goEnds[1]);
        childRun(pipeEnds[1], goEnds[0], origin, destination, confirm);
    }
    close(pipeEnds[1]);
    close(goEnds[0]);
    ProgramRun result;
    Ready ready{};
    Done done{};
    const bool heardReady = readAll(pipeEnds[0], &ready, sizeof ready);
    const auto start = Clock::now();
    const char go = 1;
    const bool heardDone = heardReady && write(goEnds[1], &go, 1) == 1 && readAll(pipeEnds[0], &done, sizeof done);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(pipeEnds[0]);
    close(goEnds[1]);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!heardDone || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the program's run failed\n");
        if (failedMoveSkipsVolume)
            throw MoveFailed();
        std::exit(1);
    }
    result.confirmSeconds = done.confirmSeconds;
    result.movedSeconds = done.movedSeconds;
    result.longestGapMs = done.longestGapMs;
    result.idleKiB = ready.idleKiB;
    // The kernel's high-water mark is read from counters that lag a little.
    result.peakKiB = std::max({usage.ru_maxrss, ready.idleKiB, done.afterKiB});
    result.afterKiB = done.afterKiB;
    result.phases = done.phases;
    return result;
}

// --- Another file system --------------------------------------------------------

// Mounts a fresh file system of `bytes` on `where`: an ext4 image (kept beside
// `where`, with an inode for every 4 KiB, as many small files need) on a loop
// device, else tmpfs. Returns what was mounted, or nothing.
std::optional<std::string> mountOtherFileSystem(const fs::path &where, std::uintmax_t bytes)
{
    fs::create_directories(where);
    const fs::path image = where.parent_path() / "volume.img";
    const std::string size = std::to_string(bytes >> 20) + "M";
    if (run("truncate -s " + size + " " + quoted(image) + " && mkfs.ext4 -q -F -i 4096 " + quoted(image) +
            " && mount -o loop " + quoted(image) + " " + quoted(where) + " 2>/dev/null"))
        return "ext4 on a loop device";
    fs::remove(image);
    if (run("mount -t tmpfs -o size=" + size + " tmpfs " + quoted(where) + " 2>/dev/null"))
        return "tmpfs";
    return std::nullopt;
}

// The FUSE volume mounted now, if any: a run that fails ends by std::exit,
// and its daemon is given the chance to write out and let go of its loop
// device first, as a kill would not.
testing_support::FuseVolume *mountedNow = nullptr;

void unmountAtExit()
{
    if (mountedNow != nullptr)
        mountedNow->unmount();
}

// Takes one tree from `from` to `to`; returns how long that took.
using Mover = std::function<double(const fs::path &from, const fs::path &to)>;

struct Contender {
    const char *name;
    Mover move;
    std::vector<double> times;
};

// The program's last move.
ProgramRun lastMove;

// The move itself: from the confirmation's Yes to its end. Its details,
// before the question, are timed on their own against du and find.
double programMove(const fs::path &from, const fs::path &to)
{
    lastMove = runProgram(from, to, platform::Answer::Yes);
    return lastMove.movedSeconds;
}

double mib(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

const char *verdict(bool within)
{
    return within ? "within" : "OVER";
}

constexpr long kPeakAllowanceKiB = 25L * 1024;
constexpr long kAfterAllowanceKiB = 5L * 1024;

void printMemory(const ProgramRun &run)
{
    std::printf("memory idle %.1f MiB, peak %.1f MiB, after %.1f MiB [peak <= idle + 25 MiB: %s; after <= idle + 5 "
                "MiB: %s]",
                mib(run.idleKiB), mib(run.peakKiB), mib(run.afterKiB),
                verdict(run.peakKiB <= run.idleKiB + kPeakAllowanceKiB),
                verdict(run.afterKiB <= run.idleKiB + kAfterAllowanceKiB));
}

// Until the confirmation box shows, against the shell walking the same tree.
struct DetailsRound {
    ProgramRun program;
    double reference = 0;
};

void printDetails(const DetailsRound &round)
{
    const double ours = round.program.confirmSeconds;
    const double gap = round.program.longestGapMs;
    std::printf("details %.3f s, du+find %.3f s (ratio %.2f) [<= 1.0: %s], longest gap %.1f ms [<= 100 ms: %s]", ours,
                round.reference, ours / round.reference, verdict(ours <= round.reference), gap, verdict(gap <= 100.0));
}

// The median of each figure on its own.
ProgramRun medianRun(const std::vector<ProgramRun> &runs)
{
    const auto of = [&runs](auto figure) {
        std::vector<double> values;
        values.reserve(runs.size());
        for (const ProgramRun &run : runs)
            values.push_back(static_cast<double>(figure(run)));
        return median(values);
    };
    ProgramRun result;
    result.seconds = of([](const ProgramRun &run) { return run.seconds; });
    result.confirmSeconds = of([](const ProgramRun &run) { return run.confirmSeconds; });
    result.longestGapMs = of([](const ProgramRun &run) { return run.longestGapMs; });
    result.idleKiB = static_cast<long>(of([](const ProgramRun &run) { return run.idleKiB; }));
    result.peakKiB = static_cast<long>(of([](const ProgramRun &run) { return run.peakKiB; }));
    result.afterKiB = static_cast<long>(of([](const ProgramRun &run) { return run.afterKiB; }));
    return result;
}

DetailsRound details(const fs::path &from, const fs::path &to, bool referenceFirst)
{
    DetailsRound round;
    const auto reference = [&] {
        round.reference = seconds(
            [&] { shell("du -s " + quoted(from) + " >/dev/null; find " + quoted(from) + " | wc -l >/dev/null"); });
    };
    if (referenceFirst)
        reference();
    round.program = runProgram(from, to, platform::Answer::No);
    if (!referenceFirst)
        reference();
    return round;
}

void report(const TreeShape &shape, std::uintmax_t bytes, const std::vector<Contender> &contenders,
            const std::vector<DetailsRound> &detailRounds, const std::vector<ProgramRun> &moves)
{
    const double ours = median(contenders[0].times);
    std::printf("%-18s %8.1f MiB  move %.3f s", shape.name, static_cast<double>(bytes) / (1 << 20), ours);
    for (std::size_t i = 1; i < contenders.size(); ++i) {
        const double theirs = median(contenders[i].times);
        std::printf(", %s %.3f s (ratio %.2f)", contenders[i].name, theirs, ours / theirs);
        if (std::string(contenders[i].name) == "mv+sync")
            std::printf(" [2 x mv + 50 ms = %.3f s: %s]", 2 * theirs + 0.050, verdict(ours <= 2 * theirs + 0.050));
    }
    std::printf("\n");
    if (detailRounds.empty())
        return;
    std::vector<ProgramRun> detailRuns;
    std::vector<double> references;
    for (const DetailsRound &round : detailRounds) {
        detailRuns.push_back(round.program);
        references.push_back(round.reference);
    }
    const DetailsRound medians{medianRun(detailRuns), median(references)};
    std::printf("  median ");
    printDetails(medians);
    std::printf("\n  median details ");
    printMemory(medians.program);
    std::printf("\n  median move ");
    printMemory(medianRun(moves));
    std::printf("\n");
}

// Times every contender on its own copy of `shape`, `rounds` times, moving from
// `sources` into `destinations`. `detailed`: the program's tree is first
// described (the confirmation answered No) against du and find, and the
// memory of both runs printed.
void race(const TreeShape &shape, const fs::path &sources, const fs::path &destinations,
          std::vector<Contender> contenders, int rounds, bool detailed)
{
    std::uintmax_t bytes = 0;
    std::vector<DetailsRound> detailRounds;
    std::vector<ProgramRun> moves;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i)
            bytes = makeTree(sources / ("tree-" + std::to_string(i)), shape, 7);
        std::printf("  round %d:", round + 1);
        if (detailed) {
            shell("sync");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            detailRounds.push_back(details(sources / "tree-0", destinations / "new-0", round % 2 != 0));
            std::printf(" ");
            printDetails(detailRounds.back());
            std::printf("\n    details ");
            printMemory(detailRounds.back().program);
            std::printf("\n   ");
        }
        // Whoever runs first pays for the disk still settling after the trees
        // were written, so each round starts with another one.
        for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
            const std::size_t i = (static_cast<std::size_t>(round) + turn) % contenders.size();
            shell("sync");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const fs::path from = sources / ("tree-" + std::to_string(i));
            const fs::path to = destinations / ("new-" + std::to_string(i));
            contenders[i].times.push_back(contenders[i].move(from, to));
            std::printf(" %s %.3f s", contenders[i].name, contenders[i].times.back());
            if (i == 0) {
                std::printf(" (%s; Update with its details %.3f s)", lastMove.phases.c_str(), lastMove.seconds);
                moves.push_back(lastMove);
            }
        }
        if (detailed) {
            std::printf("\n    move ");
            printMemory(moves.back());
        }
        std::printf("\n");
        std::fflush(stdout);
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            fs::remove_all(sources / ("tree-" + std::to_string(i)));
            fs::remove_all(destinations / ("new-" + std::to_string(i)));
        }
    }
    report(shape, bytes, contenders, detailRounds, moves);
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path work =
        fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "path-selector-bench");
    double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    const std::string only = argc > 3 ? argv[3] : "";     // "same" or "other": one setting only
    const long files = argc > 4 ? std::atol(argv[4]) : 0; // many small files only, and their details and memory
    fs::remove_all(work);
    fs::create_directories(work);

    std::vector<TreeShape> shapes = {{"many small files", 200, 50, 1024, 64ULL * 1024},
                                     {"a few large files", 4, 1, 256ULL << 20, 256ULL << 20}};
    constexpr int kModuleFolders = 50;
    if (files > 0) {
        shapes = {{"many small files", kModuleFolders, static_cast<int>(std::max<long>(1, files / kModuleFolders)),
                   1024, 8ULL * 1024}};
        scale = 1.0;
    }
    // Each tree exists up to three times at once, and once more moved.
    const std::uintmax_t largest = 4ULL * (1ULL << 30) + (1ULL << 30);
    const std::uintmax_t available = fs::space(work).available;
    if (available < largest * 2)
        scale = std::min(scale, static_cast<double>(available) / static_cast<double>(largest * 2));
    std::uintmax_t largestTree = 0;
    for (TreeShape &shape : shapes) {
        shape.folders = std::max(1, static_cast<int>(shape.folders * (shape.filesPerFolder > 1 ? scale : 1.0)));
        if (shape.filesPerFolder == 1)
            shape.maxBytes = shape.minBytes = std::max<std::uintmax_t>(
                1 << 20, static_cast<std::uintmax_t>(static_cast<double>(shape.minBytes) * scale));
        largestTree = std::max(largestTree, static_cast<std::uintmax_t>(shape.folders) *
                                                static_cast<std::uintmax_t>(shape.filesPerFolder) * shape.maxBytes);
    }

    const auto mvSync = [](const fs::path &from, const fs::path &to) {
        return seconds([&] {
            shell("mkdir -p " + quoted(to) + " && mv " + quoted(from) + "/module-* " + quoted(to) + "/ && mv " +
                  quoted(from / "tlnotes.txt") + " " + quoted(to) + "/ && sync -f " + quoted(to));
        });
    };
    const auto cpSyncRm = [](const fs::path &from, const fs::path &to) {
        return seconds([&] {
            shell("mkdir -p " + quoted(to) + " && cp -a " + quoted(from) + "/module-* " + quoted(from / "tlnotes.txt") +
                  " " + quoted(to) + "/ && sync -f " + quoted(to) + " && rm -rf " + quoted(from) + "/module-* " +
                  quoted(from / "tlnotes.txt"));
        });
    };

    // A tree of 100,000 files takes long to make three times over.
    const int rounds = files >= 100000 ? 2 : 3;
    const bool detailed = files > 0;
    if (detailed)
        std::printf("%ld files in %d module folders, %d rounds\n",
                    static_cast<long>(shapes[0].folders) * shapes[0].filesPerFolder, shapes[0].folders, rounds);
    if (only == "fuse") {
        // What a user does by hand: copy, flush, delete, flush the deletes.
        const auto cpSyncRmSync = [](const fs::path &from, const fs::path &to) {
            return seconds([&] {
                shell("mkdir -p " + quoted(to) + " && cp -a " + quoted(from) + "/module-* " +
                      quoted(from / "tlnotes.txt") + " " + quoted(to) + "/ && sync -f " + quoted(to) + " && rm -rf " +
                      quoted(from) + "/module-* " + quoted(from / "tlnotes.txt") + " && sync -f " + quoted(from));
            });
        };
        // Every mount of this run goes with it, however it ends.
        if (const std::string refused = testing_support::privateMounts(); !refused.empty()) {
            std::printf("skipped: %s (needs root)\n", refused.c_str());
            return 0;
        }
        std::atexit(unmountAtExit);
        const std::uintmax_t bytes = largestTree * 3 + (256ULL << 20);
        using testing_support::FuseKind;
        const std::vector<std::pair<const char *, std::optional<FuseKind>>> volumes = {
            {"exFAT through FUSE (numbers not stable)", FuseKind::ExFat},
            {"sshfs on 127.0.0.1 (numbers not stable)", FuseKind::Sshfs},
            {"NTFS through FUSE (numbers stable)", FuseKind::Ntfs},
            {"ext4", std::nullopt},
            {"tmpfs", std::nullopt}};
        int made = 0;
        for (const auto &[label, kind] : volumes) {
            const fs::path place = work / ("volume-" + std::to_string(++made));
            std::unique_ptr<testing_support::FuseVolume> fuse;
            fs::path volume = place / "volume";
            fs::create_directories(volume);
            std::string refused;
            if (kind) {
                fuse = std::make_unique<testing_support::FuseVolume>(*kind, place, bytes >> 20);
                refused = fuse->refused();
                mountedNow = fuse.get();
            } else if (std::string(label) == "ext4") {
                if (!run("truncate -s " + std::to_string(bytes >> 20) + "M " + quoted(place / "ext4.img") +
                         " && mkfs.ext4 -q -F -i 4096 " + quoted(place / "ext4.img") + " && mount -o loop " +
                         quoted(place / "ext4.img") + " " + quoted(volume) + " 2>/dev/null"))
                    refused = "no loop device";
            } else if (!run("mount -t tmpfs -o size=" + std::to_string(bytes >> 20) + "M tmpfs " + quoted(volume))) {
                refused = "tmpfs refused";
            }
            if (!refused.empty()) {
                std::printf("%s: skipped, %s\n", label, refused.c_str());
                continue;
            }
            std::printf("New folder on %s:\n", label);
            std::fflush(stdout);
            failedMoveSkipsVolume = true;
            try {
                for (const TreeShape &shape : shapes)
                    race(shape, work, volume,
                         {{"move", programMove, {}},
                          {"cp+sync+rm+sync", cpSyncRmSync, {}},
                          {"cp+sync+rm", cpSyncRm, {}}},
                         rounds, false);
            } catch (const MoveFailed &) {
                std::printf("\n  the move failed here (see above): no figures for %s\n", label);
            }
            failedMoveSkipsVolume = false;
            for (const auto &entry : fs::directory_iterator(work))
                if (entry.path().filename().string().rfind("tree-", 0) == 0)
                    fs::remove_all(entry.path());
            mountedNow = nullptr;
            if (fuse)
                fuse->unmount();
            else
                run("umount " + quoted(volume));
        }
        fs::remove_all(work);
        return 0;
    }
    if (only != "other") {
        std::printf("Same file system (%s):\n", work.string().c_str());
        for (const TreeShape &shape : shapes)
            race(shape, work, work, {{"move", programMove, {}}, {"mv+sync", mvSync, {}}, {"cp+sync+rm", cpSyncRm, {}}},
                 rounds, detailed);
    }
    if (only == "same") {
        fs::remove_all(work);
        return 0;
    }

    const fs::path volume = work / "volume";
    const std::optional<std::string> mounted = mountOtherFileSystem(volume, largestTree * 3 + (256ULL << 20));
    if (!mounted) {
        std::printf("Another file system: skipped, no loop device or tmpfs could be mounted (needs root)\n");
    } else {
        std::printf("Another file system (%s):\n", mounted->c_str());
        for (const TreeShape &shape : shapes)
            race(shape, work, volume, {{"move", programMove, {}}, {"cp+sync+rm", cpSyncRm, {}}}, rounds, detailed);
        run("umount " + quoted(volume));
    }
    fs::remove_all(work);
    return 0;
}
