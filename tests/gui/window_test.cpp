/*
 * Drives the selector window, its message boxes, help window and progress dialog through Qt's own
 * events, and checks what a user would see, hear or find on disk. Most tests build a WindowRig,
 * which lays out a temporary tree, gives scripted services to the application and keeps plain
 * pointers to the services and the window. What decides start-up, such as the stored folder, has
 * to be on disk before start(), and answers to questions have to be queued before the click that
 * asks them. Scripted boxes are recorded in order, so tests count and index them. The MessageBox
 * tests use the real services instead, and queue a timer that works the box from inside its modal
 * loop.
 */
#include "GuiSupport.h"

#include "support/Faults.h"
#include "support/TempTree.h"

#include "platform/PathConventions.h"
#include "platform/facts/Failure.h"
#include "platform/qt/ProgressDialog.h"
#include "ui/DirectoryList.h"
#include "ui/DriveList.h"
#include "ui/Select.h"
#include "ui/SelectorApp.h"

#include <QAccessible>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace testing_support;
using platform::Answer;
using platform::Icon;
using platform::okBox;
using platform::yesNoBox;

namespace {

// Empty fixtures that sort the tests into suites by subject. MessageBox and ProgressDialog are
// only suite names here, so the real dialog has to be written platform::ProgressDialog further
// down.
class Layout : public WidgetTest {};
class StartUp : public WidgetTest {};
class Browsing : public WidgetTest {};
class Help : public WidgetTest {};
class Commands : public WidgetTest {};
class MessageBox : public WidgetTest {};
class ProgressDialog : public WidgetTest {};
class Accessibility : public WidgetTest {};

// Offered as a drive although nothing creates this folder, so picking it has to end in the "Not
// Ready" message.
const std::string kMissingDrive = "/path-selector-test-drive-that-is-not-ready";

// The real window on the offscreen platform, with its own settings file, help
// folder and a temporary folder that the drive list offers as a volume.
struct WindowRig {
    // With `stored` null no settings file is written, as on a first run; a test can still call
    // storeSetting() itself as long as it does so before start(). With `withHelp` false the help
    // folder is not made, though its path is passed on all the same, so asking for help has to
    // fail.
    explicit WindowRig(const char *stored = nullptr, bool withHelp = true)
    {
        volume = temp / "volume";
        fs::create_directories(volume / "mods" / "Bibles");
        fs::create_directories(volume / "mods" / "Maps");
        fs::create_directories(volume / "other");
        // The usual module folder named to the conventions below. It has to exist, because tests
        // with an unusable setting expect to fall back to it.
        fs::create_directories(temp / "Modules");
        if (withHelp)
            writeFile(temp / "help" / "path-selector.html",
                      "<html><head><title>Test Help</title></head><body>Topic</body></html>");
        if (stored != nullptr)
            storeSetting(stored);
        // The volume lies inside "/", so a path such as volume/mods belongs to two drives of this
        // list at once. The tests expect the volume, the closer of the two, to be chosen for it.
        const std::vector<platform::Drive> drives = {
            {"/", "/"}, {volume.string(), "Stick"}, {kMissingDrive, "Card reader"}};
        auto scripted = std::make_unique<ScriptedServices>(
            platform::SettingsStore(QString::fromStdString((temp / "config").string())),
            QStringList{QString::fromStdString((temp / "help").string())});
        // Taken before the unique_ptr is moved into Parts below, after which `scripted` is empty.
        // This pointer and `window` own nothing, so they may be used only while `app` lives.
        services = scripted.get();
        app = std::make_unique<ui::SelectorApp>(ui::SelectorApp::Parts{
            .drives = drives,
            .conventions = platform::makePosixConventions((temp / "Modules/").string(), platform::driveIds(drives)),
            .services = std::move(scripted),
        });
        window = &app->window();
    }

    // Shows the window and returns once it has reported its activation, so the start-up messages
    // are recorded by then. A failed wait ends only this function, not the test that called it.
    void start()
    {
        // The spy has to exist before show(), or an activation signalled during show() would go
        // uncounted and the wait would run out.
        QSignalSpy activated(window, &ui::Select::activated);
        window->show();
        ASSERT_TRUE(waitFor([&] { return activated.count() == 1; }));
    }

    // Matches on type and object name together, so a control of another type counts as missing. A
    // miss is recorded as a failure but null is still returned, which is why several tests assert
    // on the result before using it.
    template <class T>
    T *find(const char *name) const
    {
        T *widget = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // `folder` as the module folder in the settings file, as Corvantheline
    // writes it.
    void storeSetting(const std::string &folder) const
    {
        // The folder is written just as given; a caller that wants a trailing separator adds it.
        // Section and key keep this exact spelling, which the Update test also uses to read the
        // value back.
        writeFile(temp / "config" / "Corvantheline.ini", "[Module_Path]\nModulePAth=" + folder + "\n");
    }

    // A module folder with a Bible and notes on the volume, stored as the
    // setting; returns the folder.
    fs::path storeModules() const
    {
        fs::path origin = volume / "mods";
        writeFile(origin / "Bibles" / "kjv.mod", "In the beginning");
        writeFile(origin / "tlnotes.txt", "notes");
        // The setting ends in a separator but the returned path does not, so callers can join file
        // names to it directly. Call this before start(), which is when the setting takes effect.
        storeSetting(origin.string() + "/");
        return origin;
    }

    ui::DirectoryList *dir1() const { return find<ui::DirectoryList>("Dir1"); }
    ui::DriveList *drive1() const { return find<ui::DriveList>("Drive1"); }
    QLineEdit *txt() const { return find<QLineEdit>("txt"); }

    // Checks first that a user could press the button, so a hidden or disabled one fails here by
    // name and not later as a missing effect. Work the button only queues, such as opening help,
    // is still to come when this returns.
    void click(const char *button) const
    {
        QPushButton *b = find<QPushButton>(button);
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Returns the first row whose text equals `name`, or -1. The open folders above the current
    // one are rows too and come first, so a name that also occurs higher up the path would be
    // found there.
    int rowOf(const std::string &name) const
    {
        const QAbstractItemModel *model = dir1()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString().toStdString() == name)
                return row;
        return -1;
    }

    // Declared first so that it is destroyed last: the application and its window are gone before
    // the temporary folder object is. The constructor body also needs it ready to build paths
    // from.
    TempDir temp;
    fs::path volume;
    std::unique_ptr<ui::SelectorApp> app;
    ScriptedServices *services = nullptr;
    ui::Select *window = nullptr;
};

// --- The window as it is drawn -----------------------------------------------

TEST_F(Layout, hasEveryControlWhereItBelongs)
{
    // Geometry, captions and fonts are read before the window is shown, so they must be right as
    // soon as it is built. Only the focus order at the end needs start().
    WindowRig rig;
    // `caption` is compared for labels and buttons only. Null skips the check for a label, an
    // empty string demands an empty label, and a button must have a real string because its
    // comparison does not test for null. The text box's entry is not compared at all.
    struct Expected {
        const char *name;
        QRect geometry;
        const char *caption;
    };
    const Expected controls[] = {
        {"Label1", {56, 8, 473, 17}, "Current Corvantheline Module Folder"},
        {"txt", {56, 24, 473, 33}, ""},
        {"cmdUPD", {536, 24, 81, 33}, "Update"},
        {"Drive1", {56, 64, 185, 21}, nullptr},
        {"Dir1", {248, 64, 281, 216}, nullptr},
        {"cmdDefault", {536, 64, 81, 33}, "Restore Default"},
        {"L2", {0, 144, 241, 81}, ""},
        {"cmdHelp", {160, 240, 81, 33}, "Help"},
        {"cmdExit", {536, 248, 81, 33}, "Close"},
    };
    for (const Expected &c : controls) {
        auto *widget = rig.find<QWidget>(c.name);
        ASSERT_NE(widget, nullptr);
        auto *asButton = qobject_cast<QPushButton *>(widget);
        // A button may leave its listed rectangle only if its size hint says the caption does not
        // fit. If "Restore Default" needed 95 pixels against the listed 81, it would have to be
        // wider than 81 but keep top 64 and height 33. Everything else must match exactly.
        if (asButton == nullptr || asButton->sizeHint().width() <= c.geometry.width()) {
            EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
        } else {
            // Widened for its caption, in its own row, over no other control.
            const QRect g = widget->geometry();
            EXPECT_EQ(g.top(), c.geometry.top()) << c.name;
            EXPECT_EQ(g.height(), c.geometry.height()) << c.name;
            EXPECT_GT(g.width(), c.geometry.width()) << c.name;
            EXPECT_TRUE(rig.window->rect().contains(g)) << c.name;
            for (const Expected &other : controls) {
                // Compares pointers, not text. Both come from the same array, so only the button's
                // own entry is passed over.
                if (other.name != c.name) {
                    EXPECT_FALSE(g.intersects(rig.find<QWidget>(other.name)->geometry()))
                        << c.name << " covers " << other.name;
                }
            }
        }
        if (auto *label = qobject_cast<QLabel *>(widget); label != nullptr && c.caption != nullptr) {
            EXPECT_EQ(label->text().toStdString(), c.caption);
        }
        if (auto *button = qobject_cast<QPushButton *>(widget)) {
            EXPECT_EQ(button->text().toStdString(), c.caption);
            EXPECT_FALSE(button->isDefault() || button->autoDefault()) << c.name << ": Enter starts no command";
        }
    }
    EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Corvantheline Drive and Path Selector"));
    EXPECT_EQ(rig.window->size(), QSize(630, 288));
    EXPECT_EQ(rig.window->minimumSize(), rig.window->maximumSize()) << "fixed size";
    EXPECT_FALSE(rig.window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    const QList<QSize> iconSizes = rig.window->windowIcon().availableSizes();
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(iconSizes.contains(QSize(side, side))) << "no window icon of " << side << " pixels";
    }

    const QFont font = rig.txt()->font();
    EXPECT_TRUE(font.bold());
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 8.25);
    EXPECT_EQ(rig.txt()->accessibleName(), QStringLiteral("Current Corvantheline Module Folder"));
    EXPECT_EQ(rig.drive1()->accessibleName(), QStringLiteral("Drive"));
    EXPECT_EQ(rig.dir1()->accessibleName(), QStringLiteral("Folders"));

