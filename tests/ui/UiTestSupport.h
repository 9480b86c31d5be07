#pragma once
// Helpers of the window tests: records with chosen verdicts, and the program's own database
// file in the test's application-data folder, removed before and after each test.

#include "core/Tools.h"
#include "core/dm.h"
#include "core/uFileInfo.h"
#include "tests/support/TestSupport.h"
#include "ui/uMainForm.h"

#include <QDir>
#include <QFile>
#include <memory>

namespace qvtest {

constexpr double SecondsPerDay = 86400.0;

// An analysed record of a file that exists nowhere; by default a clean 320 kbit/s file.
inline IMusicFileInfo makeRecord(const QString &filename, int bitrate = 320, int estimated = 320)
{
    auto fi = std::make_shared<TMusicFileInfo>();
    fi->setFilename(filename);
    fi->setBitrate(bitrate);
    fi->setEstimatedBitrate(estimated);
    fi->setDuration(180 / SecondsPerDay);
    fi->setSampleRate(44100);
    fi->setExistingStatus(1);
    fi->setIsVisible(true);
    return fi;
}

// Runs the event loop until the window's start-up continuation and every load of the catalogue
// it started have ended (the catalogue loads on a worker), and the grid holds its rows.
inline bool waitUntilLoaded(TMainForm &form)
{
    return spinUntil([&] {
        return !form.TimerLoadData().isActive() && !form.isLoading() && !form.isReloading() && !form.isRefilling();
    });
}

// Reloads the catalogue as the window's commands do, and waits until it is in tree and grid.
inline bool reloadAndWait(TMainForm &form, const QString &folder = {})
{
    form.ReloadData(folder);
    return waitUntilLoaded(form);
}

// The window's database is the program's own file: each test starts without one.
class FreshProgramDatabase {
public:
    FreshProgramDatabase() { remove(); }
    ~FreshProgramDatabase() { remove(); }
    static QString path() { return TdmSqlite::DefaultDatabasePath(); }

private:
    static void remove()
    {
        for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral(".pending"),
                                      QStringLiteral(".closed"), QStringLiteral(".damaged")})
            QFile::remove(path() + suffix);
    }
};

} // namespace qvtest
