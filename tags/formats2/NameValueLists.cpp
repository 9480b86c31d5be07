/*
 * Turns a list of "name=value" strings into lines of bytes and back.
 */
#include "tags/formats2/NameValueLists.h"

QByteArray EncodeNameValueList(const QStringList &list)
{
    QByteArray out;
    for (const QString &entry : list) {
        // Only the first '=' separates, so "a=b=c" gives the name "a" and the value "b=c"; an
        // entry without one gets an empty value line, which keeps the lines in pairs.
        const qsizetype eq = entry.indexOf(u'=');
        const QString name = eq < 0 ? entry : entry.left(eq);
        const QString value = eq < 0 ? QString() : entry.mid(eq + 1);
        out += name.toUtf8() + "\r\n" + value.toUtf8() + "\r\n";
    }
    return out;
}

QStringList DecodeNameValueList(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                lines.append(line);
                line.clear();
                ++i;
            }
            continue;
        }
        line.append(c);
    }
    // A last line without CR LF still counts, but a name left without a partner is dropped below.
    if (!line.isEmpty())
        lines.append(line);
    QStringList out;
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
        out.append(QString::fromUtf8(lines[i]) + u'=' + QString::fromUtf8(lines[i + 1]));
    return out;
}
