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

struct Address {
    QString section; // empty: the entries before the first section
    QString key;
};

// The text stored at `address`, or nothing when there is no such entry or
// its value is not one text (a list, or another typed value).
std::optional<QString> value(QByteArrayView file, const Address &address);

// The file with the value at `address` set to `text`: the value of the entry
// that value() reads is replaced, the blanks around it kept; or one line is
// added at the end of the section (and the section at the end of the file
// when it is missing), in the file's own line ending. Every other byte stays
// as it was.
QByteArray withValue(QByteArrayView file, const Address &address, const QString &text);

// `text` as QSettings writes a string value.
QByteArray encoded(const QString &text);

} // namespace platform::ini
