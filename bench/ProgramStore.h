#pragma once
// The catalogue database and the options object that the developer programs run with, set as
// the globals the program's code reads (dmSqlite, Settings) for the object's life.

#include "core/dm.h"
#include "core/uSettings.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace bench {

class ProgramStore {
public:
    ProgramStore() = default;
    ~ProgramStore() { Settings = nullptr; }
    ProgramStore(const ProgramStore &) = delete;
    ProgramStore &operator=(const ProgramStore &) = delete;

    // Opens the database (the program's own one when the path is empty), reads the options and
    // lets prepare change them; on a failure "program: message" goes to stderr and the result
    // is false.
    bool open(const char *program, const QString &databasePath = {},
              const std::function<void(TSettings &)> &prepare = {})
    {
        try {
            db_ = std::make_unique<TdmSqlite>(databasePath);
            dmSqlite = db_.get();
            settings_ = std::make_unique<TSettings>();
            Settings = settings_.get();
            if (prepare)
                prepare(*settings_);
            return true;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: %s\n", program, e.what());
            return false;
        }
    }

private:
    std::unique_ptr<TdmSqlite> db_;
    std::unique_ptr<TSettings> settings_;
};

} // namespace bench
