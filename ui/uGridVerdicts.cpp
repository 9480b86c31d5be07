/*
 * Turns the analysis results of one record into what its grid row shows: a text colour per column,
 * one status icon and a hint text. The functions read the record and keep nothing about it between
 * calls. Where several verdicts hold at once, the order of the tests decides: the icon returns at
 * its first match, while the hint gathers findings and then lets later tests overwrite them.
 */
#include "ui/uGridVerdicts.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "core/uGridColumns.h"

#include <algorithm>

QColor GetCellColor(const TMusicFileInfo &fi, int column, bool /*selected*/)
{
    switch (column) {
    case gcCutoff: return fi.isAnalyzed() && fi.hasHole() ? GridColors::Warning : GridColors::Neutral;
    case gcClaimedBitrate:
    case gcRealBitrate:
        // Tested before the bitrate verdict, so a record without an analysis is coloured neither
        // Ok nor Fake.
        if (!fi.isAnalyzed())
            return GridColors::Warning;
        return fi.isFakeBitrate() ? GridColors::Fake : GridColors::Ok;
    case gcDuration:
    case gcDecodedDuration: return fi.isCorruptedLength() ? GridColors::Fake : GridColors::Neutral;
    case gcLongestSilence: return fi.isCorruptedSilence() ? GridColors::Fake : GridColors::Neutral;
    case gcClippedShare:
    case gcClippedSamples: return fi.hasClipping() ? GridColors::Fake : GridColors::Neutral;
    default: return GridColors::Neutral;
    }
}

int GetStatusImageIndex(const TMusicFileInfo &fi, bool checkExistence)
{
    if (checkExistence && fi.existingStatus() == 0)
        return siMissing;
    if (!fi.isProcessed())
        return siNone;
    if (!fi.isAnalyzed())
        return siNotAnalysable;
    // Fake is tested before corrupted: a record that is both shows siFake.
    if (fi.isFake())
        return siFake;
    if (fi.isCorrupted())
        return siCorrupted;
    // Bit 0 of the user flag matters only here, after fake and corrupted are ruled out.
    return (fi.userflag() & 1) != 0 ? siFalsePositive : siOk;
}

QString StripVerdictPrefix(const QString &text)
{
    // "Fake! 128 kbps" gives "128 kbps", and "a! b! c" gives "b! c".
    const qsizetype bang = text.indexOf(QLatin1Char('!'));
    return bang < 0 ? text : text.mid(bang + 1).trimmed();
}

bool ColumnHasVerdictHint(int column)
{
    switch (column) {
    case gcStatus:
    case gcDuration:
    case gcClippedShare:
    case gcClaimedBitrate:
    case gcDecodedDuration:
    case gcRealBitrate: return true;
    default: return false;
    }
}

namespace {

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

} // namespace

QString VerdictHint(const TMusicFileInfo &fi)
{
    static const QString CrLf = QStringLiteral("\r\n");
    QString hint;
    QString details;
    // A finding goes to details in any case, but to hint only when the record's overall verdict
    // still counts it.
    const auto add = [&](const QString &s, bool counts) {
        if (counts)
            hint += s + CrLf;
        details += StripVerdictPrefix(s) + CrLf;
    };
    if (fi.isFakeBitrate())
        add(FormatText(text("MSG_FAKE_FILE"), {std::max(fi.EstimatedBitrate(), 0), fi.Bitrate()}), fi.isFake());
    if (fi.isCorruptedLength())
        add(FormatText(text("MSG_CORRUPTED_FILE"),
                       {FormatDuration(fi.ActualDuration()), FormatDuration(fi.Duration())}),
            fi.isCorrupted());
    if (fi.isCorruptedSilence())
        add(FormatText(text("MSG_CORRUPTED_SILENCE"), {fi.maxSilenceSec()}), fi.isCorrupted());
    if (fi.hasClipping())
        add(FormatText(text("MSG_CLIPPINGINFO"), {FormatText(QStringLiteral("%1.2n"), {fi.ClippingPercentage() * 100}),
                                                  FormatText(QStringLiteral("%1.0n"), {fi.ClippingCount()})}),
            fi.isCorrupted());

    // These assignments replace the findings, so the last one that applies wins: unanalysed, then
    // not processed, then missing.
    if (!fi.isAnalyzed())
        hint = text("MSG_UNANALYZED_FILE");
    if (!fi.isProcessed())
        hint = text("MSG_NOT_PROCESSED_FILE");
    if (fi.isAnalyzed() && !fi.isFake() && !fi.isCorrupted()) {
        hint = text("MSG_OK_FILE");
        if ((fi.userflag() & 1) != 0)
            hint += CrLf + QStringLiteral("---") + CrLf + details;
    }
    if (fi.existingStatus() == 0)
        hint = text("MSG_NONEXISTING");
    while (hint.endsWith(CrLf))
        hint.chop(2);
    return hint;
}
