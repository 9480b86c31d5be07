#pragma once
// Reads the rows of an SQLite database file straight from its pages, without walking its
// b-trees: every cell of every table leaf and index page, those on the free list last and
// marked so (a damaged free list may name live pages; a freed page may hold rows deleted long
// ago, which only the caller can tell from live ones). It
// is how the rows of a damaged catalogue are found when SQLite cannot reach them (a zeroed root
// or interior page, a wrong page size in the header). The bytes are untrusted: every read is
// checked against the page and the file, and a cell that does not parse whole is refused, never
// guessed at. The layout read is SQLite's documented file format (header, b-tree pages, cells,
// varints, overflow chains, records). Every walk is bounded by the pages it may visit: an
// overflow page serves one cell only, so a chain that loops, or that another cell's chain
// already used, is refused, and a scan reads each page a bounded number of times.

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One value of a record as it lies in the file.
struct TSqliteValue {
    enum class TKind { Null, Integer, Real, Text, Blob };
    TKind kind = TKind::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView bytes; // a text (in the file's encoding) or a blob; valid during the callback only
};
using TSqliteRecord = std::vector<TSqliteValue>;

class TSqlitePageScan {
public:
    static constexpr int MinPageSize = 512;
    static constexpr int MaxPageSize = 65536;
    // SQLite's own limit on the columns of a table.
    static constexpr int MaxColumns = 2000;

    // The file's bytes; they must outlive the scan.
    explicit TSqlitePageScan(QByteArrayView file);

    // The page size the file's pages are read with: the header's when the pages bear it out,
    // else the size under which the file's first pages are whole b-tree pages; 0 when no size
    // gives one whole page.
    int pageSize() const { return pageSize_; }
    // Whether the header names a page size and it is the one the pages have.
    bool headerPageSizeHeld() const { return headerPageSizeHeld_; }
    // Whether whole b-tree pages were found at all (else the page size is the header's, unproven).
    bool pagesRecognised() const { return pagesRecognised_; }
    // The header gives more pages than the file holds.
    bool cutShort() const { return cutShort_; }

    // A text value in the file's text encoding; none when its bytes are no valid text.
    std::optional<QString> text(const TSqliteValue &value) const;
    // Whether the file's texts are UTF-8 (also when its header cannot be read).
    bool textIsUtf8() const { return encoding_ == TEncoding::Utf8; }

    // One cell holding a record, in page order. record is none when the cell does not parse whole
    // (its bytes run past the page, the file or its overflow chain, or its record is malformed).
    struct TRecordCell {
        qint64 page = 0;
        qint64 rowId = 0; // table leaves only
        const TSqliteRecord *record = nullptr;
        bool onFreeList = false; // the free list names the cell's page
    };
    using TCellSink = std::function<void(const TRecordCell &cell)>;
    // Every cell of every table leaf page: first those of pages not on the free list, then
    // those of the pages it names.
    void forEachTableCell(const TCellSink &sink) const;
    // The same for the entries of every index page, interior and leaf: each holds the indexed
    // columns, then the row id.
    void forEachIndexCell(const TCellSink &sink) const;
    // The pages read so far (b-tree pages and overflow pages, each time one is read): at most
    // twice the file's pages for each pass over the cells.
    qint64 pagesVisited() const { return visited_; }

private:
    enum class TEncoding { Utf8, Utf16le, Utf16be };
    struct TPage;
    struct TCell;

    // The usable bytes of a page of this size (its end less the reserved bytes), 0 when none.
    int usableSize(int pageSize) const;
    // Whether the page, read with this size, is a b-tree page whose cells all lie whole in it
    // and fill it to its end, as SQLite lays them out.
    bool isWholeBtreePage(qint64 number, int pageSize) const;
    int decidePageSize();
    void readFreeList();
    std::optional<TPage> page(qint64 number, int pageSize) const;
    // The payload of one cell of a table leaf or an index page, gathered from its overflow pages
    // where it has any.
    // overflowUsed: by page number, the overflow pages earlier cells of this pass took.
    std::optional<TCell> recordCell(const TPage &page, int pointer, std::vector<char> &gathered,
                                    std::vector<bool> &overflowUsed) const;
    // table: the cells of table leaves; else those of index pages.
    void forEachRecordCell(bool table, const TCellSink &sink) const;

    QByteArrayView file_;
    bool headerValid_ = false;
    int headerPageSize_ = 0;
    int reserved_ = 0;
    TEncoding encoding_ = TEncoding::Utf8;
    int pageSize_ = 0;
    bool headerPageSizeHeld_ = false;
    bool pagesRecognised_ = false;
    bool cutShort_ = false;
    qint64 pages_ = 0;
    std::vector<bool> free_; // by page number
    mutable qint64 visited_ = 0;
};

// Parses one record (a header of serial types, then the values); none when it is not whole.
std::optional<TSqliteRecord> ParseSqliteRecord(QByteArrayView payload);

// What the free list of a database file says against its b-trees, read with the header's page
// size: SQLite hands the pages the free list names out for new rows, so a free list that names a
// page a b-tree uses (or a page twice, a page past the end, or more or fewer pages than the
// header counts) would have new data written over live rows. Empty when the free list is sound
// or empty (then nothing is read past the header); else what is wrong, for the log.
QString SqliteFreeListDamage(QByteArrayView file);
