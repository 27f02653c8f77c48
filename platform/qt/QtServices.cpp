#include "QtServices.h"

#include "LocaleNumbers.h"
#include "MoveLockFile.h"
#include "Pictures.h"
#include "ProgressDialog.h"

#include "platform/facts/Failure.h"
#include "platform/os/Writing.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace platform {

namespace {

// A Yes/No question has no third answer: Esc and the close box would
// otherwise answer No for the user, and "No" takes a branch of its own.
class QuestionBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Cancel) || event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        if (clickedButton() == nullptr) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

} // namespace

QtServices::QtServices(SettingsStore settings, QStringList helpFolders)
    : settings_(std::move(settings)), help_(std::move(helpFolders))
{
    useLocaleNumbers();
}

namespace {

QMessageBox::Icon qtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Critical:
        return QMessageBox::Critical;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// A box as wide as its title needs in the title bar. Qt sizes it for the
// title in its own title-bar font; the window manager's is often larger and
// bold, beside an icon and three buttons, so a short message ("Not Ready")
// had its title cut to its first letter.
void makeRoomForTitle(QMessageBox &box)
{
    QFont font = box.font();
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.25);
    const QFontMetrics metrics(font);
    const int wanted = metrics.horizontalAdvance(box.windowTitle()) + 6 * metrics.height();
    // The box's own layout, made once its icon, text and buttons are set.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      std::max(1, grid->columnCount()));
}

// Marks that only steer where a box's lines break; copied text leaves them out.
constexpr QChar kMayBreak(0x200B); // zero-width space
constexpr QChar kNoBreak(0x2060);  // word joiner

bool isBackslash(QChar c)
{
    return c == QLatin1Char('\\');
}

// A Windows path breaks at its separators. Qt's line breaking takes a
// backslash for a currency sign that binds to the letters beside it, so such
// a path had no break in it at all and ran past the box's right edge, with
// only its drive ("C:") breaking off onto a line of its own. A zero-width
// space after each backslash inside a word lets the line break there; a word
// joiner keeps the drive with the folder it starts. (Lines already break
// after a slash.)
QString breakablePaths(const QString &text)
{
    QString shown;
    shown.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        shown += c;
        const bool hasNext = i + 1 < text.size();
        const QChar next = hasNext ? text[i + 1] : QChar();
        const bool drive = c == QLatin1Char(':') && i > 0 && text[i - 1].isLetter() &&
                           (i < 2 || !text[i - 2].isLetterOrNumber()) && isBackslash(next);
        const bool afterDrive = i > 1 && text[i - 1] == QLatin1Char(':') && text[i - 2].isLetter();
        const bool insideWord = i > 0 && !text[i - 1].isSpace() && hasNext && !next.isSpace();
        if (drive)
            shown += kNoBreak;
        else if (isBackslash(c) && insideWord && !isBackslash(next) && !afterDrive)
            shown += kMayBreak;
    }
    return shown;
}

// Message texts break lines with CR LF; Qt breaks them at LF alone.
QString shownText(const std::string &text)
{
    return breakablePaths(QString::fromStdString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

// While a box is open, text copied from it (Ctrl+C, or a selection in its
// text) is the message's own, without the marks that steer its line breaks:
// a path pasted into Explorer or a terminal must be the path.
class CleanCopies {
public:
    CleanCopies()
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard == nullptr)
            return;
        copied_ = QObject::connect(clipboard, &QClipboard::changed, clipboard, [clipboard](QClipboard::Mode mode) {
            QString text = clipboard->text(mode);
            if (text.contains(kMayBreak) || text.contains(kNoBreak))
                clipboard->setText(text.remove(kMayBreak).remove(kNoBreak), mode);
        });
    }
    ~CleanCopies() { QObject::disconnect(copied_); }
    CleanCopies(const CleanCopies &) = delete;
    CleanCopies &operator=(const CleanCopies &) = delete;

private:
    QMetaObject::Connection copied_;
};

} // namespace

