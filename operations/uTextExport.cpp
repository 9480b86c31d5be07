/*
 * Turns a list of music files into a delimited table and writes it to disk. ExportToFile gets the
 * text from ExportText, encodes it according to the playlist setting and gives the bytes to
 * ReplaceFileWith. Captions and cells take the same path: NeutraliseFormula first, then
 * QuoteField, then the separator. ExportFieldValue formats some columns itself and leaves the
 * others to GridCellText.
 */
#include "operations/uTextExport.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "core/uGridColumns.h"
#include "core/uSettings.h"
#include "platform/files/FileReplace.h"

#include <QRegularExpression>

namespace {

// The order of the tests is the precedence. An unfinished file is "?" whatever else is set, a file
// both fake and corrupted exports "1", and of the user flag just the lowest bit counts.
QString statusField(const TMusicFileInfo &file)
{
    if (!file.isProcessed() || !file.isAnalyzed())
        return QStringLiteral("?");
    if (file.isFake())
        return QStringLiteral("1");
    if (file.isCorrupted())
        return QStringLiteral("2");
    if ((file.userflag() & 1) != 0)
        return QStringLiteral("3");
    return QStringLiteral("0");
}

// A program-written number ("-1", "-3.2000", "+0.5000", "1,234") is left as it is: a
// spreadsheet reads it as the number it is, and no formula can hide in it.
bool isPlainNumber(const QString &field)
{
    // Digit groups may be joined by a single point, comma, no-break space or narrow no-break
    // space: "1,234.50" matches, "-1+2" does not.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+([.,\\x{00A0}\\x{202F}][0-9]+)*$"));
    return number.match(field).hasMatch();
}

QByteArray encodeExport(const QString &text)
{
    // Without a Settings object the export falls through to UTF-16.
    if (Settings != nullptr && Settings->PlaylistFormat == pfUTF8)
        return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    QByteArray bytes = QByteArrayLiteral("\xFF\xFE");
    bytes.reserve(2 + text.size() * 2);
    // Writing the low byte first by hand makes the output independent of the machine's byte order:
    // U+20AC becomes AC 20. Characters outside the basic plane go out as their two surrogate
    // units.
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

QString QuoteField(const QString &field, QChar separator)
{
    if (!field.contains(separator) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n'))
        && !field.contains(QLatin1Char('\r')))
        return field;
    // With ";" as separator, a;"b" becomes "a;""b""".
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString NeutraliseFormula(const QString &field)
{
    // Numbers must be let through before the switch, which would otherwise mark "-1" because of
    // its sign; "-abc" does become "'-abc".
    if (field.isEmpty() || isPlainNumber(field))
        return field;
    switch (field.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r': return QLatin1Char('\'') + field;
    default: return field;
    }
}

QString ExportFieldValue(const TMusicFileInfo &file, int columnId)
{
    switch (columnId) {
    case gcStatus: return statusField(file);
    case gcFileSize: return QString::number(file.size());
    case gcLongestSilence: return QString::number(file.maxSilenceSec(), 'f', 2);
    case gcClippedShare:
        return file.hasClipping() ? FormatText(QStringLiteral("%1.2n"), {file.ClippingPercentage() * 100.0})
                                  : QString();
    case gcClippedSamples: return file.hasClipping() ? QString::number(file.ClippingCount()) : QStringLiteral("0");
    case gcComment: {
        QString comment = file.comment();
        // Carriage returns go first, so a CR LF pair ends up as one slash: two lines "a" and "b"
        // export as "a/b".
        comment.remove(QLatin1Char('\r'));
        comment.replace(QLatin1Char('\n'), QLatin1Char('/'));
        return comment;
    }
    case gcRealBitrate: return QString::number(file.EstimatedBitrate());
    case gcExtension: return file.extensionView().toString();
    case gcCutoff: return QString::number(file.maxfq());
    default: return GridCellText(columnId, file);
    }
}

QString ExportText(const TMusicFileList &files, const TExportColumns &columns, bool semicolon)
{
    const QChar separator = semicolon ? QLatin1Char(';') : QLatin1Char('\t');
    const QString lineEnd = QStringLiteral("\r\n");
    QString text;
    for (const auto &column : columns)
        text += QuoteField(NeutraliseFormula(column.first), separator) + separator;
    text += lineEnd;
    for (const IMusicFileInfo &file : files) {
        // A null entry is skipped entirely and leaves no blank row.
        if (!file)
            continue;
        // Neutralising has to precede quoting. "=a;b" first becomes "'=a;b" and is then quoted;
        // the other way round the field would begin with a quote and the "=" would go unnoticed.
        for (const auto &column : columns)
            text += QuoteField(NeutraliseFormula(ExportFieldValue(*file, column.second)), separator) + separator;
        text += lineEnd;
    }
    return text;
}

void ExportToFile(const TMusicFileList &files, const TExportColumns &columns, const QString &fileName, bool semicolon)
{
    // The bytes are complete before ReplaceFileWith is called, so an exception while building the
    // text leaves the target untouched.
    const QByteArray bytes = encodeExport(ExportText(files, columns, semicolon));
    ReplaceFileWith(fileName, [&bytes](TFileStream &file) { file.WriteBytes(bytes); });
}
