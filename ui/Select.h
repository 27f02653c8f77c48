#pragma once

#include "selector/Controls.h"
#include "selector/Selector.h"

#include "platform/Drive.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace platform {
class PathConventions;
class Services;
} // namespace platform

namespace ui {

class DirectoryList;
class DriveList;

// The program's one window. Its events drive the module-folder logic; it is
// also the logic's view of the controls.
class Select : public QWidget, private selector::Controls {
    Q_OBJECT

public:
    Select(platform::Services &services, const platform::PathConventions &conventions,
           const std::vector<platform::Drive> &drives, QWidget *parent = nullptr);
    ~Select() override;

    const selector::SelectorState &state() const { return logic_.state(); }

    // Load before the first show, Activate once just after it.
    void setVisible(bool visible) override;

signals:
    // The start-up steps have run (the notice answered, the lists set).
    void activated();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void activate();
    void createControls(const std::vector<platform::Drive> &drives);
    void wireEvents();
    // Runs one event's handler. A failure the handler does not guard is shown
    // here, once, at the outermost event; nested events pass it outwards.
    void runEvent(const QString &what, const std::function<void()> &handler);

    // selector::Controls
    std::string text() const override;
    void setText(const std::string &text) override;
    std::string directoryPath() const override;
    void setDirectoryPath(const std::string &path) override;
    std::string drive() const override;
    void setDrive(const std::string &drive) override;
    void setHint(const std::string &caption) override;

    platform::Services &services_;
    const platform::PathConventions &conventions_;
    selector::Selector logic_;
    int eventDepth_ = 0;
    bool loaded_ = false;

    QLabel *label1_ = nullptr;
    QLineEdit *txt_ = nullptr;
    QPushButton *cmdUPD_ = nullptr;
    DriveList *drive1_ = nullptr;
    DirectoryList *dir1_ = nullptr;
    QPushButton *cmdDefault_ = nullptr;
    QLabel *l2_ = nullptr;
    QPushButton *cmdHelp_ = nullptr;
    QPushButton *cmdExit_ = nullptr;
};

} // namespace ui
