#pragma once
// The log level as a stored setting: "LogLevel" of the empty section, 1 (INFO) when none is
// stored. The main window applies it at start-up and the log-level dialog changes it.

#include "core/uLogger.h"

// Sets the log's level to the stored one.
void ApplyStoredLogLevel();
// Sets the log's level and stores it; before the database is open (or after it is closed) only
// the level changes, since there is nowhere to keep it.
void ChangeLogLevel(TLogLevel level);
