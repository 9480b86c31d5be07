/*
 * Both upper-casing functions change and return their own by-value copy, so the caller's text
 * stays as it was; comparison goes to ID3v2Helpers.
 */
#include "tags/formats2/AsciiText.h"

#include "tags/formats1/ID3v2Helpers.h"

QByteArray AsciiUpperCase(QByteArray bytes)
{
    for (char &c : bytes)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return bytes;
}

QString AsciiUpperCase(QString text)
{
    for (QChar &c : text)
        c = ASCIIUpper(c);
    return text;
}

bool SameTextAscii(const QString &a, const QString &b)
{
    return SameTextIgnoringASCIICase(a, b);
}
