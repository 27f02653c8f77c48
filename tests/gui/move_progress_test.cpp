// The progress window over a whole move, on a disk made slow on purpose.

#include "GuiSupport.h"

#include "support/CaseName.h"
#include "support/FakeControls.h"
#include "support/TempTree.h"

#include "platform/PathConventions.h"
#include "platform/qt/ProgressDialog.h"
#include "selector/Selector.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// What the progress window looked like while the move went through its
// last, slow phase.
struct Seen {
    int slowCalls = 0;
    int shownCalls = 0;
    int cancelEnabledCalls = 0;
    QString label;
    bool finished = false;
};

// The real progress dialog, with every step of `slowPhase` taking a while,
// as on a slow disk.
class SlowFake : public platform::progress::MoveObserver {
public:
    SlowFake(QWidget *window, platform::progress::MovePhase slowPhase, Seen &seen)
        : dialog_(window), slowPhase_(slowPhase), seen_(seen)
    {
    }

    bool progress(const platform::progress::MoveProgress &progress) override
    {
        const bool goOn = dialog_.progress(progress);
        if (progress.phase != slowPhase_)
            return goOn;
        ++seen_.slowCalls;
        if (platform::ProgressWindow *shown = dialog_.dialog(); shown != nullptr && shown->isVisible()) {
            ++seen_.shownCalls;
            seen_.label = shown->statusText();
            auto *cancel = shown->findChild<QPushButton *>(QStringLiteral("moveCancel"));
            EXPECT_NE(cancel, nullptr);
            if (cancel != nullptr && cancel->isEnabled())
                ++seen_.cancelEnabledCalls;
        }
        QThread::msleep(20);
        return goOn;
    }

    void finished() override
    {
        dialog_.finished();
        seen_.finished = true;
    }

private:
    platform::ProgressDialog dialog_;
    platform::progress::MovePhase slowPhase_;
    Seen &seen_;
};

bool progressWindowShown()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<platform::ProgressWindow *>(widget) != nullptr && widget->isVisible())
            return true;
    return false;
}

// The module folder stored where this system keeps it, and the system's path
// conventions, for a move from `origin`.
struct StoredOrigin {
    explicit StoredOrigin(const TempDir &temp, const fs::path &origin)
    {
#ifdef _WIN32
        (void)temp;
        setRegistryString(key.subkey(L"Corvantheline\\Module_Path"), L"ModulePAth", origin.wstring() + L"\\");
        settings = key.folder();
        conventions = platform::makeWindowsConventions("C:\\");
        drive = conventions->drivePrefix(origin.string());
        separator = "\\";
#else
        writeFile(temp / "config" / "Corvantheline.ini", "[Module_Path]\nModulePAth=" + origin.string() + "/\n");
        settings = QString::fromStdString((temp / "config").string());
        conventions = platform::makePosixConventions("/", {"/"});
        drive = "/";
        separator = "/";
#endif
    }

#ifdef _WIN32
    TempKey key;
#endif
    QString settings;
    std::unique_ptr<platform::PathConventions> conventions;
    std::string drive;
    std::string separator;
};

struct SlowCase {
    const char *name;
    bool otherFileSystem; // the move copies, then deletes; else it renames
    platform::progress::MovePhase slowPhase;
    const char *label;
};

class MoveProgressTest : public ::testing::TestWithParam<SlowCase> {};

