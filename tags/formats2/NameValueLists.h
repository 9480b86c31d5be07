#pragma once
// Name-value lists stored in one tag value: name and value each on a line of their own,
// every line ended by CR LF, as the comment and item formats keep them.

#include <QByteArray>
#include <QStringList>

// Each "name=value" entry as the name's UTF-8 bytes, CR LF, the value's UTF-8 bytes, CR LF.
QByteArray EncodeNameValueList(const QStringList &list);
// Lines taken in pairs (name, value) as "name=value"; a CR not followed by LF is dropped.
QStringList DecodeNameValueList(const QByteArray &bytes);
