// Times the module move (folder copy, then folder delete) against `cp -a`
// followed by `rm -rf` on identical trees, in the same run, and prints the
// times and their ratio. Usage: move_benchmark [work folder] [scale]
//
// The move flushes its copies to disk before it deletes anything, which plain
// `cp -a` does not; a second reference, `cp -a; sync -f; rm -rf`, is timed too.

#include "platform/FileSystemObject.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

void shell(const std::string &command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string quoted(const fs::path &path) { return "'" + path.string() + "'"; }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "path-selector-bench";
    double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    fs::remove_all(work);
    fs::create_directories(work);

    std::vector<TreeShape> shapes = {{"many small files", 200, 50, 1024, 64ULL * 1024},
                                     {"a few large files", 4, 1, 256ULL << 20, 256ULL << 20}};
    // Each tree exists up to four times at once (two sources, two copies).
    const std::uintmax_t largest = 4ULL * (1ULL << 30) + (1ULL << 30);
    const std::uintmax_t available = fs::space(work).available;
    if (available < largest * 2)
        scale = std::min(scale, static_cast<double>(available) / static_cast<double>(largest * 2));
    for (TreeShape &shape : shapes) {
        shape.folders = std::max(1, static_cast<int>(shape.folders * (shape.filesPerFolder > 1 ? scale : 1.0)));
        if (shape.filesPerFolder == 1)
            shape.maxBytes = shape.minBytes = std::max<std::uintmax_t>(
                1 << 20, static_cast<std::uintmax_t>(static_cast<double>(shape.minBytes) * scale));
    }

    constexpr int kRounds = 3;
    std::printf("%-18s %10s %12s %12s %14s %8s %10s\n", "tree", "MiB", "move s", "cp+rm s", "cp+sync+rm s",
                "ratio", "ratio sync");
    for (const TreeShape &shape : shapes) {
        std::vector<double> ours;
        std::vector<double> plain;
        std::vector<double> synced;
        std::uintmax_t bytes = 0;
        for (int round = 0; round < kRounds; ++round) {
            const fs::path a = work / "a";
            const fs::path b = work / "b";
            const fs::path c = work / "c";
            bytes = makeTree(a, shape, 7);
            makeTree(b, shape, 7);
            makeTree(c, shape, 7);

            double copy = 0;
            double remove = 0;
            const std::function<void()> contenders[] = {
                [&] {
                    plain.push_back(seconds([&] {
                        shell("mkdir -p " + quoted(work / "b-new") + " && cp -a " + quoted(b) + "/module-* " +
                              quoted(work / "b-new") + "/ && rm -rf " + quoted(b) + "/module-*");
                    }));
                },
                [&] {
                    synced.push_back(seconds([&] {
                        shell("mkdir -p " + quoted(work / "c-new") + " && cp -a " + quoted(c) + "/module-* " +
                              quoted(work / "c-new") + "/ && sync -f " + quoted(work / "c-new") + " && rm -rf " +
                              quoted(c) + "/module-*");
                    }));
                },
                [&] {
                    platform::FileSystemObject folders;
                    copy = seconds(
                        [&] { folders.CopyFolder((a / "*.*").string(), (work / "a-new").string(), true); });
                    remove = seconds([&] {
                        // As the move does: every refusal is known before the notes file goes.
                        folders.CheckDelete((a / "*.*").string(), false);
                        folders.DeleteFolder((a / "*.*").string(), false);
                    });
                    ours.push_back(copy + remove);
                },
            };
            // Whoever runs first pays for the disk still settling after the
            // trees were written, so each round starts with another one.
            for (int turn = 0; turn < 3; ++turn) {
                shell("sync");
                std::this_thread::sleep_for(std::chrono::seconds(1));
                contenders[(round + turn) % 3]();
            }
            std::printf("  round %d: move %.3f s (copy %.3f, delete %.3f), cp+rm %.3f s, cp+sync+rm %.3f s\n",
                        round + 1, copy + remove, copy, remove, plain.back(), synced.back());
            fs::remove_all(work / "a");
            fs::remove_all(work / "b");
            fs::remove_all(work / "c");
            fs::remove_all(work / "a-new");
            fs::remove_all(work / "b-new");
            fs::remove_all(work / "c-new");
        }
        const double move = median(ours);
        const double reference = median(plain);
        const double referenceSynced = median(synced);
        std::printf("%-18s %10.1f %12.3f %12.3f %14.3f %8.2f %10.2f\n", shape.name,
                    static_cast<double>(bytes) / (1 << 20), move, reference, referenceSynced, move / reference,
                    move / referenceSynced);
    }
    fs::remove_all(work);
    return 0;
}
