/*
 * Drives a footer job's periodic callback by timer; Begin also disables the import, replay gain
 * and refresh actions, which End allows again.
 */
#include "ui/uFooterJob.h"

#include "ui/uMainActions.h"
#include "ui/uMainWindow.h"

#include <utility>

TFooterJob::TFooterJob(IMainWindow &form, std::function<void()> onTick) : FForm(form)
{
    FTimer.setInterval(ProgressIntervalMs);
    QObject::connect(&FTimer, &QTimer::timeout, std::move(onTick));
}

void TFooterJob::Begin()
{
    AllowCommands(false);
    FTimer.start();
}

void TFooterJob::Follow()
{
    // Unlike Begin, this leaves the actions as they are; a timer already running restarts its
    // interval.
    FTimer.start();
}

void TFooterJob::StopTicks()
{
    FTimer.stop();
}

void TFooterJob::End()
{
    FTimer.stop();
    AllowCommands(true);
}

void TFooterJob::AllowCommands(bool allowed)
{
    TMainActions &a = FForm.actions();
    a.setAllowed(a.acImport, allowed);
    a.setAllowed(a.acReplayGain, allowed);
    // Refresh actions are not enabled outright here, the window updates them itself.
    if (allowed)
        FForm.UpdateRefreshActions();
    else
        for (QAction *refresh : {a.acRefreshFolder, a.acRefreshSelected})
            a.setAllowed(refresh, false);
}
