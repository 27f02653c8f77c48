#include "Select.h"

#include "Accessible.h"
#include "DirectoryList.h"
#include "DriveList.h"

#include "platform/PathConventions.h"
#include "platform/Services.h"
#include "platform/facts/Failure.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

// The pictures live in this static library; naming its resources here keeps
// the linker from dropping them.
static void loadPictures()
{
    Q_INIT_RESOURCE(ui);
}

namespace ui {

namespace {

// The layout is given in twips; 15 twips make a pixel at 96 dots per inch and
// Qt scales pixels on denser screens.
constexpr int px(int twips)
{
    return twips / 15;
}

void place(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(px(left), px(top), px(width), px(height));
}

// "MS Sans Serif" where it exists, else the platform's sans-serif. Asked
// first, as a missing family sends the font matcher on a costly search.
QFont textBoxFont()
{
    const QString classic = QStringLiteral("MS Sans Serif");
    QFont font =
        QFontDatabase::hasFamily(classic) ? QFont(classic) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

// One more level of `depth` for as long as it lives.
class Nesting {
public:
    explicit Nesting(int &depth) : depth_(depth) { ++depth_; }
    ~Nesting() { --depth_; }
    Nesting(const Nesting &) = delete;
    Nesting &operator=(const Nesting &) = delete;

private:
    int &depth_;
};

// Where the lists start before the stored folder is tried: a first start
// whose stored folder is missing can still browse from there.
std::string homeFolder()
{
    return QDir::toNativeSeparators(QDir::homePath()).toStdString();
}

} // namespace

Select::Select(platform::Services &services, platform::MoveSupport &moves, const platform::PathConventions &conventions,
               const std::vector<platform::Drive> &drives, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      services_(services), conventions_(conventions), logic_(*this, services, moves, conventions)
{
    loadPictures();
    installAccessibleInterfaces();
    setObjectName(QStringLiteral("Select"));
    setWindowTitle(QStringLiteral("Corvantheline Drive and Path Selector"));
    // Pixmaps of a named format: QIcon::addFile would load every image plugin
    // to find out what the files are. Every size a desktop may ask for, up to
    // a dock's on a dense screen.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap(QStringLiteral(":/icons/path-selector-%1.png").arg(size), "PNG"));
    setWindowIcon(icon);
    setFixedSize(px(9450), px(4320));
    // The layout was drawn for 8 point captions.
    QFont captions = font();
    captions.setPointSizeF(8.25);
    setFont(captions);
    createControls(drives);
    wireEvents();
    qApp->installEventFilter(this);
}

Select::~Select()
{
    qApp->removeEventFilter(this);
}

void Select::createControls(const std::vector<platform::Drive> &drives)
{
    label1_ = new QLabel(QStringLiteral("Current Corvantheline Module Folder"), this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setAlignment(Qt::AlignCenter);
    place(label1_, 840, 120, 7095, 255);

    txt_ = new QLineEdit(this);
    txt_->setObjectName(QStringLiteral("txt"));
    txt_->setMaxLength(32767);
    txt_->setFont(textBoxFont());
    txt_->setAccessibleName(label1_->text());
    label1_->setBuddy(txt_);
    place(txt_, 840, 360, 7095, 495);

    const auto button = [this](const char *name, const QString &caption, int left, int top) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setDefault(false);
        place(b, left, top, 1215, 495);
        return b;
    };
    cmdUPD_ = button("cmdUPD", QStringLiteral("Update"), 8040, 360);

    drive1_ = new DriveList(conventions_, this);
    drive1_->setDrives(drives, homeFolder());
    place(drive1_, 840, 960, 2775, 315);

    dir1_ = new DirectoryList(conventions_, this);
    dir1_->showStartFolder(homeFolder());
    place(dir1_, 3720, 960, 4215, 3240);

    cmdDefault_ = button("cmdDefault", QStringLiteral("Restore Default"), 8040, 960);

    l2_ = new QLabel(this);
    l2_->setObjectName(QStringLiteral("L2"));
    l2_->setAlignment(Qt::AlignCenter);
    l2_->setWordWrap(true);
    place(l2_, 0, 2160, 3615, 1215);

    cmdHelp_ = button("cmdHelp", QStringLiteral("Help"), 2400, 3600);
    cmdExit_ = button("cmdExit", QStringLiteral("Close"), 8040, 3720);

    for (QLabel *label : {label1_, l2_})
        label->setFocusPolicy(Qt::NoFocus);
    const QList<QWidget *> order{drive1_, dir1_, txt_, cmdUPD_, cmdExit_, cmdDefault_, cmdHelp_};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    setFocusProxy(drive1_);

    for (QPushButton *b : {cmdUPD_, cmdDefault_, cmdHelp_, cmdExit_})
        fitCaption(b);
}

void Select::fitCaption(QPushButton *button)
{
    // Clear of the other controls and the window's edges.
    constexpr int gap = 3;
    const QRect designed = button->geometry();
    const int wanted = button->sizeHint().width();
    if (wanted <= designed.width())
        return;
    int left = gap;
    int right = width() - gap;
    for (const QWidget *other : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect g = other->geometry();
        if (other == button || g.bottom() < designed.top() || g.top() > designed.bottom())
            continue;
        if (g.center().x() < designed.center().x())
            left = std::max(left, g.right() + 1 + gap);
        else
            right = std::min(right, g.left() - gap);
    }
    const int fitted = std::max(designed.width(), std::min(wanted, right - left));
    const int x = std::max(left, std::min(designed.center().x() - fitted / 2, right - fitted));
    button->setGeometry(x, designed.y(), fitted, designed.height());
}

void Select::wireEvents()
{
    drive1_->onChange = [this] { runChange(tr("Changing the drive"), [this] { logic_.driveChanged(); }); };
    dir1_->onChange = [this] { runChange(tr("Changing the folder"), [this] { logic_.directoryChanged(); }); };
    dir1_->onOpen = [this](const std::string &path) {
        runEvent(tr("Opening the folder"), [this, path] { setList([this, path] { dir1_->showFolder(path); }); });
    };
    connect(cmdUPD_, &QPushButton::clicked, this, [this] {
        runCommand(tr("Update"), [this] {
            logic_.update();
            dir1_->refresh(); // a move may have emptied or filled the folder shown
        });
    });
    connect(cmdDefault_, &QPushButton::clicked, this,
            [this] { runCommand(tr("Restore Default"), [this] { logic_.restoreDefault(); }); });
    connect(cmdHelp_, &QPushButton::clicked, this,
            [this] { runCommand(tr("Help"), [this] { services_.sendKeys("{F1}"); }); });
    connect(cmdExit_, &QPushButton::clicked, this,
            [this] { runCommand(tr("Close"), [this] { services_.endProgram(); }); });
}

void Select::setVisible(bool visible)
{
    const bool firstShow = visible && !loaded_;
    if (firstShow) {
        loaded_ = true;
        runEvent(tr("Reading the module folder setting"), [this] { logic_.load(); });
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::setVisible(visible);
    if (firstShow) {
        drive1_->setFocus();
        // The focus is shown from the start, as after a Tab: the keyboard is
        // how much of this window is used.
        setAttribute(Qt::WA_KeyboardFocusChange);
        QTimer::singleShot(0, this, &Select::activate);
    }
}

void Select::activate()
{
    runCommand(tr("Start-up"), [this] { logic_.activate(); });
    emit activated();
}

void Select::closeEvent(QCloseEvent *event)
{
    // Not while a command runs: a move would go on unseen, and its outcome
    // would never be told.
    if (eventDepth_ > 0) {
        event->ignore();
        return;
    }
    event->accept();
    runEvent(tr("Close"), [this] { services_.endProgram(); });
}

bool Select::eventFilter(QObject *watched, QEvent *event)
{
    // F1 opens help whichever control has the focus, and whether a person
    // pressed it or the Help button sent it.
    // Shift+F1 and Ctrl+F1 are not help.
    const auto *key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent *>(event) : nullptr;
    if (key != nullptr && key->key() == Qt::Key_F1 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget != nullptr && widget->window() == this) {
            runCommand(tr("Help"), [this] { services_.showHelp(selector::kHelpContext); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Select::runCommand(const QString &what, const std::function<void()> &handler)
{
    if (eventDepth_ > 0)
        return;
    const QPointer<QWidget> focused = focusWidget();
    setControlsEnabled(false);
    runEvent(what, handler);
    setControlsEnabled(true);
    if (focused != nullptr)
        focused->setFocus();
}

void Select::runChange(const QString &what, const std::function<void()> &handler)
{
    // A failure passes out to the event that set the list.
    if (listSettingDepth_ > 0)
        handler();
    else
        runEvent(what, handler);
}

void Select::setList(const std::function<void()> &operation)
{
    const Nesting nesting(listSettingDepth_);
    operation();
}

void Select::setControlsEnabled(bool enabled)
{
    const QList<QWidget *> controls{txt_, cmdUPD_, drive1_, dir1_, cmdDefault_, cmdHelp_, cmdExit_};
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}

void Select::runEvent(const QString &what, const std::function<void()> &handler)
{
    if (eventDepth_ > 0)
        return;
    const Nesting nesting(eventDepth_);
    std::string failure;
    try {
        handler();
        return;
    } catch (...) {
        failure = platform::facts::failureText(std::current_exception());
    }
    try {
        services_.messageBox(tr("%1 could not be completed.").arg(what).toStdString() + "\r\n" + failure,
                             platform::okBox(platform::Icon::Critical));
    } catch (...) {
        // Nothing is left to tell the user with.
    }
}

std::string Select::text() const
{
    return txt_->text().toStdString();
}

void Select::setText(const std::string &text)
{
    txt_->setText(QString::fromStdString(text));
}

std::string Select::directoryPath() const
{
    return dir1_->path();
}

void Select::setDirectoryPath(const std::string &path)
{
    setList([this, &path] { dir1_->setPath(path); });
}

std::string Select::drive() const
{
    return drive1_->drive();
}

void Select::setDrive(const std::string &drive)
{
    setList([this, &drive] { drive1_->setDrive(drive); });
}

void Select::setHint(const std::string &caption)
{
    l2_->setText(QString::fromStdString(caption).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

} // namespace ui
