#include "ui/uCatalogueGate.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uFormat.h"

#include <QDir>

namespace {

QString catalogueText(const char *key)
{
    return FormatText(TResourceManager::LoadString(QString::fromLatin1(key)),
                      {QDir::toNativeSeparators(dmSqlite->DatabasePath()), dmSqlite->WriteRefusal()});
}

// The catalogue whose damage the user was told of (once for each catalogue opened).
const TdmSqlite *&damageToldFor()
{
    static const TdmSqlite *catalogue = nullptr;
    return catalogue;
}

} // namespace

bool CatalogueTakesChanges()
{
    if (!dmSqlite)
        return true;
    const bool toldBefore = damageToldFor() == dmSqlite;
    if (TellWhenCatalogueDamaged() && !toldBefore)
        return false;
    if (dmSqlite->WriteRefusal().isEmpty() || dmSqlite->CheckWrites().isEmpty())
        return true;
    ShowErrorMessage(catalogueText("MSG_CATALOGUE_REFUSES"));
    return false;
}

bool TellWhenCatalogueDamaged()
{
    if (!dmSqlite || !dmSqlite->DamageFound())
        return false;
    if (damageToldFor() != dmSqlite) {
        damageToldFor() = dmSqlite;
        ShowErrorMessage(catalogueText("MSG_CATALOGUE_DAMAGED_NOW"));
    }
    return true;
}

void TellWhenCatalogueRefusesWrites()
{
    // Looked at again: the reason found at open was worded before the language was chosen.
    if (dmSqlite && !dmSqlite->WriteRefusal().isEmpty() && !dmSqlite->CheckWrites().isEmpty())
        ShowErrorMessage(catalogueText("MSG_CATALOGUE_READ_ONLY"));
}
