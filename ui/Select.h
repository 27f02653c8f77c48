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
class MoveSupport;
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
    Select(platform::Services &services, platform::MoveSupport &moves, const platform::PathConventions &conventions,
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
    // A caption wider than its button in the window's font widens the button
    // about its centre, into the free space of its row: every button keeps the
    // one font.
    void fitCaption(QPushButton *button);
    void wireEvents();

    // Runs one event's handler. A failure the handler does not guard is shown
    // here, once. An event that comes while another runs reached the window
    // through the event loop of a message box or the progress dialog, past
    // their modality (assistive technology presses buttons that way): it is
    // dropped.
    void runEvent(const QString &what, const std::function<void()> &handler);
    // A command: runs as an event with the window's controls disabled, so no
    // command can start inside it and screen readers tell the user so.
    void runCommand(const QString &what, const std::function<void()> &handler);
    // A list's Change: part of the running event when the logic's own setting
    // of the list raised it, else an event of its own.
    void runChange(const QString &what, const std::function<void()> &handler);
    // Sets a list on the logic's behalf; the Change it raises runs inside.
    void setList(const std::function<void()> &operation);
    void setControlsEnabled(bool enabled);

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
    int listSettingDepth_ = 0;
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
