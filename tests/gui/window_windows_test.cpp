// The real window on Windows (under Wine here): the machine's drive letters,
// the registry store and the help without Help.chm.

#include "GuiSupport.h"

#include "support/TempTree.h"

#include "platform/PathConventions.h"
#include "platform/qt/Drives.h"
#include "ui/DirectoryList.h"
#include "ui/DriveList.h"
#include "ui/Select.h"
#include "ui/SelectorApp.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;
using platform::Answer;

namespace {

// Runs the selector window through start, help and saving, and checks what a user would see and
// what is left behind. Each test builds a WindowsRig, which joins SelectorApp to the system's
// drives, a temporary folder, a registry key and scripted message boxes. A test that needs a
// stored folder calls store() before start(), which shows the window and waits for its activation.
// After that the tests reach widgets by object name and read the results from the recorded boxes,
// the window, the registry and the disk. Box counts include the start notice, so one box means
// nothing else was shown.
class WindowsWindow : public WidgetTest {};

// The window with the machine's drives, a registry key of its own for the
// setting, a default module folder that is there (so that the start shows the
// notice alone), and a help folder holding the HTML topic but no Help.chm.
struct WindowsRig {
    explicit WindowsRig(bool withHelp = true)
    {
        fs::create_directories(temp / "Modules");
        if (withHelp)
            writeFile(temp / "help" / "path-selector.html",
                      "<html><head><title>Test Help</title></head><body>Topic</body></html>");
        drives = platform::systemDrives();
        auto scripted = std::make_unique<ScriptedServices>(
            platform::SettingsStore(key.folder()), QStringList{QString::fromStdWString(temp.path().wstring()),
                                                               QString::fromStdWString((temp / "help").wstring())});
        // The raw pointer has to be taken before the move below empties the unique_ptr. It does
        // not own the services.
        services = scripted.get();
        app = std::make_unique<ui::SelectorApp>(ui::SelectorApp::Parts{
            .drives = drives,
            .conventions = platform::makeWindowsConventions((temp / "Modules").string() + "\\"),
            .services = std::move(scripted),
        });
        window = &app->window();
    }

    // Writes the setting straight to the registry, bypassing the window, so a test can choose the
    // folder with or without a trailing backslash.
    void store(const std::string &folder)
    {
        setRegistryString(key.subkey(L"Corvantheline\\Module_Path"), L"ModulePAth",
                          QString::fromStdString(folder).toStdWString());
    }

    void start()
    {
        // The spy is connected before show(), as an activation during show() would otherwise go
        // uncounted and the wait would time out.
        QSignalSpy activated(window, &ui::Select::activated);
        window->show();
        ASSERT_TRUE(waitFor([&] { return activated.count() == 1; }));
    }

    // Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value.
    template <class T>
    T *find(const char *name) const
    {
        T *widget = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void click(const char *button) const
    {
        QPushButton *b = find<QPushButton>(button);
        // Checked first so that a hidden or disabled button fails here under its own name, not
        // later through a missing effect.
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    TempDir temp;
    TempKey key;
    std::vector<platform::Drive> drives;
    // Members are destroyed in reverse order, so the app goes before the registry key and the
    // temporary folder it works with.
    std::unique_ptr<ui::SelectorApp> app;
    ScriptedServices *services = nullptr;
    ui::Select *window = nullptr;
};

TEST_F(WindowsWindow, drivesAreTheMachinesLettersAndTheStoredFolderShowsOnItsOwn)
{
    WindowsRig rig;
    std::vector<std::string> ids;
    for (const platform::Drive &drive : rig.drives)
        ids.push_back(drive.id);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "c:"), ids.end()) << ::testing::PrintToString(ids);

    const std::string stored = (rig.temp / "mods").string(); // no trailing separator
    fs::create_directories(rig.temp / "mods" / "Bibles");
    rig.store(stored);
    rig.start();

