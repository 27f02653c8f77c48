// Times the confirmation of a move whose modules have non-ASCII (Cyrillic)
// names: from Update to the confirmation box (answered No, so nothing moves),
// against `du -s` + `find | wc -l` on the same tree, in the same run, and
// prints the times and their ratios. The program is driven as the window
// drives it; the time includes the check for names a case-blind new folder
// would merge, which asks the new folder's file system.
// Usage: case_benchmark [work folder] [names...]   (default: 10000 2000)
//
// Three new folders: beside the old one (a rename, which plans only the
// module folders); on a tmpfs (a copy, which plans every name, on a file
// system that tells case apart); and on NTFS through lowntfs-3g with
// ignore_case (a copy onto a case-blind file system). The mounts need root
// and are made in a mount namespace of this process's own; a setting that
// cannot be mounted is said so and skipped.

#include "platform/PathConventions.h"
#include "platform/Services.h"
#include "platform/progress/Progress.h"
#include "selector/Controls.h"
#include "selector/Selector.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool run(const std::string &command)
{
    return std::system(command.c_str()) == 0; // NOLINT(cert-env33-c)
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

class Controls : public selector::Controls {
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

// Every question answered Yes but the confirmation, answered No when it shows.
class Services : public platform::Services, public platform::MoveSupport {
public:
    explicit Services(std::string origin) : origin_(std::move(origin)) {}

    std::optional<Clock::time_point> confirmShown;
    std::string lastTitle;
    std::string lastDetails;

    platform::Answer messageBox(const std::string &, platform::BoxStyle style, const std::string &title,
                                const std::string &details) override
    {
        lastTitle = title;
        lastDetails = details;
        if (title == "CONFIRM MOVE FILES") {
            confirmShown = Clock::now();
            return platform::Answer::No;
        }
        return style.buttons == platform::Buttons::YesNo ? platform::Answer::Yes : platform::Answer::Ok;
    }
    std::string readSetting(const platform::SettingKey &, const std::string &) override { return origin_; }
    void saveSetting(const platform::SettingKey &, const std::string &) override {}
    void copyFile(const std::string &, const std::string &) override {}
    void deleteFile(const std::string &) override {}
    void sendKeys(const std::string &) override {}
    void endProgram() override {}
    void showHelp(int) override {}
    std::unique_ptr<platform::progress::MoveObserver> watchMove() override
    {
        return std::make_unique<platform::progress::SilentObserver>();
    }
    std::unique_ptr<platform::MoveLock> lockMove() override { return std::make_unique<platform::MoveLock>(); }
    std::vector<platform::os::GuardedFolder> programFolders() override { return {}; }

private:
    std::string origin_;
};

// From Update to the confirmation box; exits when the box never showed.
double untilConfirmation(const fs::path &origin, const fs::path &destination)
{
    const auto conventions = platform::makePosixConventions("/", {"/"});
    Controls controls;
    Services services(origin.string() + "/");
    selector::Selector logic(controls, services, services, *conventions);
    logic.load();
    logic.activate();
    controls.setText(destination.string() + "/");
    const auto start = Clock::now();
    logic.update();
    if (!services.confirmShown) {
        std::fprintf(stderr, "no confirmation: %s\n%s\n", services.lastTitle.c_str(), services.lastDetails.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(*services.confirmShown - start).count();
}

// `count` files named by four Cyrillic letters in 10 module folders, and the notes.
void makeTree(const fs::path &origin, int count)
{
    constexpr int kFolders = 10;
    for (int i = 0; i < count; ++i) {
        const fs::path folder = origin / ("module-" + std::to_string(i % kFolders));
        if (i < kFolders)
            fs::create_directories(folder);
        std::string name;
        for (int at = i / kFolders, letters = 0; letters < 4; ++letters, at /= 32) {
            const auto letter = static_cast<unsigned>(0x0430 + at % 32); // а..я
            name += static_cast<char>(0xD0U | (letter >> 6U));
            name += static_cast<char>(0x80U | (letter & 0x3FU));
        }
        std::ofstream(folder / (name + ".txt")) << name << " in module " << i % kFolders << "\n";
    }
    std::ofstream(origin / "tlnotes.txt") << "notes\n";
}

struct Setting {
    const char *name;
    fs::path newFolder;
};

void measure(const fs::path &origin, int count, const Setting &setting)
{
    constexpr int kRounds = 5;
    std::vector<double> ours;
    std::vector<double> theirs;
    const std::string reference =
        "du -s " + quoted(origin) + " >/dev/null; find " + quoted(origin) + " | wc -l >/dev/null";
    untilConfirmation(origin, setting.newFolder); // both read a warm cache
    for (int round = 0; round < kRounds; ++round) {
        const auto shell = [&] { theirs.push_back(seconds([&] { run(reference); })); };
        if (round % 2 != 0)
            shell();
        ours.push_back(untilConfirmation(origin, setting.newFolder));
        if (round % 2 == 0)
            shell();
    }
    const double program = median(ours);
    const double shell = median(theirs);
    std::printf("%6d names, %-42s to the confirmation %.3f s, du+find %.3f s: ratio %.2f [<= 1.5: %s] "
                "[<= du+find + 0.5 s: %s]\n",
                count, setting.name, program, shell, program / shell, program <= 1.5 * shell ? "yes" : "NO",
                program <= shell + 0.5 ? "yes" : "NO");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path work = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "case-bench");
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {10000, 2000};
    fs::remove_all(work);
    fs::create_directories(work);

    std::vector<Setting> settings = {{"beside the old folder (a rename)", work / "new"}};
    const fs::path tmpfs = work / "tmpfs";
    const fs::path ntfs = work / "ntfs";
    fs::create_directories(tmpfs);
    fs::create_directories(ntfs);
    const bool ownMounts =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (ownMounts && ::mount("tmpfs", tmpfs.c_str(), "tmpfs", 0, "size=64m") == 0)
        settings.push_back({"on tmpfs (a copy, case-sensitive)", tmpfs / "new"});
    else
        std::printf("tmpfs: skipped, it could not be mounted (needs root)\n");
    const fs::path image = work / "ntfs.img";
    if (ownMounts &&
        run("truncate -s 256M " + quoted(image) + " && mkntfs -F -Q -q " + quoted(image) + " >/dev/null 2>&1") &&
        run("lowntfs-3g -o ignore_case " + quoted(image) + " " + quoted(ntfs)))
        settings.push_back({"on NTFS ignore_case (a copy, case-blind)", ntfs / "new"});
    else
        std::printf(
            "NTFS ignore_case: skipped, lowntfs-3g could not mount an image (needs root, /dev/fuse, ntfs-3g)\n");

    for (const int count : counts) {
        const fs::path origin = work / ("old-" + std::to_string(count));
        makeTree(origin, count);
        for (const Setting &setting : settings)
            measure(origin, count, setting);
        fs::remove_all(origin);
    }
    for (const fs::path &mounted : {ntfs, tmpfs})
        ::umount2(mounted.c_str(), MNT_DETACH);
    fs::remove_all(work);
    return 0;
}
