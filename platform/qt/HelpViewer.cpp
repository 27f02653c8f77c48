#include "HelpViewer.h"

#include "platform/Failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
// htmlhelp.h needs windows.h first.
#include <htmlhelp.h>
#endif

namespace platform {

namespace {

#ifdef Q_OS_WIN
const QString kCompiledHelp = QStringLiteral("Help.chm");
#endif

// Help context numbers and the topics that answer them.
QString topicFor(int context)
{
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
    const QSize size = clientSize + main.size() - owner.size();
    const QRect area = owner.screen()->availableGeometry();
    QRect placed(QPoint(main.right() + 1 + gap, main.top()), size);
    if (area.contains(placed))
        return placed.topLeft();
    placed.moveRight(main.left() - 1 - gap);
    if (area.contains(placed))
        return placed.topLeft();
    placed.moveCenter(main.center());
    placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() + 1 - size.width())));
    placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - size.height())));
    return placed.topLeft();
}

// The first `name` in `folders`, or nothing; adds each path it tried to `looked`.
QString findIn(const QStringList &folders, const QString &name, QStringList &looked)
{
    for (const QString &folder : folders) {
        const QFileInfo candidate(QDir::cleanPath(folder + QLatin1Char('/') + name));
        looked << QDir::toNativeSeparators(candidate.absoluteFilePath());
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

} // namespace

HelpViewer::HelpViewer(QStringList searchFolders) : folders_(std::move(searchFolders)) {}

HelpViewer::~HelpViewer()
{
    delete window_.data();
}

QStringList HelpViewer::defaultSearchFolders()
{
    const QString exe = QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
    return {exe, exe + QStringLiteral("/help")};
#else
    return {exe + QStringLiteral("/help"), exe + QStringLiteral("/../share/path-selector")};
#endif
}

void HelpViewer::show(int context, const QWidget *owner)
{
    QStringList looked;
#ifdef Q_OS_WIN
    // Help.chm can only be compiled on Windows; without it the topics it is
    // compiled from answer instead.
    if (const QString compiled = findIn(folders_, kCompiledHelp, looked); !compiled.isEmpty()) {
        if (::HtmlHelpW(nullptr, reinterpret_cast<LPCWSTR>(compiled.utf16()), HH_HELP_CONTEXT,
                        static_cast<DWORD_PTR>(context)) == nullptr)
            throw Failure("The help could not be opened", QDir::toNativeSeparators(compiled).toStdString(),
                          "the help viewer did not start");
        return;
    }
#endif
    const QString found = findIn(folders_, topicFor(context), looked);
    if (found.isEmpty())
        throw Failure("The help file could not be found", looked.join(QStringLiteral(", ")).toStdString(),
                      "no such file");

    if (window_ == nullptr) {
        window_ = new QTextBrowser;
        window_->setObjectName(QStringLiteral("helpWindow"));
        window_->setAttribute(Qt::WA_DeleteOnClose);
        window_->setOpenExternalLinks(true);
        window_->resize(560, 480);
        if (owner != nullptr) {
            window_->setWindowIcon(owner->windowIcon());
            window_->move(besideOrOver(*owner, window_->size()));
        }
    }
    window_->setSource(QUrl::fromLocalFile(found));
    window_->setWindowTitle(window_->documentTitle().isEmpty() ? QStringLiteral("Path Selector Help")
                                                               : window_->documentTitle());
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace platform
