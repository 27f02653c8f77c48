#pragma once

#include "platform/SettingKey.h"

#include <QString>

#include <string>

namespace platform {

// The per-user store addressed by application, section and key. On Windows the
// registry key where classic programs keep such settings; elsewhere one INI
// file per application in the user's configuration folder.
class SettingsStore {
public:
    explicit SettingsStore(QString folder = defaultFolder());

    // The stored value, or `defaultValue` when there is none or the store
    // cannot be read. Reading never rewrites the store. Throws Failure when
    // something other than a file (a folder, a named pipe, a device or a
    // socket) stands where the settings file belongs; it is not read, and
    // nothing waits for it.
    std::string read(const SettingKey &setting, const std::string &defaultValue) const;

    // Throws Failure unless the value reached the store.
    void save(const SettingKey &setting, const std::string &value) const;

    // Where the value of `application` lives, for messages and the README.
    QString location(const std::string &application) const;

    static QString defaultFolder();

private:
    QString folder_;
};

} // namespace platform
