// Times the module move as the program does it, against the shell commands a
// person would use, on identical trees in the same run, and prints the times
// and their ratios.
//
//   move_benchmark [work folder] [scale]
//
// Two placements of the new folder:
// - the same file system as the old one: against `mv` of the same folders
//   followed by `sync -f`, and against `cp -a; sync -f; rm -rf`;
// - another file system (a loop-mounted ext4 image in a private mount
//   namespace, else a tmpfs; skipped with a message where neither can be
//   mounted): against `cp -a; sync -f; rm -rf`.
// The move flushes its copies to disk before it deletes anything, which is why
// every reference syncs too.

#include "platform/FileSystemObject.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

bool shell(const std::string &command, bool mustWork = true)
{
    if (std::system(command.c_str()) == 0)
        return true;
    if (mustWork) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return false;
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

// The move as the program makes it: the folders, then the notes file, then
// the old folders deleted.
void programMove(const fs::path &origin, const fs::path &destination)
{
    platform::FileSystemObject folders;
    folders.CopyFolder((origin / "*.*").string(), destination.string(), true);
    fs::copy_file(origin / "tlnotes.txt", destination / "tlnotes.txt", fs::copy_options::overwrite_existing);
    fs::remove(origin / "tlnotes.txt");
    folders.DeleteFolder((origin / "*.*").string(), false);
}

struct Contender {
    const char *name;
    std::function<void(const fs::path &origin, const fs::path &destination)> move;
};

const Contender kProgram{"move", programMove};
const Contender kMv{"mv+sync", [](const fs::path &origin, const fs::path &destination) {
                        shell("mkdir -p " + quoted(destination) + " && mv " + quoted(origin) + "/module-* " +
                              quoted(origin) + "/tlnotes.txt " + quoted(destination) + "/ && sync -f " +
                              quoted(destination));
                    }};
const Contender kCopyRemove{"cp+sync+rm", [](const fs::path &origin, const fs::path &destination) {
                                shell("mkdir -p " + quoted(destination) + " && cp -a " + quoted(origin) + "/module-* " +
                                      quoted(origin) + "/tlnotes.txt " + quoted(destination) + "/ && sync -f " +
                                      quoted(destination) + " && rm -rf " + quoted(origin) + "/module-* " +
                                      quoted(origin) + "/tlnotes.txt");
                            }};

// Runs every contender `rounds` times on fresh trees; returns the median times
// in the contenders' order. Each round starts with another contender, as
// whoever goes first pays for the disk still settling after the trees were
// written.
std::vector<double> race(const std::vector<Contender> &contenders, const TreeShape &shape, const fs::path &sources,
                         const fs::path &targets, int rounds)
{
    std::vector<std::vector<double>> times(contenders.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i)
            makeTree(sources / std::to_string(i), shape, 7);
        std::printf("  round %d:", round + 1);
        for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
            const std::size_t i = (static_cast<std::size_t>(round) + turn) % contenders.size();
            shell("sync");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            times[i].push_back(seconds(
                [&] { contenders[i].move(sources / std::to_string(i), targets / ("new-" + std::to_string(i))); }));
        }
        for (std::size_t i = 0; i < contenders.size(); ++i)
            std::printf(" %s %.3f s%s", contenders[i].name, times[i].back(), i + 1 < contenders.size() ? "," : "\n");
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            fs::remove_all(sources / std::to_string(i));
            fs::remove_all(targets / ("new-" + std::to_string(i)));
        }
    }
    std::vector<double> medians;
    medians.reserve(times.size());
    for (const auto &t : times)
        medians.push_back(median(t));
    return medians;
}

// Mounts another file system at `at`, private to this process: an ext4 image
// when loop devices work, else a tmpfs. Returns what was mounted.
std::optional<std::string> mountOtherVolume(const fs::path &at, const fs::path &image, std::uintmax_t bytes)
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 || !shell("mount --make-rprivate /", false))
        return std::nullopt;
    fs::create_directories(at);
    const std::string size = std::to_string(bytes / (1 << 20) + 128) + "M";
    if (shell("truncate -s " + size + " " + quoted(image) + " && mkfs.ext4 -q -F " + quoted(image) +
                  " && mount -o loop " + quoted(image) + " " + quoted(at),
              false))
        return "ext4 image";
    if (shell("mount -t tmpfs -o size=" + size + " tmpfs " + quoted(at), false))
        return "tmpfs";
    return std::nullopt;
}

void printRow(const char *tree, const char *placement, std::uintmax_t bytes, const std::vector<Contender> &contenders,
              const std::vector<double> &medians)
{
    std::printf("%-18s %-18s %8.1f MiB  move %.3f s", tree, placement, static_cast<double>(bytes) / (1 << 20),
                medians[0]);
    for (std::size_t i = 1; i < contenders.size(); ++i)
        std::printf("  %s %.3f s (ratio %.2f)", contenders[i].name, medians[i], medians[0] / medians[i]);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "path-selector-bench";
    double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    fs::remove_all(work);
    fs::create_directories(work);

    std::vector<TreeShape> shapes = {{"many small files", 200, 50, 1024, 64ULL * 1024},
                                     {"a few large files", 4, 1, 256ULL << 20, 256ULL << 20}};
    // A tree exists up to three times at once per placement.
    const std::uintmax_t largest = 1ULL << 30;
    const std::uintmax_t available = fs::space(work).available;
    if (available < largest * 8)
        scale = std::min(scale, static_cast<double>(available) / static_cast<double>(largest * 8));
    std::uintmax_t biggest = 0;
    for (TreeShape &shape : shapes) {
        shape.folders = std::max(1, static_cast<int>(shape.folders * (shape.filesPerFolder > 1 ? scale : 1.0)));
        if (shape.filesPerFolder == 1)
            shape.maxBytes = shape.minBytes = std::max<std::uintmax_t>(
                1 << 20, static_cast<std::uintmax_t>(static_cast<double>(shape.minBytes) * scale));
        biggest = std::max(biggest, shape.maxBytes * static_cast<std::uintmax_t>(shape.folders * shape.filesPerFolder));
    }

    constexpr int kRounds = 3;
    const fs::path other = work / "other-volume";
    const std::optional<std::string> otherKind = mountOtherVolume(other, work / "other-volume.img", biggest * 3);
    if (!otherKind)
        std::printf("another file system could not be mounted here (needs root and mount); that case is skipped\n");

    std::printf("ratio = move time / reference time (below 1: the move is faster)\n");
    for (const TreeShape &shape : shapes) {
        const std::uintmax_t bytes = makeTree(work / "size-probe", shape, 7);
        fs::remove_all(work / "size-probe");

        std::printf("%s, same file system:\n", shape.name);
        const std::vector<Contender> same{kProgram, kMv, kCopyRemove};
        const std::vector<double> sameTimes = race(same, shape, work / "old", work / "new", kRounds);
        printRow(shape.name, "same file system", bytes, same, sameTimes);

        if (otherKind) {
            std::printf("%s, to another file system (%s):\n", shape.name, otherKind->c_str());
            const std::vector<Contender> across{kProgram, kCopyRemove};
            const std::vector<double> acrossTimes = race(across, shape, work / "old", other, kRounds);
            printRow(shape.name, "other file system", bytes, across, acrossTimes);
        }
    }
    if (otherKind)
        shell("umount " + quoted(other), false);
    fs::remove_all(work);
    return 0;
}
