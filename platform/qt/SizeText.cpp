/*
 * Turns a byte count into text, wording counts below 1024 itself and leaving larger ones to
 * QLocale.
 */
#include "SizeText.h"

#include <QLocale>

#include <limits>

namespace platform {

QString sizeText(std::uintmax_t bytes)
{
    const QLocale locale;
    // Qt writes "1 bytes" below a kibibyte.
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1024)
        return locale.toString(static_cast<qulonglong>(bytes)) + QStringLiteral(" bytes");
    // formattedDataSize() takes a signed number, so larger counts are capped; a plain cast could
    // turn them negative.
    constexpr auto kLargest = static_cast<std::uintmax_t>(std::numeric_limits<qint64>::max());
    return locale.formattedDataSize(static_cast<qint64>(bytes < kLargest ? bytes : kLargest));
}

} // namespace platform
