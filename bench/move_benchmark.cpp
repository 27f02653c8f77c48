// Times the program's module move (Update answered Yes twice, so exactly what
// the window does) against the shell on identical trees, in the same run, and
// prints the times and their ratios.
// Usage: move_benchmark [work folder] [scale] [same|other]
//
// Two settings: the new folder on the same file system as the old one, timed
// against `mv; sync` and `cp -a; sync; rm -rf`; and the new folder on another
// file system (a loop-mounted ext4 image, or tmpfs where that is refused; both
// need root), timed against `cp -a; sync; rm -rf`. The move flushes its copies
// to disk before it deletes anything, which is why the shell commands sync.

#include "platform/PathConventions.h"
#include "platform/Services.h"
#include "platform/facts/PathText.h"
#include "platform/facts/Sizes.h"
#include "platform/move/Notes.h"
#include "platform/os/Look.h"
#include "platform/os/Volumes.h"
#include "platform/os/Writing.h"
#include "selector/Controls.h"
#include "selector/Selector.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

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

// When each phase of the move began, as the progress window would hear it.
class PhaseClock : public platform::CopyObserver {
public:
    explicit PhaseClock(std::string &report) : report_(report) {}

    bool progress(const platform::CopyProgress &progress) override
    {
        if (phases_.empty() || phases_.back().first != progress.phase)
            phases_.emplace_back(progress.phase, Clock::now());
        return true;
    }
    ~PhaseClock() override
    {
        static constexpr const char *kNames[] = {"plan", "copy", "flush", "delete", "rename"};
        const auto end = Clock::now();
        for (std::size_t i = 0; i < phases_.size(); ++i) {
            const auto until = i + 1 < phases_.size() ? phases_[i + 1].second : end;
            char text[64];
            std::snprintf(text, sizeof text, "%s%s %.3f", report_.empty() ? "" : ", ",
                          kNames[static_cast<int>(phases_[i].first)],
                          std::chrono::duration<double>(until - phases_[i].second).count());
            report_ += text;
        }
    }
    PhaseClock(const PhaseClock &) = delete;
    PhaseClock &operator=(const PhaseClock &) = delete;

private:
    std::string &report_;
    std::vector<std::pair<platform::MovePhase, Clock::time_point>> phases_;
};

// Every question answered Yes; files through the same calls as the program's.
class BenchServices : public platform::Services, public platform::MoveSupport {
public:
    explicit BenchServices(std::string origin) : origin_(std::move(origin)) {}

    std::string lastTitle;
    std::string lastDetails;
    std::string phases;

    platform::Answer messageBox(const std::string &, platform::BoxStyle style, const std::string &title,
                                const std::string &details) override
    {
        lastTitle = title;
        lastDetails = details;
        return style.buttons == platform::Buttons::YesNo ? platform::Answer::Yes : platform::Answer::Ok;
    }
    std::string readSetting(const platform::SettingKey &, const std::string &) override { return origin_; }
    void saveSetting(const platform::SettingKey &, const std::string &) override {}
    void copyFile(const std::string &source, const std::string &destination) override
    {
        platform::files::copyFile(source, destination);
    }
    void deleteFile(const std::string &path) override { platform::files::deleteFile(path); }
    std::string formatSize(std::uintmax_t bytes) override { return platform::plainSize(bytes); }
    void sendKeys(const std::string &) override {}
    void endProgram() override {}
    void showHelp(int) override {}
    std::unique_ptr<platform::CopyObserver> watchMove() override { return std::make_unique<PhaseClock>(phases); }
    std::unique_ptr<platform::MoveLock> lockMove() override { return std::make_unique<platform::MoveLock>(); }

private:
    std::string origin_;
};

// Update with the new folder typed in, answered Yes twice. The phases of
// the last move, as "copy 1.234, flush ...".
std::string lastPhases;

void programMove(const fs::path &origin, const fs::path &destination)
{
    const auto conventions = platform::makePosixConventions("/", {"/"});
    BenchControls controls;
    BenchServices services(origin.string() + "/");
    selector::Selector logic(controls, services, services, *conventions);
    logic.load();
    logic.activate();
    controls.setText(destination.string() + "/");
    logic.update();
    if (services.lastTitle != "Folder Copy") {
        std::fprintf(stderr, "the move failed: %s\n%s\n", services.lastTitle.c_str(), services.lastDetails.c_str());
        std::exit(1);
    }
    lastPhases = services.phases;
}

// --- Another file system --------------------------------------------------------

