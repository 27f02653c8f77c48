// The progress window over a whole move, on a disk made slow on purpose.

#include "GuiSupport.h"

#include "support/CaseName.h"
#include "support/FakeControls.h"
#include "support/TempTree.h"

#include "platform/PathConventions.h"
#include "platform/qt/ProgressDialog.h"
#include "selector/Selector.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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
        if (QProgressDialog *shown = dialog_.dialog(); shown != nullptr && shown->isVisible()) {
            ++seen_.shownCalls;
            seen_.label = shown->labelText();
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
        if (qobject_cast<QProgressDialog *>(widget) != nullptr && widget->isVisible())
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
            QProgressDialog *shown = dialog_.dialog();
            if (shown != nullptr && shown->isVisible()) {
                ++seen_.shownCalls;
                seen_.label = shown->labelText();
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

// The bar counts only what has a total: a busy bar until then, and full only
// once everything counted is done.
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

TEST_F(ProgressWindow, barIsBusyWithoutATotalAndFullOnlyAtTheEnd)
{
    using platform::progress::MovePhase;
    // In the order a move goes through them.
    const BarCase cases[] = {
        {"looking", at(MovePhase::Preparing, 0, 0), true, false},
        {"copyStarting", at(MovePhase::Copying, 0, 100, 0, 1000), false, false},
        {"copyWithEmptyFilesLeft", at(MovePhase::Copying, 99, 100, 1000, 1000), false, false},
        {"copyDone", at(MovePhase::Copying, 100, 100, 1000, 1000), false, true},
        {"flushing", at(MovePhase::Flushing, 100, 100, 1000, 1000), true, false},
        {"deletePlanned", at(MovePhase::Deleting, 0, 0), true, false},
        {"deleting", at(MovePhase::Deleting, 200, 201), false, false},
        {"deleteDone", at(MovePhase::Deleting, 201, 201), false, true},
        {"copyOfEmptyFiles", at(MovePhase::Copying, 3, 4), false, false},
        {"renaming", at(MovePhase::Renaming, 5, 6), false, false},
        {"renamesDone", at(MovePhase::Renaming, 6, 6), false, true},
    };
    QWidget parent;
    platform::ProgressDialog progress(&parent);
    ASSERT_TRUE(waitFor([&] {
        progress.progress(cases[0].state);
        return progress.dialog() != nullptr;
    }));
    for (const BarCase &c : cases) {
        SCOPED_TRACE(c.name);
        QThread::msleep(50); // past the refresh interval, so the report is drawn
        progress.progress(c.state);
        const QProgressDialog &shown = *progress.dialog();
        if (c.busy) {
            EXPECT_EQ(shown.minimum(), 0);
            EXPECT_EQ(shown.maximum(), 0);
        } else {
            EXPECT_GT(shown.maximum(), 0);
            EXPECT_EQ(shown.value() == shown.maximum(), c.full) << shown.value() << " of " << shown.maximum();
        }
    }
    progress.finished();
}

} // namespace
