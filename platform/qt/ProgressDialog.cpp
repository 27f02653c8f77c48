#include "ProgressDialog.h"

#include "platform/Services.h"
#include "platform/facts/Numbers.h"
#include "platform/progress/Counts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
constexpr qint64 kShowAfterMs = 500;
constexpr qint64 kRefreshEveryMs = 40;
// Wide enough for the longest phase and its counts on two lines.
constexpr int kWidth = 480;

QString tr(const char *text)
{
    return QCoreApplication::translate("ProgressDialog", text);
}

QString text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

QString count(std::uint64_t n)
{
    return text(facts::countText(n));
}

bool cancellable(progress::MovePhase phase)
{
    return phase == progress::MovePhase::Preparing || phase == progress::MovePhase::Copying ||
           phase == progress::MovePhase::Flushing;
}

// "9,001 of 18,000 files", then the folders once the files are done.
QString doneOf(const progress::MoveProgress &progress)
{
    if (progress.filesDone < progress.filesTotal || progress.foldersTotal == 0)
        return tr("%1 of %2").arg(count(progress.filesDone), text(progress::filesText(progress.filesTotal)));
    return tr("%1, %2 of %3")
        .arg(text(progress::filesText(progress.filesTotal)), count(progress.foldersDone),
             text(progress::foldersText(progress.foldersTotal)));
}

// The phase, and how far it is in the counts the details used.
QString statusOf(const progress::MoveProgress &progress, bool counted, std::uint64_t filesCopied)
{
    switch (progress.phase) {
    case progress::MovePhase::Preparing:
        if (counted)
            return tr("Checking the old folders before deleting them: %1 copied")
                .arg(text(progress::filesText(filesCopied)));
        return tr("Looking at the folders to move");
    case progress::MovePhase::Copying:
        return tr("Copying: %1 of %2, %3 of %4")
            .arg(count(progress.filesDone), text(progress::filesText(progress.filesTotal)),
                 text(facts::sizeText(progress.bytesDone)), text(facts::sizeText(progress.bytesTotal)));
    case progress::MovePhase::Flushing:
        return tr("Writing the copies to disk: %1 copied").arg(text(progress::filesText(filesCopied)));
    case progress::MovePhase::Deleting:
        if (progress.filesTotal + progress.foldersTotal == 0)
            return tr("Deleting the old folders, which cannot be undone");
        return tr("Deleting the old folders, which cannot be undone: %1").arg(doneOf(progress));
    case progress::MovePhase::Renaming:
        if (progress.filesTotal + progress.foldersTotal == 0)
            return tr("Moving by renaming");
        return tr("Moving by renaming: %1").arg(doneOf(progress));
    }
    return {};
}
} // namespace

