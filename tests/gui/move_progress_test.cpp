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
class SlowFake : public platform::CopyObserver {
public:
    SlowFake(QWidget *window, platform::MovePhase slowPhase, Seen &seen)
        : dialog_(window), slowPhase_(slowPhase), seen_(seen)
    {
    }

    bool progress(const platform::CopyProgress &progress) override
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
    platform::MovePhase slowPhase_;
    Seen &seen_;
};

bool progressWindowShown()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QProgressDialog *>(widget) != nullptr && widget->isVisible())
            return true;
    return false;
}

struct SlowCase {
    const char *name;
    bool otherFileSystem; // the move copies, then deletes; else it renames
    platform::MovePhase slowPhase;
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
#ifdef _WIN32
    const TempKey key;
    setRegistryString(key.subkey(L"Corvantheline\\Module_Path"), L"ModulePAth", origin.wstring() + L"\\");
    const QString settings = key.folder();
    const auto conventions = platform::makeWindowsConventions("C:\\");
    const std::string drive = conventions->drivePrefix(origin.string());
    const std::string separator = "\\";
#else
    writeFile(temp / "config" / "Corvantheline.ini", "[Module_Path]\nModulePAth=" + origin.string() + "/\n");
    const QString settings = QString::fromStdString((temp / "config").string());
    const auto conventions = platform::makePosixConventions("/", {"/"});
    const std::string drive = "/";
    const std::string separator = "/";
#endif

    QWidget window;
    window.show();
    Seen seen;
    ScriptedServices services(platform::SettingsStore(settings), {});
    services.setWindow(&window);
    services.makeObserver = [&] { return std::make_unique<SlowFake>(&window, c.slowPhase, seen); };
    FakeControls controls(*conventions);
    controls.folders = {origin.string()};
    controls.drives = {drive};
    controls.shownDrive = drive;
    selector::Selector logic(controls, services, *conventions);
    logic.load();
    logic.activate();
    controls.txt = destination.string() + separator;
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
                         ::testing::Values(SlowCase{"deleteAfterCopy", true, platform::MovePhase::Deleting,
                                                    "Deleting the old folders"},
                                           SlowCase{"renames", false, platform::MovePhase::Renaming, "Moving "}),
                         CaseName());

// Cancel works while copying, and is disabled once deleting begins.
class ProgressWindow : public WidgetTest {};

TEST_F(ProgressWindow, cancelIsOnlyOfferedWhileItCanUndo)
{
    QWidget parent;
    platform::ProgressDialog progress(&parent);
    platform::CopyProgress state{0, 100, 0, 1000, "/old/Bibles"};
    QDeadlineTimer half(600);
    while (!half.hasExpired()) {
        ASSERT_TRUE(progress.progress(state));
        QThread::msleep(5);
    }
    ASSERT_NE(progress.dialog(), nullptr);
    auto *cancel = progress.dialog()->findChild<QPushButton *>(QStringLiteral("moveCancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isEnabled());

    state.phase = platform::MovePhase::Deleting;
    QThread::msleep(50);
    EXPECT_TRUE(progress.progress(state));
    EXPECT_FALSE(cancel->isEnabled());
    progress.dialog()->cancel(); // as if a key got through
    QThread::msleep(50);
    EXPECT_TRUE(progress.progress(state)) << "a delete under way is not cancelled";
    EXPECT_TRUE(progress.dialog()->isVisible()) << "and its window stays up";
    progress.finished();
    EXPECT_EQ(progress.dialog(), nullptr);
}

} // namespace
