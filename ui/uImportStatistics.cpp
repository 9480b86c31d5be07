/*
 * Counts records by verdict and words the result for the statistics box. CountFileStates fills a
 * TFileStateCounts, from which StatisticsText builds a total, a heading and a line per problem
 * class that occurs. SkippedNamesText is independent of the counts, so its text can stand alone or
 * follow theirs.
 */
#include "ui/uImportStatistics.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "core/uLogger.h"
#include "ui/uNameList.h"

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString countText(int count)
{
    return FormatText(QStringLiteral("%1.0n"), {count});
}

QString pluralLine(int count, const char *singularKey, const char *pluralKey)
{
    return FormatPlural(count, QString::fromLatin1(singularKey), QString::fromLatin1(pluralKey), {countText(count)});
}

} // namespace

TFileStateCounts CountFileStates(const TMusicFileList &files)
{
    TFileStateCounts counts;
    for (const IMusicFileInfo &fi : files) {
        // The first match takes the record: one both fake and corrupted adds to fake alone, so
        // total() equals the number of files.
        if (fi->isFake()) {
            ++counts.fake;
        } else if (fi->isCorrupted()) {
            ++counts.corrupted;
        } else if (!fi->isProcessed()) {
            ++counts.notProcessed;
        } else if (fi->isAnalyzed()) {
            ++counts.ok;
        } else {
            ++counts.unanalysable;
            TLogger::writelogfile(QStringLiteral("TMainForm"), TLogLevel::INFO,
                                  QStringLiteral("Unanalyzable file: ") + fi->filename());
        }
    }
    return counts;
}

QString StatisticsText(const TFileStateCounts &counts)
{
    const int total = counts.total();
    QString text = pluralLine(total, "MSG_STATS_1", "MSG_STATS_N") + CrLf;
    // Without this an empty catalogue would pass the test below and be reported as all ok.
    if (total <= 0)
        return text;
    const bool allOk =
        counts.fake == 0 && counts.corrupted == 0 && counts.unanalysable == 0 && counts.notProcessed == 0;
    text +=
        CrLf + TResourceManager::LoadString(allOk ? QStringLiteral("MSG_ALL_OK") : QStringLiteral("MSG_STATS_RESULTS"));
    const struct {
        int count;
        const char *singular;
        const char *plural;
    } lines[] = {{counts.fake, "MSG_FAKE_FILE_1", "MSG_FAKE_FILE_N"},
                 {counts.corrupted, "MSG_CORRUPTED_FILE_1", "MSG_CORRUPTED_FILE_N"},
                 {counts.unanalysable, "MSG_UNANALYZED_FILE_1", "MSG_UNANALYZED_FILE_N"},
                 {counts.notProcessed, "MSG_NOT_PROCESSED_YET_1", "MSG_NOT_PROCESSED_YET_N"}};
    // Ten files with two fakes give the total, a blank line, the results heading and the fake
    // line; the eight good ones get no line.
    for (const auto &line : lines)
        if (line.count != 0)
            text += CrLf + pluralLine(line.count, line.singular, line.plural);
    return text;
}

QString SkippedNamesText(const QStringList &skipped)
{
    return pluralLine(int(skipped.size()), "MSG_SKIPPED_NAME_1", "MSG_SKIPPED_NAME_N") + CrLf + FormatNameList(skipped);
}