    ASSERT_EQ(rig.services->boxes.size(), 1U) << rig.services->boxes.back().text;
    EXPECT_EQ(rig.find<ui::DirectoryList>("Dir1")->path(), stored);
    // The text box adds the separator that the stored value lacks: a stored folder ending in
    // "mods" shows as "mods\" here, while the directory list keeps it without.
    EXPECT_EQ(rig.find<QLineEdit>("txt")->text().toStdString(), stored + "\\");
    const auto conventions = platform::makeWindowsConventions("C:\\");
    // Both sides go through driveKey, so the drives are compared by key and not by how each one is
    // spelled.
    EXPECT_EQ(conventions->driveKey(rig.find<ui::DriveList>("Drive1")->drive()),
              conventions->driveKey(conventions->drivePrefix(stored)));
    EXPECT_EQ(rig.window->state().OriginPath, stored + "\\");
    EXPECT_TRUE(rig.window->state().OriginExists);
}

TEST_F(WindowsWindow, withoutHelpChmF1AndHelpShowTheHtmlTopic)
{
    WindowsRig rig;
    rig.start();
    QTest::keyClick(rig.find<QLineEdit>("txt"), Qt::Key_F1);
    QTextBrowser *help = rig.services->help().window();
    ASSERT_NE(help, nullptr) << rig.services->boxes.back().text;
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->source().toLocalFile().endsWith(QStringLiteral("/help/path-selector.html")));
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Test Help"));
    help->close();
    // The old window must be gone before the button is tried, or the next wait would be met by the
    // window that F1 opened.
    ASSERT_TRUE(waitFor([&] { return rig.services->help().window() == nullptr; }));

    rig.click("cmdHelp");
    ASSERT_TRUE(waitFor([&] { return rig.services->help().window() != nullptr; }));
    EXPECT_TRUE(rig.services->help().window()->isVisible());
    EXPECT_EQ(rig.services->boxes.size(), 1U) << "no error was shown: " << rig.services->boxes.back().text;
    rig.services->help().window()->close();
}

TEST_F(WindowsWindow, missingHelpNamesHelpChmAndTheTopic)
{
    WindowsRig rig(false);
    rig.start();
    QTest::keyClick(rig.find<QLineEdit>("txt"), Qt::Key_F1);
    // The start notice is the first box and the help message the second.
    ASSERT_EQ(rig.services->boxes.size(), 2U);
    const std::string &text = rig.services->boxes.back().text;
    EXPECT_NE(text.find((rig.temp / "Help.chm").string()), std::string::npos) << text;
    EXPECT_NE(text.find((rig.temp / "help" / "path-selector.html").string()), std::string::npos) << text;
}

TEST_F(WindowsWindow, updateSavesInTheRegistryAndMovesTheModulesToAnotherDrive)
{
    // The destination must be on another file system, because a folder cannot simply be renamed
    // across drives.
    const auto elsewhere = otherFileSystemTemp();
    if (elsewhere == nullptr)
        GTEST_SKIP() << "no second drive here";
    WindowsRig rig;
    const fs::path origin = rig.temp / "old";
    writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
    writeFile(origin / "Maps" / "World" / "city.map", "Jerusalem");
    writeFile(origin / "tlnotes.txt", "notes");
    rig.store(origin.string() + "\\");
    rig.start();

    const std::string destination = (elsewhere->path() / "Modules").string() + "\\";
    rig.find<QLineEdit>("txt")->setText(QString::fromStdString(destination));
    // Set after start(), so the notice already shown cannot use up an answer.
    rig.services->answers = {Answer::Yes, Answer::Yes};
    rig.click("cmdUPD");

    // The empty title belongs to the start notice; the other three come from the update, in this
    // order.
    EXPECT_EQ(rig.services->titles(),
              (std::vector<std::string>{"", "Copy Files?", "CONFIRM MOVE FILES", "Folder Copy"}))
        << rig.services->boxes.back().text << rig.services->boxes.back().details;
    EXPECT_EQ(registryString(rig.key.subkey(L"Corvantheline\\Module_Path"), L"ModulePAth"),
              QString::fromStdString(destination).toStdWString());
    EXPECT_EQ(readFile(elsewhere->path() / "Modules" / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(elsewhere->path() / "Modules" / "Maps" / "World" / "city.map"), "Jerusalem");
    EXPECT_EQ(readFile(elsewhere->path() / "Modules" / "tlnotes.txt"), "notes");
    // Missing originals show that the files were moved and not just copied.
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
    EXPECT_FALSE(fs::exists(origin / "tlnotes.txt"));
}

} // namespace