    // No widget has the focus until the window is active, so the walk along the focus chain has to
    // wait for this.
    rig.start();
    std::vector<std::string> order;
    QWidget *at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    // Seven steps, one for each control expected to take the focus; the two labels have no place
    // in the order. One step more would come round to the drive list again, because the chain is a
    // ring.
    for (int i = 0; i < 7; ++i) {
        order.push_back(at->objectName().toStdString());
        at = at->nextInFocusChain();
        // The ring also holds widgets that Tab never stops at, such as labels and the unnamed
        // inner parts of the lists. They are passed over until a named, visible, focusable widget
        // of this window turns up.
        while (at->focusPolicy() == Qt::NoFocus || at->window() != rig.window || !at->isVisible() ||
               at->objectName().isEmpty())
            at = at->nextInFocusChain();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Drive1", "Dir1", "txt", "cmdUPD", "cmdExit", "cmdDefault", "cmdHelp"}));
}

TEST_F(Layout, buttonsShareOneFontAndTheirCaptionsFit)
{
    WindowRig rig;
    rig.start();
    for (const char *name : {"cmdUPD", "cmdDefault", "cmdHelp", "cmdExit"}) {
        auto *button = rig.find<QPushButton>(name);
        ASSERT_NE(button, nullptr);
        // Compared as strings so that every attribute of the font counts and a mismatch prints
        // both in readable form.
        EXPECT_EQ(button->font().toString(), rig.window->font().toString()) << name;
        const QStyle *style = button->style();
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        // The room a caption needs is its own width plus the style's button margin and a frame on
        // both sides. A 70-pixel caption with margin 6 and frame 2 needs 70 + 6 + 4 = 80, which
        // just fits a button 81 wide.
        const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text()) +
                           style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) + 2 * frame;
        EXPECT_LE(needed, button->width()) << name << ": \"" << button->text().toStdString() << "\" is cut";
    }
}

TEST_F(Layout, picturesAreSharpAtTwiceTheScale)
{
    WindowRig rig;
    rig.start();
    rig.dir1()->setPath(rig.volume.string());
    const QAbstractItemModel *folders = rig.dir1()->model();
    const int child = rig.rowOf("mods");
    // Row 0 is the top of the drive, an open folder, so a subfolder can be at row 1 at the
    // earliest. The two rows then supply one open and one closed picture.
    ASSERT_GE(child, 1);
    struct Picture {
        const char *what;
        QIcon icon;
    };
    const Picture pictures[] = {
        {"open folder", folders->index(0, 0).data(Qt::DecorationRole).value<QIcon>()},
        {"closed folder", folders->index(child, 0).data(Qt::DecorationRole).value<QIcon>()},
    };
    // Guards against one picture being used for both states, which the sharpness checks below
    // would not notice.
    EXPECT_NE(pictures[0].icon.pixmap(32).toImage(), pictures[1].icon.pixmap(32).toImage())
        << "open and closed folders look alike";
    EXPECT_EQ(rig.dir1()->iconSize(), QSize(16, 16)) << "rows of small pictures";
    for (const Picture &p : pictures) {
        ASSERT_FALSE(p.icon.isNull()) << p.what;
        // A 16-pixel picture on a screen of twice the density needs 32 pixels.
        EXPECT_EQ(p.icon.actualSize(QSize(32, 32)), QSize(32, 32)) << p.what;
    }
    // The drive: the style's own where it has it sharp, else ours.
    const QIcon drive = rig.drive1()->itemIcon(0);
    ASSERT_FALSE(drive.isNull());
    EXPECT_EQ(drive.actualSize(QSize(32, 32)), QSize(32, 32)) << "drive";
}

// A short message's box is as wide as its title needs beside the title bar's
// buttons: "Not Ready" had its title cut to "P…".
TEST_F(MessageBox, isWideEnoughForItsTitle)
{
    platform::QtServices services;
    int width = 0;
    int titleWidth = 0;
    // messageBox() does not return until the box is closed, so the timer is set beforehand and
    // fires inside the box's own event loop. It measures the box and then presses OK to let the
    // call return.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        QFont bold = box->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        // Four line heights are allowed for the rest of the title bar. A bold title 60 pixels wide
        // with a line height of 15 asks for a box of at least 60 + 4 * 15 = 120 pixels.
        titleWidth = metrics.horizontalAdvance(box->windowTitle()) + 4 * metrics.height();
        width = box->width();
        box->button(QMessageBox::Ok)->click();
    });
    services.messageBox("Not Ready", okBox());
    // Still zero if the timer found no message box, which would let the width check below pass
    // without having measured anything.
    ASSERT_GT(titleWidth, 0);
    EXPECT_GE(width, titleWidth);
}

// A message box's 32-pixel icon, on a screen of twice the density.
TEST_F(MessageBox, iconsAreSharpAtTwiceTheScale)
{
    // Pairs the program's own icon values with the Qt icon the box has to report, so the picture
    // and the meaning are checked separately.
    const struct {
        Icon icon;
        QMessageBox::Icon shown;
    } icons[] = {{Icon::Information, QMessageBox::Information},
                 {Icon::Question, QMessageBox::Question},
                 {Icon::Critical, QMessageBox::Critical}};
    platform::QtServices services;
    for (const auto &c : icons) {
        QImage shown;
        QImage sharp;
        QMessageBox::Icon kind = QMessageBox::NoIcon;
        // Captures the loop's locals by reference, which works because messageBox() returns only
        // after this has pressed OK.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            kind = box->icon();
            shown = box->iconPixmap().toImage();
            const QStyle::StandardPixmap standard = c.shown == QMessageBox::Information
                                                        ? QStyle::SP_MessageBoxInformation
                                                    : c.shown == QMessageBox::Question ? QStyle::SP_MessageBoxQuestion
                                                                                       : QStyle::SP_MessageBoxCritical;
            // Taken from the box's own style, so the expected picture follows whatever style the
            // test runs under.
            const QIcon icon = box->style()->standardIcon(standard);
            EXPECT_EQ(icon.actualSize(QSize(64, 64)), QSize(64, 64));
            // Asked for at the size the box shows, so the comparison below is about the picture
            // and not its scale.
            sharp = icon.pixmap(shown.size()).toImage();
            box->button(QMessageBox::Ok)->click();
        });
        services.messageBox("text", okBox(c.icon));
        EXPECT_EQ(kind, c.shown) << "the box still knows what it warns of";
        ASSERT_FALSE(shown.isNull());
        // QImage treats two images of different formats as unequal even when their pixels agree,
        // so both are brought to one format first.
        EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), sharp.convertToFormat(QImage::Format_ARGB32))
            << "the box shows the sharp picture";
    }
}

