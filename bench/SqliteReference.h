#pragma once
// The fair reference of loading the catalogue: one pass of the plain sqlite3 C API over the query
// the program loads with, each column read by its declared type (integers as integers, reals as
// doubles, texts as UTF-8), so that a load is compared with what reading the rows costs at least.

#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace bench {

// Steps through every row of the title table; returns a checksum so that nothing is optimised
// away.
inline std::uint64_t typedTitlePass(const QString &databasePath)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + databasePath.toStdString() + ": " + message);
    }
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "Select * from title", -1, &stmt, nullptr);
    const int columns = sqlite3_column_count(stmt);
    enum Kind { Integer, Real, Text };
    Kind kinds[64];
    for (int i = 0; i < columns && i < 64; ++i) {
        const char *declared = sqlite3_column_decltype(stmt, i);
        const std::string type = declared ? declared : "TEXT";
        kinds[i] = type == "INTEGER" || type == "BOOLEAN" ? Integer : type == "REAL" ? Real : Text;
    }
    std::uint64_t sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        for (int i = 0; i < columns && i < 64; ++i)
            switch (kinds[i]) {
            case Integer: sum += std::uint64_t(sqlite3_column_int64(stmt, i)); break;
            case Real: sum += std::uint64_t(sqlite3_column_double(stmt, i)); break;
            case Text:
                if (const unsigned char *text = sqlite3_column_text(stmt, i))
                    sum += text[0] + std::uint64_t(sqlite3_column_bytes(stmt, i));
                break;
            }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return sum;
}

} // namespace bench
