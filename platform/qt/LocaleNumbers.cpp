/*
 * Formats whole and fixed-point numbers with Qt's default locale and hands that formatter to the
 * program's number code.
 */
#include "LocaleNumbers.h"

#include "platform/facts/Numbers.h"

#include <QLocale>

namespace platform {

namespace {

class LocaleStyle : public facts::NumberStyle {
public:
    std::string whole(std::uint64_t n) const override
    {
        return QLocale().toString(static_cast<qulonglong>(n)).toStdString();
    }

    std::string fixed(double value, int decimals) const override
    {
        return QLocale().toString(value, 'f', decimals).toStdString();
    }
};

} // namespace

void useLocaleNumbers()
{
    // Static, so that the style is still alive after this function has returned.
    static const LocaleStyle style;
    facts::setNumberStyle(style);
}

} // namespace platform
