#pragma once

#include "platform/FileSystemObject.h"

#include <QElapsedTimer>
#include <QPointer>

#include <memory>

class QProgressDialog;
class QWidget;

namespace platform {

// Shows how a long copy goes, once it has taken more than about half a second,
// and lets the user cancel it. Keeps the window repainting meanwhile.
class ProgressDialog : public CopyObserver {
public:
    explicit ProgressDialog(QWidget *parent);
    ~ProgressDialog() override;

    bool progress(const CopyProgress &progress) override;
    void finished() override;
    void stillWorking() override;

    // The dialog, once shown (for tests).
    QProgressDialog *dialog() const;

private:
    QPointer<QWidget> parent_;
    QElapsedTimer clock_;
    qint64 lastRefresh_ = -1;
    std::unique_ptr<QProgressDialog> dialog_;
};

} // namespace platform
