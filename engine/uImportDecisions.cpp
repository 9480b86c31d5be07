/*
 * Answers an import's two questions for a file from masks, settings and stored facts. The masks
 * are applied first, then the refresh flag, then the MD5 setting, which overrides the one for time
 * stamp and size. With MD5 comparison on, ShouldProcessFile records the facts that
 * ShouldAnalyzeFile later takes out, so a file must be listed before it is judged for analysis.
 */
#include "engine/uImportDecisions.h"

#include "core/Tools.h"
#include "core/dm.h"
#include "core/uSettings.h"

namespace {

bool compareMD5()
{
    return Settings && Settings->compareMD5Checksum;
}

bool compareTimestampAndSize()
{
    return Settings && Settings->compareTimestampAndSize;
}

} // namespace

void TImportDecisions::Reset(bool refreshAll, const QString &fileTypesMask, const QString &exceptFileTypesMask)
{
    FRefreshAll = refreshAll;
    FFileTypesMask = fileTypesMask;
    FExceptFileTypesMask = exceptFileTypesMask;
    FListedFacts.clear();
}

IShortFileInfo TImportDecisions::StoredFacts(const QString &filename) const
{
    const auto known = FExistingFiles.constFind(LinguisticUpper(filename));
    if (known != FExistingFiles.constEnd())
        return known.value();
    // A filled dictionary is final: a name missing from it counts as new, and the database is not
    // asked.
    if (!FExistingFiles.isEmpty() || !dmSqlite)
        return {};
    const IMusicFileInfo row = dmSqlite->GetAFileInfoByFilename(filename);
    if (!row)
        return {};
    auto facts = std::make_shared<TShortFileInfo>();
    facts->setFiledate(row->date());
    facts->setFilesize(row->size());
    facts->setMd5sum(row->md5());
    facts->setIsAnalyzed(row->isAnalyzed());
    return facts;
}

bool TImportDecisions::ShouldProcessFile(const QString &filename, double filedate, std::int64_t filesize)
{
    bool result = true;
    if (!FFileTypesMask.isEmpty())
        result = MatchesMaskList(FFileTypesMask, filename);
    if (!FExceptFileTypesMask.isEmpty())
        result = result && !MatchesMaskList(FExceptFileTypesMask, filename);
    if (!result || FRefreshAll)
        return result;
    if (compareMD5()) {
        FListedFacts.insert(LinguisticUpper(filename), StoredFacts(filename));
        return true;
    }
    if (!compareTimestampAndSize())
        return true;
    // A file whose row was never analysed is accepted whatever its size. With 4000 bytes stored
    // and an equal date, 4001 bytes pass and 3900 do not.
    const IShortFileInfo facts = StoredFacts(filename);
    if (!facts || !facts->isAnalyzed())
        return true;
    // An older time stamp or a smaller size alone is no change.
    return filedate > facts->filedate() || filesize > facts->filesize();
}

bool TImportDecisions::ShouldAnalyzeFile(const QString &filename)
{
    if (FRefreshAll || !compareMD5())
        return true;
    // Taking removes the entry, so a second question about the same name in one run finds nothing
    // and answers true.
    const IShortFileInfo facts = FListedFacts.take(LinguisticUpper(filename));
    if (!facts || !facts->isAnalyzed())
        return true;
    return !IsSameMD5(filename, facts->md5sum());
}

bool TImportDecisions::IsSameMD5(const QString &filename, const QString &storedMd5)
{
    // The empty test comes first, so a file without a stored digest is not hashed.
    return !storedMd5.isEmpty() && storedMd5 == GetFileMD5(filename);
}