// --- What a screen reader hears, and the focus shown --------------------------

// Every interface under `top`, depth first, with its depth.
void eachInterface(QAccessibleInterface *top, const std::function<void(QAccessibleInterface *, int)> &visit,
                   int depth = 0)
{
    // The visit comes before the depth test, so items at depth 9 are still visited and only their
    // children are left out. The limit also ends the walk if an interface should lead back to one
    // of its parents.
    visit(top, depth);
    if (depth > 8)
        return;
    for (int i = 0; i < top->childCount(); ++i)
        if (QAccessibleInterface *child = top->child(i))
            eachInterface(child, visit, depth + 1);
}

QString roleName(QAccessible::Role role)
{
    // In hexadecimal, the form in which Qt's documentation lists the role values, so a failure can
    // be looked up directly.
    return QString::number(static_cast<int>(role), 16);
}

TEST_F(Accessibility, everyControlHasANameAndARole)
{
    WindowRig rig;
    rig.start();
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(rig.window);
    ASSERT_NE(window, nullptr);
    // The role is checked by itself as well as in the walk below, because there any role other
    // than NoRole and Client would do.
    EXPECT_EQ(window->role(), QAccessible::Window) << "a frame, not a filler";
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Corvantheline Drive and Path Selector"));

    int seen = 0;
    eachInterface(window, [&](QAccessibleInterface *item, int depth) {
        ++seen;
        // Rows of a list are not QObjects of their own, so object() can be null and the
        // description falls back to "item". The depth helps to find such a row in a failure
        // message.
        const QString what =
            QString::fromLatin1(item->object() != nullptr ? item->object()->metaObject()->className() : "item") +
            QLatin1Char(' ') + (item->object() != nullptr ? item->object()->objectName() : QString()) +
            QStringLiteral(" at depth ") + QString::number(depth);
        EXPECT_FALSE(item->text(QAccessible::Name).trimmed().isEmpty()) << what.toStdString();
        EXPECT_NE(item->role(), QAccessible::NoRole) << what.toStdString();
        // Client is the role Qt gives a plain QWidget that nobody has described further, so a
        // screen reader would announce a part without meaning.
        EXPECT_NE(item->role(), QAccessible::Client) << what.toStdString() << " is a filler";
    });
    // Ten is the window and its nine named controls. The floor catches a walk that stopped early
    // and so found nothing to complain of.
    EXPECT_GE(seen, 10) << "the window, its nine controls and their items";

    // The drive list is named for what it picks; the drive is its value.
    QAccessibleInterface *drive = QAccessible::queryAccessibleInterface(rig.drive1());
    EXPECT_EQ(drive->role(), QAccessible::ComboBox) << roleName(drive->role()).toStdString();
    EXPECT_EQ(drive->text(QAccessible::Name), QStringLiteral("Drive"));
    // The name stays the same whichever drive is picked, so the choice has to be carried by the
    // value. An item text used as the name would fail the check above.
    EXPECT_EQ(drive->text(QAccessible::Value), rig.drive1()->currentText());
}

TEST_F(Accessibility, theProgressWindowsBarHasAName)
{
    // Built without the application or a move: the three setters put the window in the state it
    // has halfway through a copy of two files, so that its texts are filled in when they are read.
    QWidget owner;
    platform::ProgressWindow window(&owner);
    window.setPlace(QStringLiteral("/old/Bibles"));
    window.setStatus(QStringLiteral("Copying: 1 of 2 files, 1 byte of 2 bytes"));
    window.setShare(0.5);
    window.show();
    QAccessibleInterface *top = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(top, nullptr);
    bool bar = false;
    eachInterface(top, [&](QAccessibleInterface *item, int) {
        const QString what =
            QString::fromLatin1(item->object() != nullptr ? item->object()->metaObject()->className() : "item");
        EXPECT_FALSE(item->text(QAccessible::Name).trimmed().isEmpty()) << what.toStdString();
        // Remembers whether any item had the role of a progress bar. Without this the test would
        // pass on a tree in which the bar is not exposed at all.
        bar = bar || item->role() == QAccessible::ProgressBar;
    });
    EXPECT_TRUE(bar);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window.bar())->text(QAccessible::Name),
              QStringLiteral("Progress of the move"));
}

// The folder list says where each of its rows stands: the open folders from
// the top of the drive, the current one, and its subfolders.
TEST_F(Accessibility, folderListTellsParentsFromSubfolders)
{
    WindowRig rig(nullptr);
    rig.start();
    rig.dir1()->showFolder((rig.volume / "mods").string());
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(rig.dir1());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Folders"));
    QStringList names;
    // Keeps the rows only; other children of the list, and null ones, are left out of the names
    // compared below.
    for (int i = 0; i < list->childCount(); ++i)
        if (QAccessibleInterface *item = list->child(i); item != nullptr && item->role() == QAccessible::ListItem)
            names << item->text(QAccessible::Name);
    // The root is level 1; "mods" is one below the volume's own folders.
    const auto depth = static_cast<int>(std::distance(rig.volume.begin(), rig.volume.end())) + 1;
    const QString level = QString::number(depth);
    const QString below = QString::number(depth + 1);
    EXPECT_TRUE(names.contains(QStringLiteral("/, open folder, level 1"))) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("mods, current folder, level ") + level))
        << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Bibles, subfolder of mods, level ") + below))
        << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Maps, subfolder of mods, level ") + below))
        << names.join(u'|').toStdString();
}

// The keyboard's place shows from the start, and in the folder list, whose
// style marks only its current row.
TEST_F(Accessibility, theFocusShows)
{
    WindowRig rig;
    rig.start();
    ASSERT_TRUE(waitFor([&] { return rig.drive1()->hasFocus() || QApplication::focusWidget() == rig.drive1(); }));
    // Many styles draw the focus mark only when this attribute is set on the window, and Qt itself
    // sets it only after a key such as Tab. Without it the drive list would have the focus but not
    // show it.
    EXPECT_TRUE(rig.window->testAttribute(Qt::WA_KeyboardFocusChange)) << "the drive list shows its focus at start";

    ui::DirectoryList *list = rig.dir1();
    // Grabbed while the drive list still has the focus, as the picture to compare with. It has to
    // come before setFocus() below.
    const QImage unfocused = list->grab().toImage();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return list->hasFocus(); }));
    const QImage focused = list->grab().toImage();
    // The pixel loop reads both pictures at the same coordinates, which makes sense only if they
    // are the same size.
    ASSERT_EQ(focused.size(), unfocused.size());
    // The frame's top edge, above the rows: changed when focused.
    const QColor highlight = list->palette().color(QPalette::Highlight);
    int marked = 0;
    // Four pixels at each end are left out for the frame's corners. A list 281 pixels wide has 273
    // columns tested, and more than 140 of them must have turned to the highlight colour. A pixel
    // that had this colour before does not count.
    for (int x = 4; x < focused.width() - 4; ++x)
        if (focused.pixelColor(x, 0) == highlight && unfocused.pixelColor(x, 0) != highlight)
            ++marked;
    EXPECT_GT(marked, focused.width() / 2) << "the list's frame does not show the focus";
}

// The help window closes on Esc.
TEST_F(Help, escClosesIt)
{
    WindowRig rig;
    rig.start();
    rig.click("cmdHelp");
    QTextBrowser *help = nullptr;
    // The button only queues the opening, so the pointer is fetched again on each poll until the
    // window is there and visible.
    ASSERT_TRUE(waitFor([&] {
        help = rig.services->help().window();
        return help != nullptr && help->isVisible();
    }));
    QTest::keyClick(help, Qt::Key_Escape);
    // Either outcome counts as closed: the window may be hidden or already destroyed, in which
    // case window() gives null.
    EXPECT_TRUE(waitFor(
        [&] { return rig.services->help().window() == nullptr || !rig.services->help().window()->isVisible(); }));
}

// --- Start-up: the stored folder, or where browsing starts without it --------

