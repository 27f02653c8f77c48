/*
 * Keeps settings in the Windows registry, with one key per application under folder_, the
 * setting's section as a QSettings group inside it and the setting's key as the value name. A read
 * first checks that the section is there and falls back to the caller's default when anything is
 * missing or cannot be opened. A save opens the store, refuses if that already fails, then writes,
 * syncs and checks the status again.
 */
#include "SettingsStore.h"

#include "platform/facts/Failure.h"

#include <QSettings>

#include <windows.h>

namespace platform {

namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Whether the registry key at `path` ("HKEY_CURRENT_USER\\..." or
// "HKEY_LOCAL_MACHINE\\...") is there. QSettings creates the key it opens, and
// reading must leave the registry as it was.
bool registryKeyExists(const QString &path)
{
    const QString root = path.section(QLatin1Char('\\'), 0, 0);
    HKEY base = nullptr;
    if (root == QLatin1String("HKEY_CURRENT_USER"))
        base = HKEY_CURRENT_USER;
    else if (root == QLatin1String("HKEY_LOCAL_MACHINE"))
        base = HKEY_LOCAL_MACHINE;
    else
        return true; // not a path that this check knows; QSettings decides
    // For "HKEY_CURRENT_USER\Software\X" the root is the first part and this is "Software\X". It
    // is a named local because the pointer from utf16() below is valid only while the string lives
    // unchanged.
    const QString rest = path.section(QLatin1Char('\\'), 1);
    HKEY key = nullptr;
    if (::RegOpenKeyExW(base, reinterpret_cast<const wchar_t *>(rest.utf16()), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

} // namespace

QString SettingsStore::defaultFolder()
{
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings");
}

QString SettingsStore::location(const std::string &application) const
{
    return folder_ + QLatin1Char('\\') + q(application);
}

std::string SettingsStore::read(const SettingKey &setting, const std::string &defaultValue) const
{
    // The section's own key is tested, so an application stored without that section also gives
    // the default before QSettings opens anything.
    if (!registryKeyExists(location(setting.application) + QLatin1Char('\\') + q(setting.section)))
        return defaultValue;
    QSettings settings(location(setting.application), QSettings::NativeFormat);
    if (settings.status() != QSettings::NoError)
        return defaultValue;
    settings.beginGroup(q(setting.section));
    const QVariant value = settings.value(q(setting.key));
    // Invalid means that no such value is stored; a value stored as empty text is valid and is
    // returned empty, not replaced by the default.
    if (!value.isValid())
        return defaultValue;
    return value.toString().toStdString();
}

void SettingsStore::save(const SettingKey &setting, const std::string &value) const
{
    const QString where = location(setting.application);
    // Promises that nothing changed, so it is used only before setValue(); the failure thrown
    // after the write leaves that promise out.
    const auto refuse = [&where](const std::string &why) {
        return facts::Failure("The module folder setting could not be saved", where.toStdString(),
                              why + "; the file was left as it was");
    };
    QSettings settings(where, QSettings::NativeFormat);
    if (settings.status() == QSettings::AccessError)
        throw refuse("the settings store cannot be read");
    if (settings.status() == QSettings::FormatError)
        throw refuse("the settings store is damaged");
    settings.beginGroup(q(setting.section));
    settings.setValue(q(setting.key), q(value));
    settings.endGroup();
    // Writes out what is pending, so that the status read next covers the write and not just the
    // opening.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw facts::Failure("The module folder setting could not be saved", where.toStdString(),
                             settings.status() == QSettings::AccessError ? "the settings store cannot be written"
                                                                         : "the settings store is damaged");
}

} // namespace platform
