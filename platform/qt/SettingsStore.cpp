#include "SettingsStore.h"

#include "platform/Failure.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace platform {

namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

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
    return folder_ + QLatin1Char('/') + q(application) + QStringLiteral(".ini");
#endif
}

std::string SettingsStore::read(const SettingKey &setting, const std::string &defaultValue) const
{
    const auto settings = open(location(setting.application));
    if (settings->status() != QSettings::NoError)
        return defaultValue;
    settings->beginGroup(q(setting.section));
    const QVariant value = settings->value(q(setting.key));
    if (!value.isValid())
        return defaultValue;
    return value.toString().toStdString();
}

void SettingsStore::save(const SettingKey &setting, const std::string &value) const
{
    const QString where = location(setting.application);
#ifndef Q_OS_WIN
    if (!QDir().mkpath(folder_))
        throw Failure("The module folder setting could not be saved", where.toStdString(),
                      "its folder cannot be created");
#endif
    const auto settings = open(where);
    settings->beginGroup(q(setting.section));
    settings->setValue(q(setting.key), q(value));
    settings->endGroup();
    settings->sync();
    if (settings->status() != QSettings::NoError)
        throw Failure("The module folder setting could not be saved", where.toStdString(),
                      settings->status() == QSettings::AccessError ? "the settings store cannot be written"
                                                                   : "the settings store is damaged");
}

} // namespace platform
