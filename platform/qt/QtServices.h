#pragma once

#include "HelpViewer.h"
#include "SettingsStore.h"

#include "platform/Services.h"

#include <QPointer>

class QWidget;

namespace platform {

// The run-time services on Qt: message boxes, the settings store, files, key
// sending, program end and help; and for a move, a progress dialog and the
// turn of one move. From its making on, numbers take the locale's digits.
class QtServices : public Services, public MoveSupport {
public:
    QtServices(SettingsStore settings = SettingsStore(), QStringList helpFolders = HelpViewer::defaultSearchFolders());

    // Message boxes and progress dialogs are modal to this window.
    void setWindow(QWidget *window) { window_ = window; }

    Answer messageBox(const std::string &text, BoxStyle style, const std::string &title = {},
                      const std::string &details = {}) override;
    std::string readSetting(const SettingKey &setting, const std::string &defaultValue) override;
    void saveSetting(const SettingKey &setting, const std::string &value) override;
    void copyFile(const std::string &source, const std::string &destination) override;
    void deleteFile(const std::string &path) override;
    void sendKeys(const std::string &keys) override;
    void endProgram() override;
    void showHelp(int context) override;
    std::unique_ptr<progress::MoveObserver> watchMove() override;
    std::unique_ptr<MoveLock> lockMove() override;
    std::vector<os::GuardedFolder> programFolders() override;

    const HelpViewer &help() const { return help_; }

private:
    SettingsStore settings_;
    HelpViewer help_;
    QPointer<QWidget> window_;
};

} // namespace platform
