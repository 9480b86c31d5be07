#pragma once
// Field names of the tag formats are ASCII: they compare and upper-case by the letters a to z
// only, whatever the user's locale. The letter folding itself is the one of ID3v2Helpers.

#include <QByteArray>
#include <QString>

QByteArray AsciiUpperCase(QByteArray bytes);
QString AsciiUpperCase(QString text);
bool SameTextAscii(const QString &a, const QString &b);
