// Start-up cost: over several launches, the time from process start until the
// window is shown and its start-up steps have run, and the peak memory, for
// the program (startup_probe) and for a minimal Qt Widgets program. Prints both
// and their ratios. Then the time from a click on Close until the program's
// process has ended. Then the folder list on a folder of 10,000 subfolders,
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
#include <cerrno>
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

// The program clicks Close once started (startup_probe --close) and says when;
// the time from then until its process has ended.
double closeToEnd(const std::string &probe)
{
    int channel[2];
    if (::pipe(channel) != 0)
        std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(channel[1], STDOUT_FILENO);
        ::close(channel[0]);
        ::close(channel[1]);
        ::execl(probe.c_str(), probe.c_str(), "--close", static_cast<char *>(nullptr));
        std::_Exit(127);
    }
    ::close(channel[1]);
    std::string said;
    char buffer[64];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            said.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto ended = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || said.empty()) {
        std::fprintf(stderr, "%s --close failed (status %d)\n", probe.c_str(), status);
        std::exit(1);
    }
    const Clock::time_point clicked{std::chrono::nanoseconds(std::stoll(said))};
    return std::chrono::duration<double>(ended - clicked).count();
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

    std::vector<double> closings;
    closings.reserve(static_cast<std::size_t>(launches));
    for (int i = 0; i < launches; ++i)
        closings.push_back(closeToEnd(probe));
    std::printf("from a click on Close to the end of the process over %d launches\n", launches);
    std::printf("  median %.1f ms, longest %.1f ms\n", median(closings) * 1000,
                *std::max_element(closings.begin(), closings.end()) * 1000);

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