TEST_F(StartUp, showsTheStoredFolderOnItsOwnVolume)
{
    WindowRig rig;
    const std::string stored = (rig.volume / "mods").string(); // no trailing separator
    rig.storeSetting(stored);
    rig.start();

    // A single box is the notice shown at every start. A stored folder that cannot be used adds a
    // second, as the tests below expect.
    ASSERT_EQ(rig.services->boxes.size(), 1U);
    EXPECT_EQ(rig.services->boxes[0].style, okBox(Icon::Information));
    EXPECT_EQ(rig.dir1()->path(), stored);
    // The stored value had no trailing separator. The text box and the origin get one, while the
    // folder list keeps the plain path.
    EXPECT_EQ(rig.txt()->text().toStdString(), stored + "/");
    // The path also lies under "/", so this checks that the closer drive was picked.
    EXPECT_EQ(rig.drive1()->drive(), rig.volume.string());
    EXPECT_NE(rig.rowOf("Bibles"), -1);
    EXPECT_LT(rig.rowOf("Bibles"), rig.rowOf("Maps"));
    EXPECT_FALSE(rig.dir1()->model()->index(rig.rowOf("Bibles"), 0).data(Qt::DecorationRole).value<QIcon>().isNull())
        << "folders have their pictures";
    // The hint names the usual folder, not the stored one. It is there when the stored folder can
    // be shown and empty when it cannot, as the next test checks.
    EXPECT_EQ(rig.find<QLabel>("L2")->text().toStdString(),
              "Default Drive and path is usually\n" + (rig.temp / "Modules/").string());
    EXPECT_EQ(rig.window->state().OriginPath, stored + "/");
    EXPECT_TRUE(rig.window->state().OriginExists);
    EXPECT_EQ(QApplication::focusWidget(), rig.drive1());
}

TEST_F(StartUp, withTheStoredFolderMissingSaysSoAndFallsBack)
{
    WindowRig rig("/path-selector-test/gone/");
    rig.start();

    ASSERT_EQ(rig.services->boxes.size(), 2U);
    // The expected text runs straight on from the path's final separator with no space. The whole
    // string is compared, so any change in the wording or spacing shows here.
    EXPECT_EQ(rig.services->boxes[1].text, "Registry Error. Path /path-selector-test/gone/does not exist");
    // The text box keeps the missing folder so the user can see what was stored, while the chosen
    // folder checked below is already the usual one.
    EXPECT_EQ(rig.txt()->text(), QStringLiteral("/path-selector-test/gone/"));
    EXPECT_EQ(rig.find<QLabel>("L2")->text(), QString());
    EXPECT_FALSE(rig.window->state().OriginExists);
    EXPECT_EQ(rig.window->state().ChosenPath, (rig.temp / "Modules/").string());
}

TEST_F(StartUp, storedFolderThatCannotBeShownIsToldByWhatIsWrong)
{
    // `told` is the exact ending that follows the stored path. Its leading space is part of the
    // comparison: the "missing" ending has none and the others do. `make` returns the folder
    // without a separator; the loop adds it.
    struct Case {
        const char *name;
        bool needsPermissions;
        std::function<fs::path(const fs::path &)> make; // in the test's folder; returns the stored folder
        const char *told;
    };
    const Case cases[] = {
        {"missing", false, [](const fs::path &at) { return at / "gone"; }, "does not exist"},
        {"a file", false,
         [](const fs::path &at) {
             writeFile(at / "mods", "not a folder");
             return at / "mods";
         },
         " is not a folder"},
        {"a folder that cannot be listed", true,
         [](const fs::path &at) {
             fs::create_directories(at / "mods" / "Bibles");
             // With no permissions left the folder can still be seen from outside but not opened
             // for listing, so it must not be reported as missing.
             fs::permissions(at / "mods", fs::perms::none);
             return at / "mods";
         },
         " cannot be read"},
        {"a folder inside one that cannot be searched", true,
         [](const fs::path &at) {
             fs::create_directories(at / "shut" / "mods");
             // Read permission without search permission lets the names in "shut" be listed but
             // nothing inside be reached. Looking at "mods" therefore fails for lack of
             // permission, which has to be told apart from a folder that does not exist.
             fs::permissions(at / "shut", fs::perms::owner_read);
             return at / "shut" / "mods";
         },
         " cannot be read"},
    };
    // The superuser is not held back by permission bits, so this has to be in force through the
    // whole loop. When it is not active, the cases that depend on permissions are skipped with a
    // note and the others still run.
    const WithoutPermissionOverride asAnOrdinaryUser;
    for (const Case &c : cases) {
        if (c.needsPermissions && !asAnOrdinaryUser.active()) {
            std::cout << "skipped, permissions do not apply here: " << c.name << "\n";
            continue;
        }
        // A new rig for each case, so the box count starts from zero and the folders of one case
        // cannot influence the next.
        WindowRig rig;
        const std::string stored = c.make(rig.temp.path()).string() + "/";
        rig.storeSetting(stored);
        rig.start();
        ASSERT_EQ(rig.services->boxes.size(), 2U) << c.name;
        EXPECT_EQ(rig.services->boxes[1].text, "Registry Error. Path " + stored + c.told) << c.name;
        EXPECT_FALSE(rig.window->state().OriginExists) << c.name;
    }
}

TEST_F(StartUp, settingsFileThatIsNoFileIsToldAndTheUsualFolderShown)
{
    WindowRig rig;
    const fs::path file = rig.temp / "config" / "Corvantheline.ini";
    fs::create_directories(file); // a folder: as a named pipe, but nothing can hang on it
    rig.start();

    // The order differs from the other start-up failures: here the settings error comes first and
    // the notice second, because reading the setting fails before there is a folder to judge.
    ASSERT_EQ(rig.services->boxes.size(), 2U);
    EXPECT_EQ(rig.services->boxes[0].text, "Reading the module folder setting could not be completed.\r\n"
                                           "The module folder setting could not be read\r\n" +
                                               file.string() + ": it is a folder, not a settings file");
    EXPECT_EQ(rig.services->boxes[0].style, okBox(Icon::Critical));
    // rfind() with position 0 can match only at the very start, so a result of 0 means the text
    // begins with these words.
    EXPECT_EQ(rig.services->boxes[1].text.rfind("PLEASE NOTE", 0), 0U) << "then the notice, as always";
    const std::string usual = (rig.temp / "Modules/").string();
    EXPECT_EQ(rig.txt()->text().toStdString(), usual);
    // The usual folder counts as the origin and as existing, so the start goes on as if that
    // folder had been stored.
    EXPECT_EQ(rig.window->state().OriginPath, usual);
    EXPECT_TRUE(rig.window->state().OriginExists);
    EXPECT_TRUE(fs::is_directory(file)) << "left as it was";
}

TEST_F(StartUp, whileAnotherProgramRunsAStartIsToldSoAndEnds)
{
    TempDir temp;
    const QString lock = QString::fromStdString((temp / "path-selector.lock").string());
    ScriptedServices services;
    {
        // The block is there for its end: leaving it destroys `first` and the `hold` inside it,
        // which gives up the lock. The last check relies on that.
        const ui::SelectorApp::Start first = ui::SelectorApp::startOnce(lock, services);
        ASSERT_TRUE(first.run);
        EXPECT_NE(first.hold, nullptr);
        EXPECT_TRUE(services.boxes.empty()) << "the first start says nothing";

        // Made while `first` still holds the lock, so this start must be refused even though it
        // comes from the same process.
        const ui::SelectorApp::Start second = ui::SelectorApp::startOnce(lock, services);
        EXPECT_FALSE(second.run);
        ASSERT_EQ(services.boxes.size(), 1U);
        EXPECT_EQ(services.boxes[0].text, "Path Selector is already running.\r\n"
                                          "Use the Path Selector window that is open.");
        EXPECT_EQ(services.boxes[0].style, okBox(Icon::Information));
        EXPECT_EQ(services.boxes[0].title, "") << "the application's title";
    }
    EXPECT_TRUE(ui::SelectorApp::startOnce(lock, services).run) << "the first let go when it ended";
}

