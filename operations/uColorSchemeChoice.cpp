/*
 * Stores a newly chosen colour scheme, loads its colours and drops the cached images drawn with
 * the old ones, with the same test and the same steps whether the file comes from the dialog or
 * from a caller.
 */
#include "operations/uColorSchemeChoice.h"

#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uAppFolders.h"
#include "core/uSettings.h"
#include "engine/uCleanupDir.h"
#include "engine/uFileAnalyzer.h"

#include <QFileDialog>
#include <QFileInfo>

// Every cached image goes (the cleaner frees itself when done) and the stored names with them.
void EmptySpectrogramCache()
{
    auto *cleaner = new TCleanUpDir(GetAppDataFolder() + QStringLiteral("Spec"), 0);
    cleaner->setFreeOnTerminate(true);
    cleaner->run();
    if (dmSqlite)
        dmSqlite->ClearSpectrumFilenames();
}

bool takeColorScheme(const QString &fileName)
{
    const QString current = Settings->getColorSchemaFilename();
    // A cancelled dialog arrives here as an empty name and changes nothing.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile() || fileName.compare(current, Qt::CaseInsensitive) == 0)
        return false;
    Settings->setColorSchemaFilename(fileName);
    // Loaded before the cache is emptied, so that images drawn afterwards already have the new
    // colours.
    TFileAnalyzer::loadColors(Settings->getColorSchemaFilename());
    EmptySpectrogramCache();
    return true;
}

bool selectColorScheme(QWidget *parent)
{
    const QString current = Settings->getColorSchemaFilename();
    const QString chosen =
        QFileDialog::getOpenFileName(parent, TResourceManager::LoadString(QStringLiteral("MSG_SELECT_COLORSCHEMA")),
                                     current, QStringLiteral("*.bmp"));
    return takeColorScheme(chosen);
}