TEST_P(MoveProgressTest, staysUpThroughTheSlowPhaseWithCancelDisabledAndGoesAtTheEnd)
{
    const SlowCase &c = GetParam();
    TempDir temp;
    const auto elsewhere = otherFileSystemTemp();
    if (c.otherFileSystem && elsewhere == nullptr)
        GTEST_SKIP() << "no second file system here";
    const fs::path origin = temp / "old";
    const fs::path destination = (c.otherFileSystem ? elsewhere->path() : temp.path()) / "new";
    for (int i = 0; i < 40; ++i)
        writeFile(origin / ("module-" + std::to_string(i)) / "text.mod", "verse");
    writeFile(origin / "tlnotes.txt", "notes");
    const StoredOrigin stored(temp, origin);

    QWidget window;
    window.show();
    Seen seen;
    ScriptedServices services(platform::SettingsStore(stored.settings), {});
    services.setWindow(&window);
    services.makeObserver = [&] { return std::make_unique<SlowFake>(&window, c.slowPhase, seen); };
    FakeControls controls(*stored.conventions);
    controls.folders = {origin.string()};
    controls.drives = {stored.drive};
    controls.shownDrive = stored.drive;
    selector::Selector logic(controls, services, services, *stored.conventions);
    logic.load();
    logic.activate();
    controls.txt = destination.string() + stored.separator;
    services.answers = {platform::Answer::Yes, platform::Answer::Yes};

    logic.update();

    EXPECT_EQ(services.boxes.back().title, "Folder Copy") << services.boxes.back().details;
    EXPECT_GE(seen.slowCalls, 40);
    EXPECT_GT(seen.shownCalls, 0) << "shown once the move had run half a second";
    EXPECT_EQ(seen.cancelEnabledCalls, 0) << "nothing there can be undone";
    EXPECT_TRUE(seen.label.startsWith(QString::fromLatin1(c.label))) << seen.label.toStdString();
    EXPECT_TRUE(seen.finished);
    EXPECT_FALSE(progressWindowShown()) << "gone at the end";
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveProgressTest,
                         ::testing::Values(SlowCase{"deleteAfterCopy", true, platform::progress::MovePhase::Deleting,
                                                    "Deleting the old folders"},
                                           SlowCase{"renames", false, platform::progress::MovePhase::Renaming,
                                                    "Moving "}),
                         CaseName());

// What the progress window showed through one move: each value of its bar
// as a share of the bar, or nothing while it was busy; each line under the
// bar; and whether it was one window all along.
struct Watched {
    std::vector<std::optional<double>> bar;
    std::vector<QString> status;
    std::vector<const platform::ProgressWindow *> windows;
};

// The real progress window, told of the move as it goes; the look before
// the first count waits until the window is up, so that the whole move is
// seen in it.
class Watcher : public platform::progress::MoveObserver {
public:
    Watcher(QWidget *window, Watched &watched) : dialog_(window), watched_(watched) {}

    bool progress(const platform::progress::MoveProgress &progress) override
    {
        bool goOn = dialog_.progress(progress);
        if (running_) {
            const QDeadlineTimer giveUp(5000);
            while (dialog_.dialog() == nullptr && !giveUp.hasExpired()) {
                QThread::msleep(20);
                goOn = dialog_.progress(progress);
            }
        }
        if (const platform::ProgressWindow *shown = dialog_.dialog(); running_ && shown != nullptr) {
            const QProgressBar &bar = *shown->bar();
            watched_.bar.push_back(bar.maximum() == 0 ? std::nullopt
                                                      : std::optional<double>(double(bar.value()) / bar.maximum()));
            watched_.status.push_back(shown->statusText());
            watched_.windows.push_back(shown);
        }
        return goOn;
    }

    // The look for the confirmation's details ends first; the move follows.
    void finished() override
    {
        dialog_.finished();
        running_ = !running_;
    }

private:
    platform::ProgressDialog dialog_;
    Watched &watched_;
    bool running_ = false; // the move itself, not the look before the question
};

// A move of module folders, shown in the progress window through the
// program's own services: the folders to move from and to, and the
// confirmation's details once it has run.
class WatchedMove {
public:
    WatchedMove(const fs::path &origin, const fs::path &destination, const TempDir &temp)
        : stored_(temp, origin), origin_(origin), destination_(destination)
    {
        window_.show();
        services_.setWindow(&window_);
        services_.makeObserver = [this] { return std::make_unique<Watcher>(&window_, watched); };
    }

    void run()
    {
        FakeControls controls(*stored_.conventions);
        controls.folders = {origin_.string()};
        controls.drives = {stored_.drive};
        controls.shownDrive = stored_.drive;
        selector::Selector logic(controls, services_, services_, *stored_.conventions);
        logic.load();
        logic.activate();
        controls.txt = destination_.string() + stored_.separator;
        services_.answers = {platform::Answer::Yes, platform::Answer::Yes};
        logic.update();
        for (const ShownBox &box : services_.boxes)
            if (box.title == "CONFIRM MOVE FILES")
                details = box.details;
        ending = services_.boxes.back().title;
    }