TEST_F(StartUp, lockThatCannotBeMadeIsToldAndTheProgramRuns)
{
    TempDir temp;
    // A regular file stands where the lock's folder would have to be, so the lock file cannot be
    // created by any user.
    writeFile(temp / "a-file", "not a folder");
    ScriptedServices services;
    const ui::SelectorApp::Start start =
        ui::SelectorApp::startOnce(QString::fromStdString((temp / "a-file" / "path-selector.lock").string()), services);
    // Failing to make the lock is not taken as a sign of another running program: the start goes
    // ahead and the user is only told.
    EXPECT_TRUE(start.run);
    ASSERT_EQ(services.boxes.size(), 1U);
    EXPECT_EQ(services.boxes[0].text.rfind("Path Selector could not make sure that it runs only once\r\n", 0), 0U)
        << services.boxes[0].text;
}

TEST_F(StartUp, loadAndActivateHappenOnce)
{
    WindowRig rig("/path-selector-test/gone/");
    // start() has a spy of its own that ends with it, so a second one is needed to count over the
    // whole test. It has to be connected before start() to see the first activation.
    QSignalSpy activated(rig.window, &ui::Select::activated);
    rig.start();
    rig.services->answers = {Answer::No};
    rig.click("cmdUPD");
    // Hiding and showing sends the window a second show event, the likeliest cause of a repeated
    // start. Posted events are run afterwards so that nothing queued is missed.
    rig.window->hide();
    rig.window->show();
    processPostedEvents();
    EXPECT_EQ(activated.count(), 1);
    // The two empty titles are the notice and the missing-folder error from start-up, and the
    // third is the question that was answered No. A repeated start would add further boxes to the
    // list.
    EXPECT_EQ(rig.services->titles(), (std::vector<std::string>{"", "", "Copy Files?"}));
}

// HOME for the life of the object, as the window reads it when it is built.
class HomeFolder {
public:
    // The old value is saved in the initializer, before HOME is overwritten in the body. The
    // object has to be made before the WindowRig, or the window would be built with the real home
    // folder.
    explicit HomeFolder(const fs::path &home) : saved_(qgetenv("HOME"))
    {
        fs::create_directories(home);
        qputenv("HOME", QByteArray::fromStdString(home.string()));
    }
    ~HomeFolder() { qputenv("HOME", saved_); }
    // Not copyable, because a copy would restore HOME as soon as it ended, while the first object
    // was still in use.
    HomeFolder(const HomeFolder &) = delete;
    HomeFolder &operator=(const HomeFolder &) = delete;

private:
    QByteArray saved_;
};

TEST_F(StartUp, firstStartWithoutTheFolderBrowsesFromTheHomeFolder)
{
    // A folder of its own, outside the rig's volume, so the drive that holds the home folder is
    // "/" and not the volume.
    TempDir elsewhere;
    const HomeFolder home(elsewhere / "home");
    fs::create_directories(elsewhere / "home" / "Documents");
    WindowRig rig("/path-selector-test/gone/");
    rig.start();

    ASSERT_EQ(rig.services->boxes.size(), 2U);
    EXPECT_EQ(rig.dir1()->path(), (elsewhere / "home").string());
    EXPECT_EQ(rig.drive1()->drive(), "/");
    EXPECT_EQ(rig.txt()->text(), QStringLiteral("/path-selector-test/gone/")) << "filling the lists is no Change";
    // What is browsed and what is chosen differ at this point: the list stands in the home folder
    // while the chosen folder is the usual one.
    EXPECT_EQ(rig.window->state().ChosenPath, (rig.temp / "Modules/").string());

    const int documents = rig.rowOf("Documents");
    ASSERT_NE(documents, -1);
    rig.dir1()->setFocus();
    rig.dir1()->setCurrentIndex(rig.dir1()->model()->index(documents, 0));
    // Making a row current does not open it. Return does, and from then on the text box follows
    // the list.
    QTest::keyClick(rig.dir1(), Qt::Key_Return);
    EXPECT_EQ(rig.txt()->text().toStdString(), (elsewhere / "home" / "Documents/").string());
}

// --- Browsing: folders, drives, a drive not ready ----------------------------

TEST_F(Browsing, openingFoldersMovesTheTextBox)
{
    // The string is a temporary that lives until the constructor has returned, which is long
    // enough because the constructor copies it. Starting from the system's temporary folder means
    // the first setPath() below is a real change.
    WindowRig rig((std::string(fs::temp_directory_path()) + "/").c_str());
    rig.start();
    rig.dir1()->setPath(rig.volume.string());
    EXPECT_EQ(rig.txt()->text().toStdString(), rig.volume.string() + "/");

    // Enter on a row opens it.
    rig.dir1()->setFocus();
    rig.dir1()->setCurrentIndex(rig.dir1()->model()->index(rig.rowOf("mods"), 0));
    QTest::keyClick(rig.dir1(), Qt::Key_Return);
    EXPECT_EQ(rig.txt()->text().toStdString(), (rig.volume / "mods/").string());

    // Double-click opens too, and the folder above is in the list.
    const int bibles = rig.rowOf("Bibles");
    ASSERT_NE(bibles, -1);
    // visualRect() is in the viewport's coordinates, so the clicks have to go to the viewport and
    // not to the list itself.
    const QRect cell = rig.dir1()->visualRect(rig.dir1()->model()->index(bibles, 0));
    QTest::mouseClick(rig.dir1()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(rig.dir1()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(rig.txt()->text().toStdString(), (rig.volume / "mods" / "Bibles/").string());

    rig.dir1()->setCurrentIndex(rig.dir1()->model()->index(0, 0));
    // Key_Enter is the key on the number pad, which Qt tells apart from the Key_Return used above.
    // Both have to open a row.
    QTest::keyClick(rig.dir1(), Qt::Key_Enter);
    // The root already ends in a separator and must not get a second one.
    EXPECT_EQ(rig.txt()->text(), QStringLiteral("/"));
    EXPECT_EQ(rig.window->state().ChosenPath, "/");

    rig.txt()->setText(QStringLiteral("/typed/only"));
    EXPECT_EQ(rig.window->state().ChosenPath, "/") << "typing alone changes nothing";
}

TEST_F(Browsing, pickingADriveShowsItAndADriveNotReadySaysSo)
{
    WindowRig rig;
    // Starting on "/" makes picking the volume below a real change of drive.
    rig.storeSetting("/");
    rig.start();
    QComboBox *drives = rig.drive1();
    // The root path is kept as the item's data, apart from the text shown, so a drive is looked up
    // by path. A result of -1 would mean the rig's drive is not offered.
    const int stick = drives->findData(QString::fromStdString(rig.volume.string()));
    const int reader = drives->findData(QString::fromStdString(kMissingDrive));
    ASSERT_NE(stick, -1);
    ASSERT_NE(reader, -1);

    drives->setCurrentIndex(stick);
    EXPECT_EQ(rig.dir1()->path(), rig.volume.string());
    EXPECT_EQ(rig.txt()->text().toStdString(), rig.volume.string() + "/");
    // Start-up has shown boxes already, so the next checks count from here.
    const std::size_t boxes = rig.services->boxes.size();

    drives->setCurrentIndex(reader);
    ASSERT_EQ(rig.services->boxes.size(), boxes + 1);
    EXPECT_EQ(rig.services->boxes.back().text, "Not Ready");
    EXPECT_EQ(rig.services->boxes.back().style, okBox());
    EXPECT_EQ(drives->currentIndex(), reader) << "the list keeps the drive picked";
    // The list and the text box stay with the last drive that could be read, though the drive list
    // now shows the card reader.
    EXPECT_EQ(rig.dir1()->path(), rig.volume.string());
    EXPECT_EQ(rig.txt()->text().toStdString(), rig.volume.string() + "/");

    // Back to the volume: the last folder shown there comes back.
    rig.dir1()->setPath((rig.volume / "other").string());
    // Picking the item that is already current signals nothing, so the first drive is picked in
    // between to make the return to the volume a change.
    drives->setCurrentIndex(0);
    drives->setCurrentIndex(stick);
    EXPECT_EQ(rig.dir1()->path(), (rig.volume / "other").string());
}

TEST_F(Browsing, aDriveWhoseLastFolderIsGoneShowsItsRootInsteadOfNotReady)
{
    WindowRig rig;
    rig.storeSetting((rig.volume / "mods").string() + "/");
    rig.start();
    // Makes "Bibles" the last folder shown on the volume, which is what picking the volume again
    // would go back to.
    rig.dir1()->showFolder((rig.volume / "mods" / "Bibles").string());
    QComboBox *drives = rig.drive1();
    const int stick = drives->findData(QString::fromStdString(rig.volume.string()));
    // The list has to leave the volume before the folder is removed, so that the loss is first met
    // when the drive is picked again.
    drives->setCurrentIndex(drives->findData(QStringLiteral("/")));
    fs::remove_all(rig.volume / "mods" / "Bibles"); // moved away, or another medium in the drive
    const std::size_t boxes = rig.services->boxes.size();

    drives->setCurrentIndex(stick);
    EXPECT_EQ(rig.services->boxes.size(), boxes) << rig.services->boxes.back().text;
    // The fallback is the drive's root, not the nearest folder left: "mods" still exists here and
    // is not chosen.
    EXPECT_EQ(rig.dir1()->path(), rig.volume.string());
    EXPECT_EQ(rig.txt()->text().toStdString(), rig.volume.string() + "/");

    // A drive that is really not there still says so.
    drives->setCurrentIndex(drives->findData(QString::fromStdString(kMissingDrive)));
    ASSERT_EQ(rig.services->boxes.size(), boxes + 1);
    EXPECT_EQ(rig.services->boxes.back().text, "Not Ready");
}

TEST_F(Browsing, directoryListRefusesWhatItCannotShow)
{
    // start() is not called: the list can be filled and checked before the window has been shown.
    WindowRig rig;
    rig.dir1()->setPath(rig.volume.string());
    const int rows = rig.dir1()->model()->rowCount();
    writeFile(rig.volume / "a-file", "x");
    for (const fs::path &bad : {rig.volume / "missing", rig.volume / "a-file"}) {
        // A refused folder must leave the list as it was, with the same path and the same number
        // of rows, so the caller can report the failure and go on. The loop tries one path that
        // does not exist and one that is a file.
        EXPECT_THROW(rig.dir1()->setPath(bad.string()), platform::facts::Failure) << bad;
        EXPECT_EQ(rig.dir1()->path(), rig.volume.string());
        EXPECT_EQ(rig.dir1()->model()->rowCount(), rows);
    }
}

// --- Help: F1 and the Help button --------------------------------------------

TEST_F(Help, f1AndTheHelpButtonOpenTheTopic)
{
    WindowRig rig;
    rig.start();
    // The key goes to the text box, so this also shows that an editing control does not swallow
    // F1.
    rig.txt()->setFocus();
    QTest::keyClick(rig.txt(), Qt::Key_F1);
    QTextBrowser *help = rig.services->help().window();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->source().toLocalFile().endsWith(QStringLiteral("/help/path-selector.html")));
    // The title comes from the topic page the rig wrote, which shows that the page was loaded and
    // not merely named as the source.
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Test Help"));
    help->close();
    // Closing does not clear window() at once. Without this wait the null check after the button
    // below could see the old window.
    ASSERT_TRUE(waitFor([&] { return rig.services->help().window() == nullptr; }));

    rig.click("cmdHelp");
    EXPECT_EQ(rig.services->help().window(), nullptr) << "the Help button only queues F1";
    ASSERT_TRUE(waitFor([&] { return rig.services->help().window() != nullptr; }));
    EXPECT_TRUE(rig.services->help().window()->isVisible());
    rig.click("cmdHelp");
    processPostedEvents();
    int helpWindows = 0;
    // Counts visible help windows among all top-level widgets, because asking the services would
    // reveal only the one they know of.
    for (QWidget *widget : QApplication::topLevelWidgets())
        helpWindows += qobject_cast<QTextBrowser *>(widget) != nullptr && widget->isVisible() ? 1 : 0;
    EXPECT_EQ(helpWindows, 1) << "one help window, however often it is asked for";
    // The single box is the start-up notice.
    ASSERT_EQ(rig.services->boxes.size(), 1U) << "no error was shown: " << rig.services->boxes.back().text;
}

TEST_F(Help, onlyPlainF1OpensIt)
{
    WindowRig rig;
    rig.start();
    for (const Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier}) {
        QTest::keyClick(rig.txt(), Qt::Key_F1, modifier);
        EXPECT_EQ(rig.services->help().window(), nullptr) << modifier;
        processPostedEvents(); // what the key may have queued, as the Help button queues F1
        EXPECT_EQ(rig.services->help().window(), nullptr) << modifier;
    }
    // The same key on the same control without a modifier does open help, so the null results
    // above are down to the modifier and not to a key that went nowhere.
    QTest::keyClick(rig.txt(), Qt::Key_F1);
    ASSERT_NE(rig.services->help().window(), nullptr);
    EXPECT_TRUE(rig.services->help().window()->isVisible());
}

