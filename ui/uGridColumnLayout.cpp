/*
 * Turns the stored column settings into a layout that names each column at most once, and writes a
 * layout back. Loading walks numbered positions, first the stored ones and then every id in turn,
 * and checks each id against the static column table, which also supplies the default layout.
 * Saving uses the same numbered keys, so a column's index in the vector becomes its position at
 * the next load. Columns and sort order are written separately, each inside one database
 * transaction when a database is open.
 */
#include "ui/uGridColumnLayout.h"

#include "core/dm.h"
#include "core/uGridColumns.h"
#include "core/uRegistry.h"

#include <set>

const std::vector<TGridColumnDef> &GridColumnTable()
{
    // Built once on the first call and never changed, so the pointers FindGridColumn returns stay
    // valid for the rest of the run.
    static const std::vector<TGridColumnDef> table = {
        {gcStatus, "MSG_Status", false},
        {gcArtist, "MSG_ARTIST", false},
        {gcAlbum, "MSG_ALBUM", false},
        {gcTitle, "MSG_TITLE", false},
        {gcFileName, "MSG_FILENAME", false},
        {gcFolder, "MSG_FILEPATH", false},
        {gcSampleRate, "MSG_SAMPLERATE", true},
        {gcBitsPerSample, "MSG_BPS", true},
        {gcFullName, "MSG_FILENAMEANDPATH", false},
        {gcDuration, "MSG_DURATION", true},
        {gcFileSize, "MSG_FILESIZE", true},
        {gcFileDate, "MSG_FILEDATE", true},
        {gcLongestSilence, "MSG_SILENCE", true},
        {gcClippedShare, "MSG_CLIPPING_PERCENTAGE", true},
        {gcClippedSamples, "MSG_CLIPPING_COUNT", true},
        {gcComment, "MSG_COMMENT", false},
        {gcClaimedBitrate, "MSG_BITRATE", true},
        {gcDecodedDuration, "MSG_ACTUALDURATION", true},
        {gcRealBitrate, "MSG_CORR_BITRATE", true},
        {gcExtension, "MSG_EXTENSION", false},
        {gcGenre, "MSG_GENRE", false},
        {gcCutoff, "MSG_FREQUENCY", true},
        {gcTrackGain, "MSG_TRACKGAIN", true},
        {gcAlbumGain, "MSG_ALBUMGAIN", true},
        {gcChannelMode, "MSG_CHANNELMODE", false},
        {gcConductor, "MSG_CONDUCTOR", false},
        {gcComposer, "MSG_COMPOSER", false},
        {gcYear, "MSG_YEAR", true},
        {gcTrackNumber, "MSG_TRACKNUMBER", true},
        {gcAlbumArtist, "MSG_ALBUMARTIST", false},
        {gcVbr, "vbr", false},
        {gcEncoder, "Encoder", false},
        {gcPictures, "MSG_PICTURECOUNT", true},
        {gcBpm, "MSG_BPM", true},
    };
    return table;
}

const TGridColumnDef *FindGridColumn(int id)
{
    for (const TGridColumnDef &def : GridColumnTable())
        if (def.id == id)
            return &def;
    return nullptr;
}

int GetDefaultColumnWidth(int id)
{
    switch (id) {
    case gcStatus: return 40;
    case gcArtist:
    case gcAlbum: return 120;
    case gcTitle:
    case gcFileName: return 160;
    case gcFileDate:
    case gcGenre: return 100;
    // Also answers for ids without a column, which Load asks about before it looks them up.
    default: return 80;
    }
}

TGridLayout TGridLayoutStore::Load()
{
    TGridLayout layout;
    std::set<int> used;
    for (int a = 0; a < AllPositions; ++a) {
        const QString n = QString::number(a);
        // An unset position falls back to the id equal to its own number; position 36 yields id 36
        // - 35 = 1.
        const int id = a < StoredPositions ? TRegistryEx::ReadIntegerDefault(Section, QStringLiteral("ColId") + n, a)
                                           : a - StoredPositions;
        // The first position naming an id wins. If positions 0 and 1 both store 5, position 1 is
        // dropped before its width is read, and id 1, if stored nowhere else, joins at position
        // 36.
        if (!used.insert(id).second)
            continue;
        const int defaultWidth = GetDefaultColumnWidth(id);
        const int width = TRegistryEx::ReadIntegerDefault(Section, QStringLiteral("ColWidth") + n, defaultWidth);
        if (width != defaultWidth)
            layout.autosize = false;
        const bool visible = TRegistryEx::ReadBooleanDefault(Section, QStringLiteral("ColVisible") + n, true);
        // Checked last, so an unknown stored id takes up its position but adds no column.
        if (FindGridColumn(id))
            layout.columns.push_back({id, width, visible});
    }
    layout.sortColumn = TRegistryEx::ReadIntegerDefault(Section, QStringLiteral("SortColumn"), 0);
    layout.sortDirection = TRegistryEx::ReadIntegerDefault(Section, QStringLiteral("SortDirection"), 1);
    return layout;
}

TGridLayout TGridLayoutStore::Default()
{
    TGridLayout layout;
    // Sort column, direction and autosize keep the initial values of TGridLayout.
    for (const TGridColumnDef &def : GridColumnTable())
        layout.columns.push_back({def.id, GetDefaultColumnWidth(def.id), true});
    return layout;
}

namespace {

// Writes in one transaction, so that the store flushes to disk once rather than per value.
template <class Fn>
void writeInOneTransaction(Fn write)
{
    // Without a database the writes still run, just not grouped. A failure to start the
    // transaction leaves before anything is written.
    const bool transaction = dmSqlite != nullptr;
    if (transaction)
        dmSqlite->StartTransaction();
    try {
        write();
    } catch (...) {
        if (transaction)
            dmSqlite->Rollback();
        // The caller still learns of the failure after the rollback.
        throw;
    }
    if (transaction)
        dmSqlite->Commit();
}

} // namespace

void TGridLayoutStore::SaveColumns(const std::vector<TGridColumnLayout> &columns)
{
    // A hundred rows: closing does not wait for a hundred flushes.
    writeInOneTransaction([&] {
        // Only as many positions as there are columns are written. With 34 columns these are 0 to
        // 33; position 34 keeps its earlier value, which Load skips when it repeats an id.
        for (size_t i = 0; i < columns.size(); ++i) {
            const QString n = QString::number(i);
            TRegistryEx::WriteInteger(Section, QStringLiteral("ColId") + n, columns[i].id);
            TRegistryEx::WriteInteger(Section, QStringLiteral("ColWidth") + n, columns[i].width);
            TRegistryEx::WriteBoolean(Section, QStringLiteral("ColVisible") + n, columns[i].visible);
        }
    });
}

void TGridLayoutStore::SaveSort(int sortColumn, int sortDirection)
{
    // A header click waits for this write: one flush, not two.
    writeInOneTransaction([&] {
        TRegistryEx::WriteInteger(Section, QStringLiteral("SortColumn"), sortColumn);
        TRegistryEx::WriteInteger(Section, QStringLiteral("SortDirection"), sortDirection);
    });
}
