#include "ProgressDialog.h"

#include "SizeText.h"

#include "platform/Services.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>

namespace platform {

namespace {
constexpr qint64 kShowAfterMs = 500;
constexpr qint64 kRefreshEveryMs = 40;
constexpr int kSteps = 1000;

QString tr(const char *text)
{
    return QCoreApplication::translate("ProgressDialog", text);
}

QString count(std::uint64_t n)
{
    return QLocale().toString(static_cast<qulonglong>(n));
}

// Full only once all is done: a full bar with work left looks stuck.
int steps(std::uint64_t done, std::uint64_t total)
{
    if (done >= total)
        return kSteps;
    return std::min(kSteps - 1, static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kSteps));
}

bool cancellable(progress::MovePhase phase)
{
    return phase == progress::MovePhase::Preparing || phase == progress::MovePhase::Copying ||
           phase == progress::MovePhase::Flushing;
}
} // namespace

ProgressDialog::ProgressDialog(QWidget *parent) : parent_(parent) {}

ProgressDialog::~ProgressDialog() = default;

QProgressDialog *ProgressDialog::dialog() const
{
    return dialog_.get();
}

void ProgressDialog::show()
{
    dialog_ = std::make_unique<QProgressDialog>(parent_);
    dialog_->setObjectName(QStringLiteral("moveProgress"));
    dialog_->setWindowTitle(QString::fromLatin1(kApplicationTitle));
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumDuration(0);
    dialog_->setRange(0, kSteps);
    dialog_->setMinimumWidth(420);
    cancel_ = new QPushButton(tr("Cancel"));
    cancel_->setObjectName(QStringLiteral("moveCancel"));
    dialog_->setCancelButton(cancel_);
    dialog_->show();
}

void ProgressDialog::showProgress(const progress::MoveProgress &progress)
{
    const QString folder = QString::fromStdString(progress.folder);
    switch (progress.phase) {
    case progress::MovePhase::Preparing:
        dialog_->setLabelText(tr("Looking at %1").arg(folder));
        showShare(0, 0);
        break;
    case progress::MovePhase::Copying:
        dialog_->setLabelText(tr("Copying %1\n%2 of %3 files, %4 of %5")
                                  .arg(folder, count(progress.filesDone), count(progress.filesTotal),
                                       sizeText(progress.bytesDone), sizeText(progress.bytesTotal)));
        if (progress.bytesTotal == 0)
            showShare(progress.filesDone, progress.filesTotal);
        else if (progress.filesDone < progress.filesTotal) // empty files and links may follow the last byte
            showShare(std::min(progress.bytesDone, progress.bytesTotal - 1), progress.bytesTotal);
        else
            showShare(progress.bytesDone, progress.bytesTotal);
        break;
    case progress::MovePhase::Flushing:
        dialog_->setLabelText(tr("Writing the copies to disk…"));
        showShare(0, 0);
        break;
    case progress::MovePhase::Deleting:
        dialog_->setLabelText(progress.filesTotal == 0
                                  ? tr("Deleting the old folders, which cannot be undone\n%1").arg(folder)
                                  : tr("Deleting the old folders, which cannot be undone\n%1\n%2 of %3 items")
                                        .arg(folder, count(progress.filesDone), count(progress.filesTotal)));
        showShare(progress.filesDone, progress.filesTotal);
        break;
    case progress::MovePhase::Renaming:
        dialog_->setLabelText(
            tr("Moving %1\n%2 of %3 items").arg(folder, count(progress.filesDone), count(progress.filesTotal)));
        showShare(progress.filesDone, progress.filesTotal);
        break;
    }
    cancel_->setEnabled(cancellable(progress.phase));
    shownPhase_ = progress.phase;
}

void ProgressDialog::showShare(std::uint64_t done, std::uint64_t total)
{
    if (total == 0) {
        dialog_->setRange(0, 0); // busy: nothing yet to count against
        return;
    }
    dialog_->setRange(0, kSteps);
    dialog_->setValue(steps(done, total));
}

bool ProgressDialog::progress(const progress::MoveProgress &progress)
{
    if (!clock_.isValid())
        clock_.start();
    const bool canCancel = cancellable(progress.phase);
    const bool cancelled = dialog_ != nullptr && dialog_->wasCanceled();
    const qint64 now = clock_.elapsed();
    // A new phase is shown at once: Cancel must not look offered once the
    // delete has begun.
    const bool newPhase = dialog_ != nullptr && progress.phase != shownPhase_;
    if (!newPhase && now - lastRefresh_ < kRefreshEveryMs)
        return !canCancel || !cancelled;
    lastRefresh_ = now;

    if (dialog_ == nullptr && now < kShowAfterMs) {
        // Not worth a dialog yet, but the window must not look frozen.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    }
    if (dialog_ == nullptr)
        show();
    if (!canCancel && !dialog_->isVisible())
        dialog_->show(); // closed by hand: the move goes on, and so does the window
    showProgress(progress);
    // Once nothing can be undone the dialog takes no input at all.
    QCoreApplication::processEvents(canCancel ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return !canCancel || !dialog_->wasCanceled();
}

void ProgressDialog::finished()
{
    dialog_.reset();
    cancel_ = nullptr;
    // What follows (the move after its description) waits its own half second.
    clock_.invalidate();
    lastRefresh_ = -1;
    shownPhase_.reset();
}

} // namespace platform
