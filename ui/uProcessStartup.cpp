#include "ui/uProcessStartup.h"

#include "core/ResStrings.h"
#include "core/uLogger.h"
#include "core/uVersionInfo.h"
#include "engine/uFileAnalyzer.h"
#include "platform/base/uProcessMemory.h"

#include <QDate>

TProcessStartup::TProcessStartup()
{
    KeepFreedMemoryForReuse();
    // The tag formats, the built-in catalogue texts, the analysis limits and the locks are
    // ready when first used; what needs files or the clock runs here.
    TLogger::writelogfile(QString(), TLogLevel::INFO, QStringLiteral("Quarvelstone ") + AppVersion());
    TResourceManager::LoadFallbackLanguage();
    TFileAnalyzer::loadDefaultColors();
    TLogger::SetLogLevel(TLogLevel::INFO);
    TLogger::DeleteOldLogFiles(QDate::currentDate());
}

TProcessStartup::~TProcessStartup()
{
    TResourceManager::ResetLanguages();
}
