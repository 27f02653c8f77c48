// Start-up cost: over several launches, the time from process start until the
// window is shown and its start-up steps have run, and the peak memory, for
// the program (startup_probe) and for a minimal Qt Widgets program. Prints both
// and their ratios. Then the folder list on a folder of 10,000 subfolders,
// against `find -maxdepth 1 -type d` on the same folder.
//
// Usage: startup_benchmark [launches]   (under a display, e.g. xvfb-run -a)

#include "platform/PathConventions.h"
#include "ui/DirectoryList.h"

#include <QApplication>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Launch {
    double seconds;
    long peakKiB;
};

Launch launch(const std::string &program)
{
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", program.c_str(), status);
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

template <class T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char *argv[])
{
    const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    const std::string probe = (here / "startup_probe").string();
    const std::string minimal = (here / "minimal_window").string();

    // A home of its own, whose stored module folder exists.
    const fs::path home = fs::temp_directory_path() / ("path-selector-startup-" + std::to_string(::getpid()));
    fs::create_directories(home / "Modules" / "Bibles");
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "Corvantheline.ini")
        << "[Module_Path]\nModulePAth=" << (home / "Modules").string() << "/\n";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    fs::permissions(home, fs::perms::owner_all);

    struct Contender {
        const char *name;
        std::string program;
        std::vector<double> times;
        std::vector<long> peaks;
    };
    std::vector<Contender> contenders = {{"path-selector", probe, {}, {}},
                                         {"minimal Qt window", minimal, {}, {}},
                                         {"window + message box", (here / "minimal_notice").string(), {}, {}}};
    for (const Contender &c : contenders)
        launch(c.program); // warm the caches
    for (int i = 0; i < launches; ++i) {
        // Each launch round starts with another program.
        for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
            Contender &c = contenders[(static_cast<std::size_t>(i) + turn) % contenders.size()];
            const Launch l = launch(c.program);
            c.times.push_back(l.seconds);
            c.peaks.push_back(l.peakKiB);
        }
    }
    std::printf("start-up over %d launches (medians)\n", launches);
    std::printf("  %-22s %10s %12s %14s %14s\n", "", "time ms", "peak KiB", "time ratio", "memory ratio");
    const double ourTime = median(contenders[0].times);
    const long ourPeak = median(contenders[0].peaks);
    for (const Contender &c : contenders) {
        const double time = median(c.times);
        const long peak = median(c.peaks);
        std::printf("  %-22s %10.1f %12ld %14.2f %14.2f\n", c.name, time * 1000, peak, ourTime / time,
                    static_cast<double>(ourPeak) / static_cast<double>(peak));
    }

    // The folder list on 10,000 subfolders.
    const fs::path many = home / "many";
    for (int i = 0; i < 10000; ++i)
        fs::create_directories(many / ("Folder " + std::to_string(i)));
    QApplication application(argc, argv);
    const auto conventions = platform::makeNativeConventions({});
    std::vector<double> listTimes;
    std::vector<double> findTimes;
    const std::string find = "find '" + many.string() + "' -maxdepth 1 -type d > /dev/null";
    for (int i = 0; i < 5; ++i) {
        ui::DirectoryList list(*conventions);
        list.resize(281, 216);
        listTimes.push_back(seconds([&] { list.setPath(many.string()); }));
        findTimes.push_back(seconds([&] {
            if (std::system(find.c_str()) != 0)
                std::exit(1);
        }));
    }
    const double listTime = median(listTimes);
    const double findTime = median(findTimes);
    std::printf("folder of 10,000 subfolders (medians of 5)\n");
    std::printf("  folder list %.1f ms, find %.1f ms, ratio %.2f\n", listTime * 1000, findTime * 1000,
                listTime / findTime);
    fs::remove_all(home);
    return 0;
}
