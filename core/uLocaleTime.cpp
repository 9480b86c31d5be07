/*
 * Reads the separator out of the locale's short time format.
 */
#include "core/uLocaleTime.h"

#include <QLocale>

QString LocaleTimeSeparator()
{
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    while (i < format.size() && (format[i] == QLatin1Char('h') || format[i] == QLatin1Char('H')))
        ++i;
    // "HH.mm" gives "."; "AP h:mm" has no leading hour letter and falls back to ":".
    if (i > 0 && i < format.size() && !format[i].isLetter() && !format[i].isSpace() && format[i] != QLatin1Char('\''))
        return format[i];
    return QStringLiteral(":");
}