TEST_F(Help, opensBesideOrCentredOnTheWindowWithItsIcon)
{
    WindowRig rig;
    rig.start();
    QTest::keyClick(rig.drive1(), Qt::Key_F1);
    QTextBrowser *help = rig.services->help().window();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(waitFor([&] { return help->isVisible(); }));
    // Frame geometry includes the title bar and borders, which is what must not overlap on the
    // screen.
    const QRect main = rig.window->frameGeometry();
    const QRect shown = help->frameGeometry();
    // Two pixels in all are allowed, since halving odd sizes can move a centre by one in each
    // direction.
    const bool centred = (shown.center() - main.center()).manhattanLength() <= 2;
    // Beside means no overlap, level tops and a gap of at most 16 pixels on either side. A main
    // window at left 100 and 630 wide has right() 729, so help starting at 740 leaves 11 and
    // passes.
    const bool beside = !shown.intersects(main) && shown.top() == main.top() &&
                        std::min(std::abs(shown.left() - main.right()), std::abs(main.left() - shown.right())) <= 16;
    EXPECT_TRUE(centred || beside) << "main window at (" << main.x() << ", " << main.y() << ") " << main.width() << "x"
                                   << main.height() << ", help at (" << shown.x() << ", " << shown.y() << ") "
                                   << shown.width() << "x" << shown.height();
    EXPECT_TRUE(rig.window->screen()->availableGeometry().contains(shown));

    const QIcon icon = help->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int side : {16, 32})
        EXPECT_EQ(icon.pixmap(side).toImage(), rig.window->windowIcon().pixmap(side).toImage()) << side;
    help->close();
}

TEST_F(Help, missingFileIsReportedWithWhereItLooked)
{
    WindowRig rig(nullptr, false);
    rig.start();
    QTest::keyClick(rig.drive1(), Qt::Key_F1);
    // The notice from start-up and then the error. No wait is needed, because the key reports the
    // failure before it returns.
    ASSERT_EQ(rig.services->boxes.size(), 2U);
    const ShownBox &error = rig.services->boxes.back();
    EXPECT_EQ(error.style, okBox(Icon::Critical));
    EXPECT_EQ(error.title, "");
    EXPECT_NE(error.text.find("Help could not be completed."), std::string::npos) << error.text;
    EXPECT_NE(error.text.find((rig.temp / "help" / "path-selector.html").string()), std::string::npos) << error.text;
}

// --- The commands: Update and its move, a failed command, Close --------------

TEST_F(Commands, updateWithTwoYesAnswersMovesTheModules)
{
    WindowRig rig;
    const fs::path origin = rig.storeModules();
    rig.start();

    // Neither this folder nor its parent exists yet, so the move has to create both.
    const fs::path destination = rig.temp / "bigger-disk" / "Modules";
    rig.txt()->setText(QString::fromStdString(destination.string() + "/"));
    // Taken in the order the questions come: the first Yes agrees to copy and the second confirms
    // the move.
    rig.services->answers = {Answer::Yes, Answer::Yes};
    rig.click("cmdUPD");

    EXPECT_EQ(rig.services->titles(),
              (std::vector<std::string>{"", "Copy Files?", "CONFIRM MOVE FILES", "Folder Copy"}));
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_EQ(readFile(destination / "tlnotes.txt"), "notes");
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
    EXPECT_EQ(rig.rowOf("Bibles"), -1) << "the folder list shows the old folder as it is now";
    // Read through a new SettingsStore, so the value comes from the file and not from anything the
    // window remembers. The empty default would show up if the key had not been written.
    EXPECT_EQ(platform::SettingsStore(QString::fromStdString((rig.temp / "config").string()))
                  .read({"Corvantheline", "Module_Path", "ModulePAth"}, ""),
              destination.string() + "/");
}