// Mounts a fresh file system of `bytes` on `where`: an ext4 image (kept beside
// `where`) on a loop device, else tmpfs. Returns what was mounted, or nothing.
std::optional<std::string> mountOtherFileSystem(const fs::path &where, std::uintmax_t bytes)
{
    fs::create_directories(where);
    const fs::path image = where.parent_path() / "volume.img";
    const std::string size = std::to_string(bytes >> 20) + "M";
    if (run("truncate -s " + size + " " + quoted(image) + " && mkfs.ext4 -q -F " + quoted(image) +
            " && mount -o loop " + quoted(image) + " " + quoted(where) + " 2>/dev/null"))
        return "ext4 on a loop device";
    fs::remove(image);
    if (run("mount -t tmpfs -o size=" + size + " tmpfs " + quoted(where) + " 2>/dev/null"))
        return "tmpfs";
    return std::nullopt;
}

struct Contender {
    const char *name;
    std::function<void(const fs::path &from, const fs::path &to)> move;
    std::vector<double> times;
};

void report(const TreeShape &shape, std::uintmax_t bytes, const std::vector<Contender> &contenders)
{
    const double ours = median(contenders[0].times);
    std::printf("%-18s %8.1f MiB  move %.3f s", shape.name, static_cast<double>(bytes) / (1 << 20), ours);
    for (std::size_t i = 1; i < contenders.size(); ++i) {
        const double theirs = median(contenders[i].times);
        std::printf(", %s %.3f s (ratio %.2f)", contenders[i].name, theirs, ours / theirs);
        if (std::string(contenders[i].name) == "mv+sync")
            std::printf(" [2 x mv + 20 ms = %.3f s: %s]", 2 * theirs + 0.020,
                        ours <= 2 * theirs + 0.020 ? "within" : "OVER");
    }
    std::printf("\n");
}

// Times every contender on its own copy of `shape`, `rounds` times, moving from
// `sources` into `destinations`.
void race(const TreeShape &shape, const fs::path &sources, const fs::path &destinations,
          std::vector<Contender> contenders, int rounds)
{
    std::uintmax_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i)
            bytes = makeTree(sources / ("tree-" + std::to_string(i)), shape, 7);
        std::printf("  round %d:", round + 1);
        // Whoever runs first pays for the disk still settling after the trees
        // were written, so each round starts with another one.
        for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
            const std::size_t i = (static_cast<std::size_t>(round) + turn) % contenders.size();
            shell("sync");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const fs::path from = sources / ("tree-" + std::to_string(i));
            const fs::path to = destinations / ("new-" + std::to_string(i));
            contenders[i].times.push_back(seconds([&] { contenders[i].move(from, to); }));
            std::printf(" %s %.3f s", contenders[i].name, contenders[i].times.back());
            if (i == 0)
                std::printf(" (%s)", lastPhases.c_str());
        }
        std::printf("\n");
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            fs::remove_all(sources / ("tree-" + std::to_string(i)));
            fs::remove_all(destinations / ("new-" + std::to_string(i)));
        }
    }
    report(shape, bytes, contenders);
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path work =
        fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "path-selector-bench");
    double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    const std::string only = argc > 3 ? argv[3] : ""; // "same" or "other": one setting only
    fs::remove_all(work);
    fs::create_directories(work);

    std::vector<TreeShape> shapes = {{"many small files", 200, 50, 1024, 64ULL * 1024},
                                     {"a few large files", 4, 1, 256ULL << 20, 256ULL << 20}};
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
        shell("mkdir -p " + quoted(to) + " && mv " + quoted(from) + "/module-* " + quoted(to) + "/ && mv " +
              quoted(from / "tlnotes.txt") + " " + quoted(to) + "/ && sync -f " + quoted(to));
    };
    const auto cpSyncRm = [](const fs::path &from, const fs::path &to) {
        shell("mkdir -p " + quoted(to) + " && cp -a " + quoted(from) + "/module-* " + quoted(from / "tlnotes.txt") +
              " " + quoted(to) + "/ && sync -f " + quoted(to) + " && rm -rf " + quoted(from) + "/module-* " +
              quoted(from / "tlnotes.txt"));
    };

    constexpr int kRounds = 3;
    if (only != "other") {
        std::printf("Same file system (%s):\n", work.string().c_str());
        for (const TreeShape &shape : shapes)
            race(shape, work, work, {{"move", programMove, {}}, {"mv+sync", mvSync, {}}, {"cp+sync+rm", cpSyncRm, {}}},
                 kRounds);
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
            race(shape, work, volume, {{"move", programMove, {}}, {"cp+sync+rm", cpSyncRm, {}}}, kRounds);
        run("umount " + quoted(volume));
    }
    fs::remove_all(work);
    return 0;
}