ProgressWindow::ProgressWindow(QWidget *parent)
    : QDialog(parent), placeLabel_(new QLabel(this)), bar_(new QProgressBar(this)), status_(new QLabel(this)),
      cancel_(new QPushButton(tr("Cancel"), this))
{
    setObjectName(QStringLiteral("moveProgress"));
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowModality(Qt::ApplicationModal);
    placeLabel_->setObjectName(QStringLiteral("movePlace"));
    placeLabel_->setTextFormat(Qt::PlainText);
    bar_->setObjectName(QStringLiteral("moveBar"));
    bar_->setAccessibleName(tr("Progress of the move"));
    bar_->setRange(0, kSteps);
    bar_->setValue(0);
    status_->setObjectName(QStringLiteral("moveStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    // Two lines kept for it, so the window does not jump as it changes.
    status_->setMinimumHeight(2 * status_->fontMetrics().lineSpacing());
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cancel_->setObjectName(QStringLiteral("moveCancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::cancel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(placeLabel_);
    layout->addWidget(bar_);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setFixedWidth(kWidth);
    placeLabel_->setFixedWidth(kWidth - layout->contentsMargins().left() - layout->contentsMargins().right());
    status_->setFixedWidth(placeLabel_->width());
}

void ProgressWindow::setPlace(const QString &folder)
{
    if (folder == place_)
        return;
    place_ = folder;
    elidePlace();
}

void ProgressWindow::elidePlace()
{
    placeLabel_->setText(placeLabel_->fontMetrics().elidedText(place_, Qt::ElideMiddle, placeLabel_->width()));
    placeLabel_->setToolTip(place_);
    placeLabel_->setAccessibleName(place_);
}

void ProgressWindow::setStatus(const QString &status)
{
    status_->setText(status);
}

QString ProgressWindow::statusText() const
{
    return status_->text();
}

void ProgressWindow::setShare(std::optional<double> share)
{
    if (!share) {
        bar_->setRange(0, 0);
        return;
    }
    bar_->setRange(0, kSteps);
    // Full only when all is done: a full bar with work left looks stuck.
    const int steps = *share >= 1 ? kSteps : std::min(kSteps - 1, static_cast<int>(std::floor(*share * kSteps)));
    bar_->setValue(std::max(bar_->value(), steps));
}

void ProgressWindow::setCancellable(bool cancellable)
{
    cancel_->setEnabled(cancellable);
}

void ProgressWindow::cancel()
{
    canceled_ = true;
}

void ProgressWindow::closeEvent(QCloseEvent *event)
{
    // The move goes on until it has stopped, so the window stays.
    event->ignore();
    if (cancel_->isEnabled())
        cancel();
}

void ProgressWindow::reject()
{
    if (cancel_->isEnabled())
        cancel();
}

void ProgressWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    elidePlace();
}

void ProgressWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Over the middle of the window it belongs to, not wherever it would
    // have grown to.
    if (const QWidget *owner = parentWidget(); owner != nullptr && owner->isVisible()) {
        const QRect frame = frameGeometry();
        move(owner->window()->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2) +
             (pos() - frame.topLeft()));
    }
}

ProgressDialog::ProgressDialog(QWidget *parent) : parent_(parent) {}

ProgressDialog::~ProgressDialog() = default;

ProgressWindow *ProgressDialog::dialog() const
{
    return dialog_.get();
}

void ProgressDialog::show()
{
    dialog_ = std::make_unique<ProgressWindow>(parent_);
    dialog_->show();
}

void ProgressDialog::showProgress(const progress::MoveProgress &progress, std::optional<double> share)
{
    dialog_->setPlace(QString::fromStdString(progress.folder));
    dialog_->setStatus(statusOf(progress, share.has_value(), filesCopied_));
    dialog_->setShare(share);
    dialog_->setCancellable(cancellable(progress.phase));
    shownPhase_ = progress.phase;
}

bool ProgressDialog::progress(const progress::MoveProgress &progress)
{
    if (!clock_.isValid())
        clock_.start();
    const std::optional<double> share = share_.update(progress, progress::MoveShare::Clock::now());
    if (progress.phase == progress::MovePhase::Copying)
        filesCopied_ = progress.filesDone;
    const bool canCancel = cancellable(progress.phase);
    const bool cancelled = dialog_ != nullptr && dialog_->wasCanceled();
    const qint64 now = clock_.elapsed();
    // A new phase is shown at once: Cancel must not look offered once the
    // delete has begun. So is the end, which a refresh might otherwise miss.
    const bool newPhase = dialog_ != nullptr && progress.phase != shownPhase_;
    const bool whole = dialog_ != nullptr && share && *share >= 1;
    if (!newPhase && !whole && now - lastRefresh_ < kRefreshEveryMs)
        return !canCancel || !cancelled;
    lastRefresh_ = now;

    if (dialog_ == nullptr && now < kShowAfterMs) {
        // Not worth a window yet, but the main window must not look frozen.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    }
    if (dialog_ == nullptr)
        show();
    if (!dialog_->isVisible())
        dialog_->show(); // hidden by someone else: the move goes on, and so does its window
    showProgress(progress, share);
    // Once nothing can be undone the window takes no input at all.
    QCoreApplication::processEvents(canCancel ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return !canCancel || !dialog_->wasCanceled();
}

void ProgressDialog::finished()
{
    dialog_.reset();
    // What follows (the move after its description) waits its own half second.
    clock_.invalidate();
    lastRefresh_ = -1;
    shownPhase_.reset();
    share_ = progress::MoveShare();
    filesCopied_ = 0;
}

} // namespace platform