// Told of every step of a copy; calls `onProgress` each time.
class CallingObserver : public platform::progress::MoveObserver {
public:
    explicit CallingObserver(std::function<void()> onProgress) : onProgress_(std::move(onProgress)) {}
    bool progress(const platform::progress::MoveProgress &) override
    {
        onProgress_();
        // True lets the copy go on; false would cancel it, as the progress dialog's own test
        // shows.
        return true;
    }

private:
    std::function<void()> onProgress_;
};

TEST_F(Commands, pressesPastAMoveDoNothingUntilItsLastMessage)
{
    WindowRig rig;
    const fs::path origin = rig.storeModules();
    rig.start();
    const fs::path destination = rig.temp / "new";
    rig.txt()->setText(QString::fromStdString(destination.string() + "/"));

    const char *const controls[] = {"txt", "cmdUPD", "Drive1", "Dir1", "cmdDefault", "cmdHelp", "cmdExit"};
    std::vector<std::string> pressedDuring;
    // What assistive technology does: its press is no input event, so it
    // reaches the window past the modal box or progress dialog.
    const auto pressPastTheMove = [&](const std::string &during) {
        pressedDuring.push_back(during);
        for (const char *name : controls)
            EXPECT_FALSE(rig.find<QWidget>(name)->isEnabled()) << name << " during " << during;
        QPushButton *close = rig.find<QPushButton>("cmdExit");
        QPushButton *update = rig.find<QPushButton>("cmdUPD");
        close->click();
        update->click();
        // Even what gets past a disabled button starts nothing.
        emit close->clicked();
        emit update->clicked();
        QTest::keyClick(rig.window, Qt::Key_F1);
        // QWidget::close() returns false when the window ignores the close event, so this shows a
        // refusal and not merely a delay.
        EXPECT_FALSE(rig.window->close()) << "the close box during " << during;
        EXPECT_TRUE(rig.window->isVisible()) << during;
    };
    // Set after start(), so the start-up notice is not among the moments recorded.
    rig.services->whileShown = [&](const ShownBox &box) { pressPastTheMove(box.title); };
    rig.services->makeObserver = [&] { return std::make_unique<CallingObserver>([&] { pressPastTheMove("copy"); }); };
    rig.services->answers = {Answer::Yes, Answer::Yes};
    rig.click("cmdUPD");

    EXPECT_EQ(rig.services->titles(),
              (std::vector<std::string>{"", "Copy Files?", "CONFIRM MOVE FILES", "Folder Copy"}))
        << "one move, told to its end";
    // Three boxes belong to the move, so the fourth entry must be at least one progress report
    // from the copy.
    ASSERT_GE(pressedDuring.size(), 4U);
    // The look before the question may report too; the move after it must.
    const auto confirmed = std::find(pressedDuring.begin(), pressedDuring.end(), "CONFIRM MOVE FILES");
    ASSERT_NE(confirmed, pressedDuring.end());
    // The search starts at the confirmation, so a report made before it cannot stand in for one
    // made during the move.
    EXPECT_NE(std::find(confirmed, pressedDuring.end(), "copy"), pressedDuring.end()) << "pressed during the move";
    EXPECT_EQ(pressedDuring.back(), "Folder Copy");
    EXPECT_EQ(readFile(destination / "Bibles" / "kjv.mod"), "In the beginning");
    EXPECT_FALSE(fs::exists(origin / "Bibles"));
    EXPECT_EQ(rig.services->help().window(), nullptr);
    EXPECT_TRUE(rig.window->isVisible());
    for (const char *name : controls)
        EXPECT_TRUE(rig.find<QWidget>(name)->isEnabled()) << name << " afterwards";
    EXPECT_EQ(QApplication::focusWidget(), rig.find<QPushButton>("cmdUPD")) << "the focus comes back";
}

TEST_F(Commands, failureOfAnUnguardedCommandIsShownAndTheProgramGoesOn)
{
    WindowRig rig;
    rig.start();
    // The settings folder is replaced by a file after start-up has read from it, so the window
    // starts normally and only the later save fails.
    fs::remove_all(rig.temp / "config");
    writeFile(rig.temp / "config", "the settings folder is now a file");
    rig.txt()->setText(QStringLiteral("/new/"));
    rig.click("cmdUPD");

    ASSERT_EQ(rig.services->boxes.size(), 2U);
    const ShownBox &error = rig.services->boxes.back();
    EXPECT_EQ(error.style, okBox(Icon::Critical));
    EXPECT_NE(error.text.find("Update could not be completed."), std::string::npos) << error.text;
    EXPECT_NE(error.text.find("Corvantheline.ini"), std::string::npos) << error.text;
    EXPECT_TRUE(rig.window->isVisible());

    // A second command after the failure shows that the window still works, and that the message
    // names the command that failed and not the first one.
    rig.click("cmdDefault");
    EXPECT_NE(rig.services->boxes.back().text.find("Restore Default could not be completed."), std::string::npos);
}

TEST_F(Commands, updateOnADamagedSettingsFileLeavesItAndNamesIt)
{
    WindowRig rig;
    const fs::path file = rig.temp / "config" / "Corvantheline.ini";
    // The length is given because the first of the three bytes is zero, at which a plain C string
    // would end. The stored folder above these bytes is in readable form.
    const std::string damaged =
        "[Module_Path]\nModulePAth=/old/\n[Other]\nblob=" + std::string("\x00\xff\x01", 3) + "\n";
    writeFile(file, damaged);
    rig.start();
    const std::size_t boxesAtStart = rig.services->boxes.size();
    rig.txt()->setText(QStringLiteral("/new/"));
    rig.click("cmdUPD");

    // Compared byte for byte, the three odd bytes included, so rewriting the file with the same
    // settings would fail too.
    EXPECT_EQ(readFile(file), damaged) << "what the message says and what is on disk agree";
    ASSERT_EQ(rig.services->boxes.size(), boxesAtStart + 1) << "one message, and no move offered";
    const ShownBox &error = rig.services->boxes.back();
    EXPECT_EQ(error.style, okBox(Icon::Critical));
    EXPECT_NE(error.text.find("Update could not be completed."), std::string::npos) << error.text;
    EXPECT_NE(error.text.find(file.string()), std::string::npos) << error.text;
}

TEST_F(Commands, closeAndTheCloseBoxEndTheProgram)
{
    for (const bool closeBox : {false, true}) {
        WindowRig rig;
        rig.start();
        // Queued before exec(), since a program ended before its event loop runs would leave that
        // loop waiting. The window is the timer's context, so the closing runs on its behalf.
        QTimer::singleShot(0, rig.window, [&] {
            if (closeBox)
                rig.window->close();
            else
                rig.click("cmdExit");
        });
        // If closing does not end the program, this ends the loop after five seconds with code 3,
        // so the check below fails and the test does not hang.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(3); });
        EXPECT_EQ(QApplication::exec(), 0) << (closeBox ? "close box" : "Close button");
        EXPECT_FALSE(rig.window->isVisible());
        EXPECT_FALSE(fs::exists(rig.temp / "config" / "Corvantheline.ini")) << "nothing is saved at exit";
    }
}

// --- The real message box and progress dialog ---------------------------------

