#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace platform::ini {

// One value of an INI file in the syntax QSettings (IniFormat) reads and
// writes, so that files earlier versions wrote, and programs reading them
// through QSettings, agree with us. Sections and keys are matched exactly,
// letter case included, as QSettings does on Linux; of several entries for
// one key the last in the file counts, as it does for QSettings.

// The text stored for `key` in `section`, or nothing when there is no such
// entry or its value is not one text (a list, or another typed value).
std::optional<QString> value(QByteArrayView file, const QString &section, const QString &key);

// The file with the value of `key` in `section` set to `text`: the entry that
// value() reads is rewritten from its equals sign to the end of its value, or
// one line is added (and the section when missing), in the file's own line
// ending. Every other byte stays as it was.
QByteArray withValue(QByteArrayView file, const QString &section, const QString &key, const QString &text);

// `text` as QSettings writes a string value.
QByteArray encoded(const QString &text);

} // namespace platform::ini
