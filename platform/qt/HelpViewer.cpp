/*
 * Shows a help topic, trying the system's compiled help first and an HTML page in a text browser
 * after that. Both attempts add to one list of tried paths, which becomes the failure's text when
 * neither finds a file. The browser window is made on first need, reused while it is open and
 * deleted when it closes.
 */
#include "HelpViewer.h"

#include "HelpViewerNative.h"

#include "platform/facts/Failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>

namespace platform {

namespace {

// Help context numbers and the topics that answer them.
QString topicFor(int context)
{
    // Every context number leads to the same topic; a case added here gives a number its own page.
    switch (context) {
    default:
        return QStringLiteral("path-selector.html");
    }
}

// Right of the owner, else left of it, else centred on it; on its screen. A
// window not shown yet has no frame: it is taken to get one like the owner's.
QPoint besideOrOver(const QWidget &owner, const QSize &clientSize)
{
    constexpr int gap = 8;
    const QRect main = owner.frameGeometry();
    // The owner's frame is added to the client size: with an owner of 800x600 framed as 816x639, a
    // 560x480 window counts as 576x519.
    const QSize size = clientSize + main.size() - owner.size();
    const QRect area = owner.screen()->availableGeometry();
    // QRect::right() is the last pixel inside, hence the 1: a frame ending at 915 puts the window
    // at 924, leaving 916 to 923 free.
    QRect placed(QPoint(main.right() + 1 + gap, main.top()), size);
    if (area.contains(placed))
        return placed.topLeft();
    placed.moveRight(main.left() - 1 - gap);
    if (area.contains(placed))
        return placed.topLeft();
    placed.moveCenter(main.center());
    // The left edge is applied last, so a window wider than the screen keeps its left side visible
    // and runs over on the right.
    placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() + 1 - size.width())));
    placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - size.height())));
    return placed.topLeft();
}

} // namespace

QString help::findIn(const QStringList &folders, const QString &name, QStringList &looked)
{
    for (const QString &folder : folders) {
        // Cleaning resolves the ".." that a search folder may contain, so the path reported is the
        // plain one.
        const QFileInfo candidate(QDir::cleanPath(folder + QLatin1Char('/') + name));
        looked << QDir::toNativeSeparators(candidate.absoluteFilePath());
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

HelpViewer::HelpViewer(QStringList searchFolders) : folders_(std::move(searchFolders)) {}

HelpViewer::~HelpViewer()
{
    // The pointer is null once the window has closed and deleted itself, and deleting null does
    // nothing.
    delete window_.data();
}

QStringList HelpViewer::defaultSearchFolders()
{
    return help::searchFoldersBeside(QCoreApplication::applicationDirPath());
}

void HelpViewer::show(int context, const QWidget *owner)
{
    QStringList looked;
    if (help::showCompiled(folders_, context, looked))
        return;
    const QString found = help::findIn(folders_, topicFor(context), looked);
    if (found.isEmpty())
        throw facts::Failure("The help file could not be found", looked.join(QStringLiteral(", ")).toStdString(),
                             "no such file");

    // Null before the first help and again after a close. A window still open keeps the place and
    // size the user gave it.
    if (window_ == nullptr) {
        window_ = new QTextBrowser;
        window_->setObjectName(QStringLiteral("helpWindow"));
        window_->setAttribute(Qt::WA_DeleteOnClose);
        window_->setOpenExternalLinks(true);
        // A window to read and put away: Esc closes it, as it does a dialog.
        auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
        QObject::connect(close, &QShortcut::activated, window_, &QWidget::close);
        window_->resize(560, 480);
        if (owner != nullptr) {
            window_->setWindowIcon(owner->windowIcon());
            window_->move(besideOrOver(*owner, window_->size()));
        }
    }
    // Loaded before the title is set, because the title is read from the loaded document.
    window_->setSource(QUrl::fromLocalFile(found));
    window_->setWindowTitle(window_->documentTitle().isEmpty() ? QStringLiteral("Path Selector Help")
                                                               : window_->documentTitle());
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace platform
