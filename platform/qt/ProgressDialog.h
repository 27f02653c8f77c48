#pragma once

#include "platform/progress/Progress.h"
#include "platform/progress/Share.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace platform {

// The window a move shows its progress in: the folder being worked on above
// one bar, the phase and its counts under it, and Cancel. Of one width
// whatever it says, centred over the window it belongs to; a long folder is
// shortened in its middle. Esc and the close box are Cancel, and do nothing
// once Cancel is disabled.
class ProgressWindow : public QDialog {
    Q_OBJECT

public:
    explicit ProgressWindow(QWidget *parent);

    void setPlace(const QString &folder);
    void setStatus(const QString &status);
    // A busy bar for none.
    void setShare(std::optional<double> share);
    void setCancellable(bool cancellable);

    bool wasCanceled() const { return canceled_; }
    void cancel();

    QString labelText() const { return place_; }
    QString statusText() const;
    QProgressBar *bar() const { return bar_; }

    static constexpr int kSteps = 1000;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void elidePlace();

    QString place_;
    QLabel *placeLabel_;
    QProgressBar *bar_;
    QLabel *status_;
    QPushButton *cancel_;
    bool canceled_ = false;
};

// One window for a whole move, shown once the move has run about half a
// second and kept up to its end, its bar going once from empty to full:
// through the copy, the flush and the delete (or the renames); and a busy bar
// for the look that works out the confirmation's details. Cancel works while
// looking, copying and flushing; after that nothing can be undone, so it is
// disabled. Keeps the window repainting.
class ProgressDialog : public progress::MoveObserver {
public:
    explicit ProgressDialog(QWidget *parent);
    ~ProgressDialog() override;

    bool progress(const progress::MoveProgress &progress) override;
    void finished() override;

    // The window, once shown (for tests).
    ProgressWindow *dialog() const;

private:
    void show();
    void showProgress(const progress::MoveProgress &progress, std::optional<double> share);

    QPointer<QWidget> parent_;
    QElapsedTimer clock_;
    qint64 lastRefresh_ = -1;
    std::optional<progress::MovePhase> shownPhase_; // what the window says now
    progress::MoveShare share_;
    std::uint64_t filesCopied_ = 0; // for the phases after the copy
    std::unique_ptr<ProgressWindow> dialog_;
};

} // namespace platform
