/*
 * Ties the save action to the commit dialog. Each trigger makes an adapter that passes the
 * dialog's requests for records, playback, progress, cancelling and reload on to the main window,
 * and runs the dialog with it.
 */
#include "ui/uCommitCommand.h"

#include "operations/fCommitFM.h"
#include "operations/uCommitHost.h"
#include "ui/uMainActions.h"
#include "ui/uMainWindow.h"
#include "ui/uProgressFooter.h"

namespace {

class TMainFormCommitHost : public ICommitHost {
public:
    explicit TMainFormCommitHost(IMainWindow &form) : FForm(form) {}

    TMusicFileList GetAllFiles() override { return FForm.GetAllFiles(); }
    TMusicFileList GetVisibleFiles(bool getSelected, bool isOK, bool isFake, bool isCorrupted, bool isUnanalyzed,
                                   bool OnlyProcessed) override
    {
        return FForm.GetVisibleFiles(getSelected, isOK, isFake, isCorrupted, isUnanalyzed, OnlyProcessed);
    }
    void StopIfPlaying(const QString &fileName) override { FForm.StopIfPlaying(fileName); }
    void ShowProgressPanel() override
    {
        // The footer is started before it is shown; the maximum comes later, through SetProgress.
        FForm.Footer()->startSteps(0);
        FForm.ShowProgressPanel();
    }
    void SetProgress(int value, int maximum) override { FForm.Footer()->setStepsDone(value, maximum); }
    void HideProgressPanel() override { FForm.HideProgressPanel(); }
    bool IsCancelled() const override { return FForm.Cancelled(); }
    void SetCancelled(bool value) override { FForm.setCancelled(value); }
    void ReloadData() override { FForm.ReloadData(QString()); }

private:
    IMainWindow &FForm;
};

} // namespace

void BindCommitCommand(IMainWindow &form)
{
    TMainActions &a = form.actions();
    a.bind(a.acSave, [&form] {
        // The host lives until Execute returns, so nothing may keep it longer; the form is
        // captured by reference and must outlive the bound action.
        TMainFormCommitHost host(form);
        TCommitForm::Execute(host, &form.widget());
    });
}
