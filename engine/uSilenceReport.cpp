/*
 * Appends silence lines to one UTF-16 text file per import run; the constructor fixes its name,
 * and each Append opens it afresh.
 */
#include "engine/uSilenceReport.h"

#include "core/Tools.h"
#include "core/uExceptions.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

QByteArray utf16le(const QString &text)
{
    // Two bytes for each UTF-16 unit, so a surrogate pair takes four; the conversion below fills
    // them all.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

} // namespace

TSilenceReport::TSilenceReport(const QDateTime &runStart)
{
    const QString folder = GetAppDataFolder() + QStringLiteral("Silence/");
    QDir().mkpath(folder);
    FFileName = folder + runStart.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) + QStringLiteral(".txt");
}

void TSilenceReport::Append(const QString &text) const
{
    QFile file(FFileName);
    // Asked before the opening, which creates a missing file and would hide that the header is
    // due.
    const bool isNew = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EQvError(QStringLiteral("Cannot write the silence report ") + FFileName + QStringLiteral(": ")
                       + file.errorString());
    QByteArray bytes = isNew ? utf16le(QString::fromUtf16(Header)) : QByteArray();
    bytes += utf16le(text);
    if (file.write(bytes) != bytes.size())
        throw EQvError(QStringLiteral("Cannot write the silence report ") + FFileName + QStringLiteral(": ")
                       + file.errorString());
}
