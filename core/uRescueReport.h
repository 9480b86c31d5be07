#pragma once
// What the user is told after a damaged catalogue was kept aside and its rows taken over: where
// the damaged file is kept, how many rows and which settings were taken over, and what was lost,
// with the folders to import again. An information when everything was taken over, otherwise a
// warning.

#include "core/uCatalogueRescue.h"
#include "core/uMessageDialogTypes.h"

#include <QString>

struct TRescueReport {
    QString text;
    TMsgDlgType kind = mtWarning;
};

TRescueReport RescueReport(const TCatalogueRescue &rescue, const QString &keptFile);
// The same when the rescue itself failed (the copy could not be made, the new catalogue refused
// the rows): nothing was taken over.
TRescueReport RescueFailureReport(const QString &keptFile, const QString &reason);