    Watched watched;
    std::string details;
    std::string ending;

private:
    StoredOrigin stored_;
    fs::path origin_;
    fs::path destination_;
    QWidget window_;
    ScriptedServices services_{platform::SettingsStore(stored_.settings), {}};
};

enum class Way { Rename, Copy };

// Renamed within one file system, or copied to another and then deleted.
class WholeMove : public WidgetTest, public ::testing::WithParamInterface<Way> {
protected:
    void SetUp() override
    {
        if (GetParam() == Way::Copy) {
            elsewhere_ = otherFileSystemTemp();
            if (elsewhere_ == nullptr)
                GTEST_SKIP() << "no second file system here";
        }
    }

    fs::path origin() const { return temp_ / "old"; }
    fs::path destination() const { return (GetParam() == Way::Copy ? elsewhere_->path() : temp_.path()) / "new"; }

    TempDir temp_;
    std::unique_ptr<TempDir> elsewhere_;
};

// One bar for the whole move: it starts from nothing once the move has
// counted what it moves, only rises, and is full once, at the end; the
// delete after a copy is its last part, not a bar of its own. Large files
// come first, and many small ones after them.
TEST_P(WholeMove, barRisesOnceFromNothingToFull)
{
    writeFile(origin() / "A-large" / "bible.mod", std::string(8 << 20, 'b'));
    for (int folder = 0; folder < 8; ++folder)
        for (int file = 0; file < 150; ++file)
            writeFile(origin() / ("B-small-" + std::to_string(folder)) / ("part-" + std::to_string(file)), "verse");
    // Folders the new folder has already are merged, not renamed whole.
    fs::create_directories(destination() / "B-small-0");
    writeFile(origin() / "tlnotes.txt", "notes");
    WatchedMove move(origin(), destination(), temp_);

    move.run();

    EXPECT_EQ(move.ending, "Folder Copy");
    const std::vector<std::optional<double>> &bar = move.watched.bar;
    ASSERT_FALSE(bar.empty()) << "the window was not seen";
    std::size_t first = 0;
    while (first < bar.size() && !bar[first])
        ++first;
    ASSERT_LT(first, bar.size()) << "the bar was busy throughout";
    EXPECT_EQ(*bar[first], 0.0) << "starts from nothing";
    for (std::size_t i = first + 1; i < bar.size(); ++i) {
        ASSERT_TRUE(bar[i].has_value()) << "busy again at report " << i << ": " << move.watched.status[i].toStdString();
        ASSERT_GE(*bar[i], *bar[i - 1]) << "stepped back at report " << i << ": "
                                        << move.watched.status[i].toStdString();
        if (i + 1 < bar.size()) {
            ASSERT_LT(*bar[i], 1.0) << "full before the end, at " << move.watched.status[i].toStdString();
        }
    }
    EXPECT_EQ(*bar.back(), 1.0) << "full at the end";
    const auto &windows = move.watched.windows;
    EXPECT_TRUE(std::all_of(windows.begin(), windows.end(), [&](auto *w) { return w == windows.front(); }))
        << "one window for the whole move";
}

INSTANTIATE_TEST_SUITE_P(Ways, WholeMove, ::testing::Values(Way::Rename, Way::Copy),
                         [](const ::testing::TestParamInfo<Way> &param) {
                             return std::string(param.param == Way::Rename ? "rename" : "copy");
                         });

// The details and the progress window count the same files and folders, in
// the same words, with the locale's digits.
struct CountCase {
    const char *name;
    QLocale::Language language;
    QLocale::Territory territory;
    Way way;
    const char *total;  // the details' total
    const char *status; // the progress window's last line
};

class SameCounts : public WidgetTest, public ::testing::WithParamInterface<CountCase> {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(GetParam().language, GetParam().territory)); }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::system());
        WidgetTest::TearDown();
    }
};

