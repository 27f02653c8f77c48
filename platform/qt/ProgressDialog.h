#pragma once

#include "platform/progress/Progress.h"

#include <QElapsedTimer>
#include <QPointer>

#include <memory>
#include <optional>

class QProgressDialog;
class QPushButton;
class QWidget;

namespace platform {

// One window for a whole move, shown once the move has run about half a
// second and kept up to its end: through the copy, the flush and the delete
// (or the renames); and for the look that works out the confirmation's
// details. Cancel works while looking, copying and flushing; after that
// nothing can be undone, so it is disabled. Keeps the window repainting.
class ProgressDialog : public progress::MoveObserver {
public:
    explicit ProgressDialog(QWidget *parent);
    ~ProgressDialog() override;

    bool progress(const progress::MoveProgress &progress) override;
    void finished() override;

    // The dialog, once shown (for tests).
    QProgressDialog *dialog() const;

private:
    void show();
    void showProgress(const progress::MoveProgress &progress);
    // A busy bar when `total` is not known yet (0).
    void showShare(std::uint64_t done, std::uint64_t total);

    QPointer<QWidget> parent_;
    QElapsedTimer clock_;
    qint64 lastRefresh_ = -1;
    std::optional<progress::MovePhase> shownPhase_; // what the dialog says now
    std::unique_ptr<QProgressDialog> dialog_;
    QPushButton *cancel_ = nullptr; // owned by the dialog
};

} // namespace platform
