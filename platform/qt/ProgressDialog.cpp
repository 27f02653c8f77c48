#include "ProgressDialog.h"

#include "platform/Services.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressDialog>

namespace platform {

namespace {
constexpr qint64 kShowAfterMs = 500;
constexpr qint64 kRefreshEveryMs = 40;
constexpr int kSteps = 1000;
} // namespace

ProgressDialog::ProgressDialog(QWidget *parent) : parent_(parent) {}

ProgressDialog::~ProgressDialog() = default;

QProgressDialog *ProgressDialog::dialog() const
{
    return dialog_.get();
}

bool ProgressDialog::progress(const CopyProgress &progress)
{
    if (!clock_.isValid())
        clock_.start();
    const qint64 now = clock_.elapsed();
    if (now - lastRefresh_ < kRefreshEveryMs)
        return dialog_ == nullptr || !dialog_->wasCanceled();
    lastRefresh_ = now;

    if (dialog_ == nullptr) {
        if (now < kShowAfterMs) {
            // Not worth a dialog yet, but the window must not look frozen.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return true;
        }
        dialog_ = std::make_unique<QProgressDialog>(parent_);
        dialog_->setObjectName(QStringLiteral("moveProgress"));
        dialog_->setWindowTitle(QString::fromLatin1(kApplicationTitle));
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        dialog_->setRange(0, kSteps);
        dialog_->setMinimumWidth(420);
        dialog_->show();
    }

    const QLocale locale;
    const double share = progress.bytesTotal == 0
                             ? (progress.filesTotal == 0 ? 1.0
                                                         : static_cast<double>(progress.filesDone) /
                                                               static_cast<double>(progress.filesTotal))
                             : static_cast<double>(progress.bytesDone) / static_cast<double>(progress.bytesTotal);
    if (progress.flushing) {
        dialog_->setLabelText(QCoreApplication::translate("ProgressDialog", "Writing the copies to disk…"));
        dialog_->setValue(kSteps);
        QCoreApplication::processEvents();
        return !dialog_->wasCanceled();
    }
    dialog_->setLabelText(QCoreApplication::translate("ProgressDialog", "Copying %1\n%2 of %3 files, %4 of %5")
                              .arg(QString::fromStdString(progress.folder))
                              .arg(locale.toString(static_cast<qulonglong>(progress.filesDone)))
                              .arg(locale.toString(static_cast<qulonglong>(progress.filesTotal)))
                              .arg(locale.formattedDataSize(static_cast<qint64>(progress.bytesDone)))
                              .arg(locale.formattedDataSize(static_cast<qint64>(progress.bytesTotal))));
    dialog_->setValue(static_cast<int>(share * kSteps));
    QCoreApplication::processEvents();
    return !dialog_->wasCanceled();
}

void ProgressDialog::finished()
{
    dialog_.reset();
}

void ProgressDialog::stillWorking()
{
    // Repaint only: the window takes no input while the old folders go.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace platform
