/*
 * Reads and writes single string settings through QSettings, using the registry on Windows and one
 * INI file per application elsewhere. Both directions build the place from the application name,
 * open a fresh QSettings on it, enter the section as a group and address the key inside that.
 * Nothing is cached between calls; the folder is the only state held. Reading answers with the
 * caller's default when the store cannot be used, while saving checks the store before and after
 * the change and throws Failure instead.
 */
#include "SettingsStore.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace platform {

namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

#ifndef Q_OS_WIN
// Why the file at `location` could not be rewritten without losing what it
// holds, or nothing when it could. Rewriting goes through QSettings, which
// keeps only what it understood: a file that is not plain UTF-8 text, or that
// cannot be read, is not ours to rewrite.
std::string whyNotRewritable(const QString &location)
{
    QFile file(location);
    // A missing file holds nothing to lose, so a first save may create it.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return "the settings file cannot be read";
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own: after an error it just returns the bytes it got,
    // so a partial read shows only here.
    if (file.error() != QFileDevice::NoError)
        return "the settings file cannot be read";
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // Control characters need their own test because they can be valid UTF-8: a zero byte decodes
    // without error, yet is caught here. Tab, line feed and carriage return are ordinary in a text
    // file.
    const bool control = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.category() == QChar::Other_Control && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
               c != QLatin1Char('\r');
    });
    if (utf8.hasError() || control)
        return "the settings file is damaged (it holds bytes that are not text)";
    return {};
}
#endif

#ifdef Q_OS_WIN
// Whether the registry key at `path` ("HKEY_CURRENT_USER\..." or
// "HKEY_LOCAL_MACHINE\...") is there. QSettings creates the key it opens, and
// reading must leave the registry as it was.
bool registryKeyExists(const QString &path)
{
    // For "HKEY_CURRENT_USER\Software\App" the root is "HKEY_CURRENT_USER" and the rest, taken
    // below, is "Software\App".
    const QString root = path.section(QLatin1Char('\\'), 0, 0);
    HKEY base = nullptr;
    if (root == QLatin1String("HKEY_CURRENT_USER"))
        base = HKEY_CURRENT_USER;
    else if (root == QLatin1String("HKEY_LOCAL_MACHINE"))
        base = HKEY_LOCAL_MACHINE;
    else
        return true; // not a path that this check knows; QSettings decides
    const QString rest = path.section(QLatin1Char('\\'), 1);
    HKEY key = nullptr;
    // Any failure to open counts as absent, a key without read permission included, so the reader
    // then falls back to its default.
    if (::RegOpenKeyExW(base, reinterpret_cast<const wchar_t *>(rest.utf16()), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}
#endif

std::unique_ptr<QSettings> open(const QString &location)
{
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(location, QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(location, QSettings::IniFormat);
#endif
}

} // namespace

SettingsStore::SettingsStore(QString folder) : folder_(std::move(folder)) {}

QString SettingsStore::defaultFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
}

QString SettingsStore::location(const std::string &application) const
{
#ifdef Q_OS_WIN
    return folder_ + QLatin1Char('\\') + q(application);
#else
    // Folder "/home/me/.config" and application "App" give "/home/me/.config/App.ini".
    return folder_ + QLatin1Char('/') + q(application) + QStringLiteral(".ini");
#endif
}

std::string SettingsStore::read(const SettingKey &setting, const std::string &defaultValue) const
{
#ifdef Q_OS_WIN
    if (!registryKeyExists(location(setting.application) + QLatin1Char('\\') + q(setting.section)))
        return defaultValue;
#endif
    const auto settings = open(location(setting.application));
    if (settings->status() != QSettings::NoError)
        return defaultValue;
    settings->beginGroup(q(setting.section));
    const QVariant value = settings->value(q(setting.key));
    // Only a missing key gives an invalid value; a stored empty string is valid and comes back as
    // empty, not as the default.
    if (!value.isValid())
        return defaultValue;
    return value.toString().toStdString();
}

void SettingsStore::save(const SettingKey &setting, const std::string &value) const
{
    const QString where = location(setting.application);
    // Builds the exception without throwing it; each caller throws the result.
    const auto refuse = [&where](const std::string &why) {
        return Failure("The module folder setting could not be saved", where.toStdString(),
                       why + "; the file was left as it was");
    };
#ifndef Q_OS_WIN
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder_))
        throw Failure("The module folder setting could not be saved", where.toStdString(),
                      "its folder cannot be created");
    // Has to run before QSettings opens the file and writes its own understanding of it back.
    if (const std::string why = whyNotRewritable(where); !why.empty())
        throw refuse(why);
#endif
    const auto settings = open(where);
    if (settings->status() == QSettings::AccessError)
        throw refuse("the settings store cannot be read");
    if (settings->status() == QSettings::FormatError)
        throw refuse("the settings store is damaged");
    settings->beginGroup(q(setting.section));
    settings->setValue(q(setting.key), q(value));
    settings->endGroup();
    // Forces the change out now, so that a failed write shows in the status below; left to the
    // destructor, it would come too late to report.
    settings->sync();
    if (settings->status() != QSettings::NoError)
        throw Failure("The module folder setting could not be saved", where.toStdString(),
                      settings->status() == QSettings::AccessError ? "the settings store cannot be written"
                                                                   : "the settings store is damaged");
}

} // namespace platform