TEST_F(MessageBox, showsStyleTextAndTitleAndReturnsTheAnswer)
{
    platform::QtServices services;
    // Filled in by the timer while the box is open, because nothing of the box can be reached
    // after messageBox() has returned.
    struct Seen {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text, title, details;
        QString defaultButton;
        int buttons = 0;
    } seen;
    // Call this before the messageBox() it is meant for. `button` is captured by value because the
    // timer fires after this function has returned; `seen` belongs to the test and can be captured
    // by reference.
    const auto answerWith = [&](QMessageBox::StandardButton button) {
        QTimer::singleShot(0, [&seen, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            seen.icon = box->icon();
            seen.text = box->text();
            seen.title = box->windowTitle();
            seen.details = box->detailedText();
            seen.defaultButton = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
            // Each standard button is one bit, so the ones in the binary form give the number of
            // buttons. Yes (0x4000) and No (0x10000) together have two ones, and OK alone has one.
            seen.buttons = static_cast<int>(QString::number(box->standardButtons(), 2).count(QLatin1Char('1')));
            box->button(button)->click();
        });
    };

    answerWith(QMessageBox::No);
    EXPECT_EQ(
        services.messageBox("Warning\r\nARE YOU SURE?", yesNoBox(Icon::Question, Answer::No), "CONFIRM MOVE FILES"),
        Answer::No);
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    // The carriage return is dropped on the way to the box; the details text is checked for the
    // same further down.
    EXPECT_EQ(seen.text, QStringLiteral("Warning\nARE YOU SURE?"));
    EXPECT_EQ(seen.title, QStringLiteral("CONFIRM MOVE FILES"));
    EXPECT_EQ(seen.buttons, 2);
    EXPECT_EQ(seen.defaultButton, QStringLiteral("&No"));

    answerWith(QMessageBox::Yes);
    EXPECT_EQ(services.messageBox("Copy?", yesNoBox(Icon::Question, Answer::Yes), "Copy Files?"), Answer::Yes);
    EXPECT_EQ(seen.defaultButton, QStringLiteral("&Yes"));

    answerWith(QMessageBox::Ok);
    EXPECT_EQ(services.messageBox("<b>Not Ready</b>", okBox(), {}, "why\r\nfile: reason"), Answer::Ok);
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    // No title was passed, so the box carries the program's name. The scripted services record
    // such a title as an empty string.
    EXPECT_EQ(seen.title, QStringLiteral("Path Selector"));
    EXPECT_EQ(seen.text, QStringLiteral("<b>Not Ready</b>"));
    EXPECT_EQ(seen.details, QStringLiteral("why\nfile: reason"));
    EXPECT_EQ(seen.buttons, 1);

    answerWith(QMessageBox::Ok);
    services.messageBox("failed", okBox(Icon::Critical), "MOVE ERROR");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

TEST_F(ProgressDialog, appearsForALongCopyAndCancels)
{
    QWidget parent;
    platform::ProgressDialog progress(&parent);
    platform::progress::MoveProgress state{0, 100, 0, 1000, "/old/Bibles"};
    EXPECT_TRUE(progress.progress(state));
    EXPECT_EQ(progress.dialog(), nullptr) << "a quick copy shows no dialog";
    state.bytesDone = 500;
    bool goesOn = true;
    ASSERT_TRUE(waitFor([&] {
        // progress() stands before `goesOn` so that it is called on every poll: with the operands
        // the other way round, one false would stop the reports that make the dialog appear.
        goesOn = progress.progress(state) && goesOn;
        return progress.dialog() != nullptr;
    })) << "a long copy shows the dialog";
    EXPECT_TRUE(goesOn);
    EXPECT_TRUE(progress.dialog()->isVisible());
    EXPECT_TRUE(progress.dialog()->labelText().contains(QStringLiteral("/old/Bibles")));
    const QProgressBar *bar = progress.dialog()->bar();
    EXPECT_GE(bar->value(), 0) << "counted, so not busy";
    EXPECT_LT(bar->value(), bar->maximum()) << "part done";
    // Cancelling only marks the dialog. The copy learns of it from the next progress(), which
    // returns false.
    progress.dialog()->cancel();
    EXPECT_FALSE(progress.progress(state));
    // The caller has to say that the copy has ended; this is what takes the dialog away.
    progress.finished();
    EXPECT_EQ(progress.dialog(), nullptr);
}

// Enter presses the box's default button, with its details open as before
// they were opened; from a mouse click on "Show Details" or from the keyboard.
TEST_F(MessageBox, enterPressesTheDefaultButtonWithTheDetailsOpen)
{
    struct Box {
        const char *title;
        platform::BoxStyle style;
        Answer answer;
        bool byKeyboard;
    };
    // The first two rows ask the same question by mouse and by keyboard, because the two ways can
    // leave the focus on different widgets. Defaults of No, Yes and OK are all covered, so a fixed
    // answer could not pass.
    const Box boxes[] = {
        {"CONFIRM MOVE FILES", yesNoBox(Icon::Question, Answer::No), Answer::No, false},
        {"CONFIRM MOVE FILES", yesNoBox(Icon::Question, Answer::No), Answer::No, true},
        {"Copy Files?", yesNoBox(Icon::Question, Answer::Yes), Answer::Yes, false},
        {"MOVE ERROR", okBox(Icon::Critical), Answer::Ok, false},
    };
    platform::QtServices services;
    for (const Box &b : boxes) {
        SCOPED_TRACE(std::string(b.title) + (b.byKeyboard ? " (keyboard)" : " (mouse)"));
        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (shown == nullptr)
                return;
            for (QAbstractButton *button : shown->buttons()) {
                // Qt gives its "Show Details" button the action role, while Yes, No and OK have
                // other roles. This finds it without depending on its caption.
                if (shown->buttonRole(button) != QMessageBox::ActionRole)
                    continue;
                if (b.byKeyboard) {
                    button->setFocus(Qt::TabFocusReason);
                    // Space presses the focused button. Return is kept for the step being tested.
                    QTest::keyClick(button, Qt::Key_Space);
                } else {
                    QTest::mouseClick(button, Qt::LeftButton);
                }
            }
            // Lets the box lay itself out with the details open before their visibility and the
            // focus are read.
            QCoreApplication::processEvents();
            const auto *text = shown->findChild<QTextEdit *>();
            opened = text != nullptr && text->isVisible();
            QWidget *focused = QApplication::focusWidget();
            // Sent to whichever widget has the focus, as a real key would be, since the opened
            // text or the details button may be holding it.
            QTest::keyClick(focused != nullptr ? focused : shown, Qt::Key_Return);
        });
        bool stayed = false;
        // If Return closes nothing, this rejects the box after three seconds, so the test reports
        // a failure and does not wait for ever.
        QTimer::singleShot(3000, [&stayed] {
            if (auto *stuck = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                stayed = true;
                stuck->reject();
            }
        });
        const Answer answer = services.messageBox("Move?", b.style, b.title, "what the move does");
        EXPECT_TRUE(opened) << "the details did not open";
        EXPECT_FALSE(stayed) << "Enter pressed no button";
        // After a forced close the answer says nothing about the Enter key, so it is not compared.
        if (!stayed) {
            EXPECT_EQ(answer, b.answer);
        }
    }
}

// Esc and the close box give no answer to a Yes/No question: the box stays
// until Yes or No is clicked.
TEST_F(MessageBox, aQuestionCannotBeDismissedWithoutAnAnswer)
{
    // `clicked` is in both rows the button that is not the default. An answer taken from the
    // default button, and not from the click, would therefore be noticed.
    struct Question {
        const char *title;
        platform::BoxStyle style;
        QMessageBox::StandardButton clicked;
        Answer answer;
    };
    const Question questions[] = {
        {"Copy Files?", yesNoBox(Icon::Question, Answer::Yes), QMessageBox::No, Answer::No},
        {"CONFIRM MOVE FILES", yesNoBox(Icon::Question, Answer::No), QMessageBox::Yes, Answer::Yes},
    };
    platform::QtServices services;
    for (const Question &question : questions) {
        bool stayedAfterEsc = false;
        bool stayedAfterClose = false;
        QTimer::singleShot(0, [&] {
            auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (shown == nullptr)
                return;
            QTest::keyClick(shown, Qt::Key_Escape);
            // Gives a close that was only queued the chance to happen before visibility is read;
            // the same is done after close().
            QCoreApplication::processEvents();
            stayedAfterEsc = shown->isVisible();
            shown->close();
            QCoreApplication::processEvents();
            stayedAfterClose = shown->isVisible();
            // Only this click ends the box, and it comes after both attempts have been recorded.
            shown->button(question.clicked)->click();
        });
        EXPECT_EQ(services.messageBox("Move?", question.style, question.title), question.answer) << question.title;
        EXPECT_TRUE(stayedAfterEsc) << question.title;
        EXPECT_TRUE(stayedAfterClose) << question.title;
    }

    // A box with OK alone still closes on Esc.
    QTimer::singleShot(0, [] {
        if (QWidget *shown = QApplication::activeModalWidget())
            QTest::keyClick(shown, Qt::Key_Escape);
    });
    // Presses OK after three seconds if Esc did nothing. The answer would be Ok either way, so it
    // cannot tell the two apart.
    QTimer::singleShot(3000, [] {
        if (auto *stuck = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            stuck->button(QMessageBox::Ok)->click();
    });
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(services.messageBox("Not Ready", okBox()), Answer::Ok);
    // Below the three seconds of the fallback, so only a box closed by Esc gets here in time.
    EXPECT_LT(took.elapsed(), 2500) << "Esc did not close the OK box";
}

} // namespace
