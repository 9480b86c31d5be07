#pragma once
// The grid's columns: the cell text of every column id for a record, and the order a sort by
// that column gives. Every comparison here is a total order, so std::sort stays defined on any
// data (mixed numbers and texts, NaN, huge tempo texts).

#include "core/uFileInfo.h"

#include <QString>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <vector>

// Column ids of the grid.
enum TGridColumn : int {
    gcStatus = 0,
    gcArtist = 1,
    gcAlbum = 2,
    gcTitle = 3,
    gcFileName = 4,
    gcFolder = 5,
    gcSampleRate = 6,
    gcBitsPerSample = 7,
    gcFullName = 8,
    gcDuration = 9,
    gcFileSize = 10,
    gcFileDate = 11,
    gcLongestSilence = 12,
    gcClippedShare = 13,
    gcClippedSamples = 14,
    gcComment = 15,
    gcClaimedBitrate = 16,
    gcDecodedDuration = 17,
    gcRealBitrate = 18,
    gcExtension = 19,
    gcGenre = 20,
    gcCutoff = 21,
    gcDigest = 22,
    gcTrackGain = 23,
    gcAlbumGain = 24,
    gcChannelMode = 25,
    gcConductor = 26,
    gcComposer = 27,
    gcYear = 28,
    gcTrackNumber = 29,
    gcAlbumArtist = 30,
    gcVbr = 31,
    gcEncoder = 32,
    gcPictures = 33,
    gcBpm = 34,
};
inline constexpr int GridColumnCount = 35;

// The cell text; empty for an unknown column.
QString GridCellText(int column, const TMusicFileInfo &fi);

// Negative, zero or positive: a before, equal to or after b when sorting by the column. Ties
// go to artist, album, title, year and full name (case-folded), then the exact full name.
// A none record comes first.
int CompareFiles(const IMusicFileInfo &a, const IMusicFileInfo &b, int column);
// Sorts by CompareFiles, ascending; a direction below 0 reverses the whole result.
void SortFiles(TMusicFileList &items, int column, int direction);
// The positions of the records in ascending order of the column, as SortFiles orders them, none
// records left out. Reads the records themselves, so no thread may change them meanwhile; gives
// an empty list when cancelled turns true before it is done.
std::vector<std::uint32_t> AscendingOrder(const TMusicFileList &records, int column,
                                          const std::atomic<bool> *cancelled = nullptr);

// What a sort by one column reads of each row, copied on the thread that owns the records so
// that another thread can work out the order while the records go on changing. The copies
// share the records' texts; no text is duplicated.
class TSortSnapshot {
public:
    struct Row {
        std::int64_t n = 0;
        QString text; // the column's text, or the text it is a part of; none for the full name's
        qsizetype textStart = 0;
        qsizetype textLength = 0;
        QSharedDataPointer<TAlbumTexts> album; // artist, album and year of the tie chain
        QString title;
        TFilePath filename; // also the full name's column text
    };

    explicit TSortSnapshot(int column);
    int column() const { return FColumn; }
    void reserve(size_t rows) { FRows.reserve(rows); }
    void add(const TMusicFileInfo &fi);
    size_t size() const { return FRows.size(); }
    // The positions of the rows (in the order they were added) in ascending order of the
    // column, as SortFiles orders the records. Runs on any thread; gives an empty list when
    // cancelled turns true before it is done.
    std::vector<std::uint32_t> ascendingOrder(const std::atomic<bool> *cancelled = nullptr) const;

private:
    int FColumn;
    std::vector<Row> FRows;
};

// Ordinal comparison with the ASCII letters a to z folded to A to Z.
int CompareTextFolded(QStringView a, QStringView b);
// Problems first: fakes and damaged files (most negative), then processed but not analysed
// (-1), clean (0), not processed yet (200).
int StatusOrder(const TMusicFileInfo &fi);
// The tempo of a beats-per-minute text, truncated to an integer and limited to the int range
// (NaN gives 0).
int ParseBpm(const QString &text);
// Whether the text is a whole signed 32-bit number, and its value.
bool ParseWholeNumber(QStringView text, int &value);
