#include "core/uLogLevelSetting.h"

#include "core/uRegistry.h"

namespace {

const QString kLogLevelName = QStringLiteral("LogLevel");
constexpr int kDefaultLogLevel = static_cast<int>(TLogLevel::INFO);

} // namespace

void ApplyStoredLogLevel()
{
    int stored = kDefaultLogLevel;
    try {
        stored = TRegistryEx::ReadIntegerDefault(QString(), kLogLevelName, kDefaultLogLevel);
    } catch (...) {
    }
    // A value no level has (edited by hand, or from a damaged row) falls back to the default.
    if (stored < static_cast<int>(TLogLevel::DEBUG) || stored > static_cast<int>(TLogLevel::NONE))
        stored = kDefaultLogLevel;
    TLogger::SetLogLevel(static_cast<TLogLevel>(stored));
}

void ChangeLogLevel(TLogLevel level)
{
    TLogger::SetLogLevel(level);
    try {
        TRegistryEx::WriteInteger(QString(), kLogLevelName, static_cast<int>(level));
    } catch (...) {
    }
}
