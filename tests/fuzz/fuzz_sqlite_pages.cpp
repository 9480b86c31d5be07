// The direct reader of an SQLite file's pages (core/uSqlitePages), which the rescue of a damaged
// catalogue runs on whatever is left of the file, on any bytes: the page size it decides is one
// SQLite allows or 0, every value it hands out is read whole (AddressSanitizer sees a byte read
// outside the input or the gathered overflow payload), and a text decodes or is refused.
#include "core/uSqlitePages.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TSqlitePageScan scan(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    const int pageSize = scan.pageSize();
    if (pageSize != 0
        && (pageSize < TSqlitePageScan::MinPageSize || pageSize > TSqlitePageScan::MaxPageSize
            || (pageSize & (pageSize - 1)) != 0))
        std::abort();
    const auto readWhole = [&scan](const TSqlitePageScan::TRecordCell &cell) {
        if (!cell.record)
            return;
        if (cell.record->size() > std::size_t(TSqlitePageScan::MaxColumns))
            std::abort();
        for (const TSqliteValue &value : *cell.record) {
            // Decoding a text and copying a blob read each of their bytes.
            if (value.kind == TSqliteValue::TKind::Text)
                (void)scan.text(value);
            else if (value.kind == TSqliteValue::TKind::Blob)
                (void)QByteArray(value.bytes.data(), value.bytes.size());
            else if (!value.bytes.isEmpty())
                std::abort();
        }
    };
    scan.forEachTableCell(readWhole);
    scan.forEachIndexCell(readWhole);
    return 0;
}