Answer QtServices::messageBox(const std::string &text, BoxStyle style, const std::string &title,
                              const std::string &details)
{
    const bool question = style.buttons == Buttons::YesNo;
    // The box takes its icon from its style: sharp at any density. Made
    // before the box, so that it outlives it.
    PictureStyle pictures;
    std::unique_ptr<QMessageBox> shown =
        question ? std::make_unique<QuestionBox>(window_) : std::make_unique<QMessageBox>(window_);
    QMessageBox &box = *shown;
    box.setObjectName(QStringLiteral("messageBox"));
    box.setStyle(&pictures);
    box.setTextFormat(Qt::PlainText);
    box.setText(shownText(text));
    box.setWindowTitle(QString::fromStdString(title.empty() ? std::string(kApplicationTitle) : title));
    box.setWindowModality(Qt::ApplicationModal);
    if (!details.empty()) {
        box.setDetailedText(shownText(details));
        // Enter answers the box whether or not its details were opened: the
        // button that opens them, focused by a click, must not take over as
        // the default.
        for (QAbstractButton *button : box.buttons())
            if (auto *push = qobject_cast<QPushButton *>(button);
                push && box.buttonRole(button) == QMessageBox::ActionRole)
                push->setAutoDefault(false);
        // Qt opens the details onto a handful of lines: enough for a reason,
        // a way and what is replaced, without scrolling.
        if (auto *detailsText = box.findChild<QTextEdit *>()) {
            constexpr int kLines = 16;
            const int margins = detailsText->height() - detailsText->viewport()->height();
            // Fixed, not a minimum: the box sizes itself from the text's
            // usual height, and a taller minimum would push it out the bottom.
            detailsText->setFixedHeight(kLines * detailsText->fontMetrics().lineSpacing() + std::max(margins, 0) +
                                        2 * static_cast<int>(detailsText->document()->documentMargin()));
        }
    }
    box.setIcon(qtIcon(style.icon));
    const CleanCopies cleanCopies;

    if (question) {
        QPushButton *yes = box.addButton(QMessageBox::Yes);
        QPushButton *no = box.addButton(QMessageBox::No);
        box.setDefaultButton(style.defaultButton == Answer::No ? no : yes);
        makeRoomForTitle(box);
        box.exec();
        return box.clickedButton() == yes ? Answer::Yes : Answer::No;
    }
    box.addButton(QMessageBox::Ok);
    makeRoomForTitle(box);
    box.exec();
    return Answer::Ok;
}

std::string QtServices::readSetting(const SettingKey &setting, const std::string &defaultValue)
{
    return settings_.read(setting, defaultValue);
}

void QtServices::saveSetting(const SettingKey &setting, const std::string &value)
{
    settings_.save(setting, value);
}

void QtServices::copyFile(const std::string &source, const std::string &destination)
{
    os::copyFile(source, destination);
}

void QtServices::deleteFile(const std::string &path)
{
    os::deleteFile(path);
}

void QtServices::sendKeys(const std::string &keys)
{
    if (keys != "{F1}")
        throw facts::Failure("These keys cannot be sent", keys, "only {F1} is supported");
    QWidget *target = QApplication::focusWidget();
    if (target == nullptr)
        target = QApplication::activeWindow();
    if (target == nullptr)
        target = window_;
    if (target == nullptr)
        throw facts::Failure("There is no window to send keys to", keys);
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier));
}

void QtServices::endProgram()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->hide();
    QCoreApplication::exit(0);
}

void QtServices::showHelp(int context)
{
    help_.show(context, window_);
}

std::unique_ptr<progress::MoveObserver> QtServices::watchMove()
{
    return std::make_unique<ProgressDialog>(window_);
}

std::unique_ptr<MoveLock> QtServices::lockMove()
{
    return tryLockMove(defaultMoveLockFile());
}

std::vector<os::GuardedFolder> QtServices::programFolders()
{
    std::vector<os::GuardedFolder> folders;
    const auto add = [&folders](const QString &folder, const char *what) {
        if (!folder.isEmpty())
            folders.push_back({std::filesystem::path(folder.toStdWString()), what});
    };
#ifndef Q_OS_WIN
    // Every application's settings file lives in the store's one folder.
    add(QFileInfo(settings_.location("settings")).absolutePath(), "the folder of the settings file");
#endif
    add(userLockFolder(), "the folder of this program's locks");
    return folders;
}

} // namespace platform