TEST_P(SameCounts, inTheDetailsAndTheProgressWindow)
{
    const CountCase &c = GetParam();
    TempDir temp;
    std::unique_ptr<TempDir> elsewhere;
    if (c.way == Way::Copy && (elsewhere = otherFileSystemTemp()) == nullptr)
        GTEST_SKIP() << "no second file system here";
    const fs::path origin = temp / "old";
    const fs::path destination = (c.way == Way::Copy ? elsewhere->path() : temp.path()) / "new";
    // 1,200 files of 1 KiB in 3 folders, one of them in another.
    for (int file = 0; file < 600; ++file) {
        writeFile(origin / "Bibles" / ("b" + std::to_string(file)), std::string(1024, 'b'));
        writeFile(origin / "Maps" / "old" / ("m" + std::to_string(file)), std::string(1024, 'm'));
    }
    writeFile(origin / "tlnotes.txt", std::string(1024, 'n'));
    WatchedMove move(origin, destination, temp);

    move.run();

    EXPECT_EQ(move.ending, "Folder Copy");
    EXPECT_NE(move.details.find(c.total), std::string::npos) << move.details;
    ASSERT_FALSE(move.watched.status.empty());
    EXPECT_EQ(move.watched.status.back().toStdString(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameCounts,
    ::testing::Values(CountCase{"germanRenamed", QLocale::German, QLocale::Germany, Way::Rename,
                                "Total: 1.200 files in 3 folders and the notes file, 1,17 MiB",
                                "Moving by renaming: 1.200 files, 3 of 3 folders"},
                      CountCase{"germanCopied", QLocale::German, QLocale::Germany, Way::Copy,
                                "Total: 1.200 files in 3 folders and the notes file, 1,17 MiB",
                                "Deleting the old folders, which cannot be undone: 1.200 files, 3 of 3 folders"},
                      CountCase{"frenchCopied", QLocale::French, QLocale::France, Way::Copy,
                                "Total: 1\u202f200 files in 3 folders and the notes file, 1,17 MiB",
                                "Deleting the old folders, which cannot be undone: 1\u202f200 files, 3 of 3 folders"},
                      CountCase{"englishRenamed", QLocale::English, QLocale::UnitedStates, Way::Rename,
                                "Total: 1,200 files in 3 folders and the notes file, 1.17 MiB",
                                "Moving by renaming: 1,200 files, 3 of 3 folders"}),
    CaseName());

// Cancel works while copying, and is disabled once deleting begins.
class ProgressWindow : public WidgetTest {};

TEST_F(ProgressWindow, cancelIsOnlyOfferedWhileItCanUndo)
{
    QWidget parent;
    platform::ProgressDialog progress(&parent);
    platform::progress::MoveProgress state{0, 100, 0, 1000, "/old/Bibles"};
    QDeadlineTimer half(600);
    while (!half.hasExpired()) {
        ASSERT_TRUE(progress.progress(state));
        QThread::msleep(5);
    }
    ASSERT_NE(progress.dialog(), nullptr);
    auto *cancel = progress.dialog()->findChild<QPushButton *>(QStringLiteral("moveCancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isEnabled());

    // At once, well within the time between two refreshes of the dialog.
    state.phase = platform::progress::MovePhase::Deleting;
    EXPECT_TRUE(progress.progress(state));
    EXPECT_FALSE(cancel->isEnabled());
    progress.dialog()->cancel(); // as if a key got through
    QThread::msleep(50);
    EXPECT_TRUE(progress.progress(state)) << "a delete under way is not cancelled";
    EXPECT_TRUE(progress.dialog()->isVisible()) << "and its window stays up";
    progress.finished();
    EXPECT_EQ(progress.dialog(), nullptr);
}

// However long the folder it names, the window keeps its width, centred over
// the main window, and shortens the folder in its middle.
TEST_F(ProgressWindow, keepsItsWidthCentredAndShortensTheFolderInItsMiddle)
{
    QWidget owner;
    owner.setGeometry(120, 90, 630, 288);
    owner.show();
    platform::ProgressDialog progress(&owner);
    platform::progress::MoveProgress state{0, 100, 0, 1000, "/old/Bibles"};
    ASSERT_TRUE(waitFor([&] {
        progress.progress(state);
        return progress.dialog() != nullptr && progress.dialog()->isVisible();
    }));
    const platform::ProgressWindow &window = *progress.dialog();
    const int width = window.width();
    const QPoint centre = owner.frameGeometry().center();
    // Halving odd sizes, and a frame the window system adds after the move,
    // may each put it a pixel off, as under Wine.
    constexpr int kPixelsOff = 4;
    EXPECT_LE((window.frameGeometry().center() - centre).manhattanLength(), kPixelsOff)
        << "centred over the main window";

    std::string folder = "/old";
    for (int i = 0; i < 40; ++i)
        folder += "/a-folder-with-a-long-name-" + std::to_string(i);
    state.folder = folder + "/Bibles";
    state.phase = platform::progress::MovePhase::Deleting; // shown at once
    progress.progress(state);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.width(), width) << "widened with its label";
    EXPECT_LE((window.frameGeometry().center() - centre).manhattanLength(), kPixelsOff) << "moved";
    const auto *place = window.findChild<QLabel *>(QStringLiteral("movePlace"));
    ASSERT_NE(place, nullptr);
    EXPECT_TRUE(place->text().startsWith(QStringLiteral("/old/a-folder"))) << place->text().toStdString();
    EXPECT_TRUE(place->text().endsWith(QStringLiteral("/Bibles"))) << place->text().toStdString();
    EXPECT_TRUE(place->text().contains(QChar(0x2026))) << "shortened in its middle";
    EXPECT_LE(place->fontMetrics().horizontalAdvance(place->text()), place->width());
    EXPECT_EQ(place->toolTip().toStdString(), state.folder) << "the whole folder is still there to read";
    progress.finished();
}

// While the confirmation's details are worked out on a slow disk, the progress
// window comes up, and its Cancel answers the question No, changing nothing.
class DescribingSlowly : public platform::progress::MoveObserver {
public:
    DescribingSlowly(QWidget *window, Seen &seen) : dialog_(window), seen_(seen) {}

    bool progress(const platform::progress::MoveProgress &progress) override
    {
        const bool goOn = dialog_.progress(progress);
        if (describing_ && !cancelClicked_) {
            ++seen_.slowCalls;
            platform::ProgressWindow *shown = dialog_.dialog();
            if (shown != nullptr && shown->isVisible()) {
                ++seen_.shownCalls;
                seen_.label = shown->statusText();
                auto *cancel = shown->findChild<QPushButton *>(QStringLiteral("moveCancel"));
                if (cancel != nullptr && cancel->isEnabled()) {
                    ++seen_.cancelEnabledCalls;
                    cancel->click();
                    cancelClicked_ = true;
                }
            }
            QThread::msleep(20);
        }
        return goOn;
    }
    void finished() override
    {
        dialog_.finished();
        describing_ = false;
        seen_.finished = true;
    }
    // Every step of the look, so that it is slow enough.
    std::chrono::milliseconds pace() const override { return std::chrono::milliseconds(0); }

private:
    platform::ProgressDialog dialog_;
    Seen &seen_;
    bool describing_ = true;
    bool cancelClicked_ = false;
};

class SlowDescription : public WidgetTest {};

TEST_F(SlowDescription, showsTheProgressWindowWhoseCancelAnswersNo)
{
    TempDir temp;
    const fs::path origin = temp / "old";
    const fs::path destination = temp / "new";
    for (int f = 0; f < 20; ++f)
        for (int i = 0; i < 20; ++i)
            writeFile(origin / ("module-" + std::to_string(f)) / ("part-" + std::to_string(i)), "verse");
    writeFile(origin / "tlnotes.txt", "notes");
    writeFile(destination / "module-0" / "part-0", "an older verse");
    const auto before = snapshot(origin);
    const auto arrived = snapshot(destination);
    const StoredOrigin stored(temp, origin);

    QWidget window;
    window.show();
    Seen seen;
    ScriptedServices services(platform::SettingsStore(stored.settings), {});
    services.setWindow(&window);
    services.makeObserver = [&] { return std::make_unique<DescribingSlowly>(&window, seen); };
    FakeControls controls(*stored.conventions);
    controls.folders = {origin.string()};
    controls.drives = {stored.drive};
    controls.shownDrive = stored.drive;
    selector::Selector logic(controls, services, services, *stored.conventions);
    logic.load();
    logic.activate();
    services.boxes.clear();
    controls.txt = destination.string() + stored.separator;
    services.answers = {platform::Answer::Yes};

    logic.update();

    EXPECT_GT(seen.shownCalls, 0) << "shown once the look had run half a second";
    EXPECT_EQ(seen.cancelEnabledCalls, 1) << "nothing is changed yet, so Cancel is offered";
    EXPECT_TRUE(seen.label.startsWith(QStringLiteral("Looking at "))) << seen.label.toStdString();
    EXPECT_TRUE(seen.finished);
    EXPECT_EQ(services.titles(), (std::vector<std::string>{"Copy Files?", ""})) << "no CONFIRM MOVE FILES";
    EXPECT_EQ(services.boxes.back().text,
              "You must manually relocate all files yourslef to \r\n" + destination.string() + stored.separator);
    EXPECT_EQ(snapshot(origin), before);
    EXPECT_EQ(snapshot(destination), arrived);
    EXPECT_EQ(logic.state().OriginPath, destination.string() + stored.separator);
    EXPECT_FALSE(progressWindowShown()) << "gone at the end";
}

// The bar counts only what has a total: a busy bar until the move has
// counted something, then one bar over the whole move, full only at its end.
struct BarCase {
    const char *name;
    platform::progress::MoveProgress state;
    bool busy;
    bool full;
};

platform::progress::MoveProgress at(platform::progress::MovePhase phase, std::uint64_t filesDone,
                                    std::uint64_t filesTotal, std::uintmax_t bytesDone = 0,
                                    std::uintmax_t bytesTotal = 0)
{
    return {filesDone, filesTotal, bytesDone, bytesTotal, "/old/Bibles", phase};
}

TEST_F(ProgressWindow, barIsBusyUntilCountedAndFullOnlyAtTheMovesEnd)
{
    using platform::progress::MovePhase;
    // Three moves, each in the order it goes through its phases.
    const std::vector<std::vector<BarCase>> moves{
        {
            {"looking", at(MovePhase::Preparing, 0, 0), true, false},
            {"copyStarting", at(MovePhase::Copying, 0, 100, 0, 1000), false, false},
            {"copyWithEmptyFilesLeft", at(MovePhase::Copying, 99, 100, 1000, 1000), false, false},
            {"copyDoneButNotTheDelete", at(MovePhase::Copying, 100, 100, 1000, 1000), false, false},
            {"flushing", at(MovePhase::Flushing, 0, 0), false, false},
            {"checkingBeforeTheDelete", at(MovePhase::Preparing, 0, 0), false, false},
            {"deletePlanned", at(MovePhase::Deleting, 0, 0), false, false},
            {"deleting", at(MovePhase::Deleting, 99, 100), false, false},
            {"deleteDone", at(MovePhase::Deleting, 100, 100), false, true},
        },
        {
            {"copyOfEmptyFiles", at(MovePhase::Copying, 3, 4), false, false},
            {"deleteOfEmptyFiles", at(MovePhase::Deleting, 4, 4), false, true},
        },
        {
            {"looking", at(MovePhase::Preparing, 0, 0), true, false},
            {"renaming", at(MovePhase::Renaming, 5, 6), false, false},
            {"renamesDone", at(MovePhase::Renaming, 6, 6), false, true},
        },
    };
    QWidget parent;
    for (const std::vector<BarCase> &move : moves) {
        platform::ProgressDialog progress(&parent);
        ASSERT_TRUE(waitFor([&] {
            progress.progress(at(MovePhase::Preparing, 0, 0));
            return progress.dialog() != nullptr;
        }));
        for (const BarCase &c : move) {
            SCOPED_TRACE(c.name);
            QThread::msleep(50); // past the refresh interval, so the report is drawn
            progress.progress(c.state);
            const QProgressBar &bar = *progress.dialog()->bar();
            if (c.busy) {
                EXPECT_EQ(bar.minimum(), 0);
                EXPECT_EQ(bar.maximum(), 0);
            } else {
                EXPECT_GT(bar.maximum(), 0);
                EXPECT_EQ(bar.value() == bar.maximum(), c.full) << bar.value() << " of " << bar.maximum();
            }
        }
        progress.finished();
    }
}

} // namespace
