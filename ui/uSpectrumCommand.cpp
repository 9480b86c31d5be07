#include "ui/uSpectrumCommand.h"

#include "core/dm.h"
#include "core/uFileTypes.h"
#include "core/uUiServices.h"
#include "ui/fSpectrumFM.h"
#include "ui/uFileGrid.h"
#include "ui/uMainActions.h"
#include "ui/uMainWindow.h"

#include <QPointer>

namespace {

class TSpectrumCommand : public QObject {
public:
    explicit TSpectrumCommand(IMainWindow &form) : QObject(&form.widget()), FForm(form) {}

    void acSpectrumExecute()
    {
        if (!FSpectrumForm) {
            FSpectrumForm = new TSpectrumForm(&FForm.widget());
            FSpectrumForm->OnNotifyClose = [this](TSpectrumForm *) { FSpectrumForm = nullptr; };
        }
        FSpectrumForm->show();
        FSpectrumForm->raise();
        // A tool window is not given the keyboard by itself: Esc must close it at once.
        FSpectrumForm->activateWindow();
        ShowSpectrumOfCurrentFile();
    }

    void ShowSpectrumOfCurrentFile()
    {
        if (!FSpectrumForm)
            return;
        const IMusicFileInfo fi = FForm.GetCurrentFileInfo();
        if (!fi)
            return;
        if (fi->md5().isEmpty())
            UpdateFileMD5(fi);
        FSpectrumForm->ShowSpec(fi->filename(), fi->md5(), false);
    }

    void closeWindow()
    {
        if (FSpectrumForm)
            FSpectrumForm->close();
    }

    // Whether no window, open or closing, still waits for a job.
    bool jobsEnded() const
    {
        for (const TSpectrumForm *window : FForm.widget().findChildren<TSpectrumForm *>(Qt::FindDirectChildrenOnly))
            if (!window->jobsEnded())
                return false;
        return true;
    }

private:
    // The file's digest becomes the record's and is stored in its row; a file that cannot be
    // read keeps an empty digest, so the window takes the name-based identifier.
    static void UpdateFileMD5(const IMusicFileInfo &fi)
    {
        const TBusyCursor busy;
        const QString md5 = GetFileMD5(fi->filename());
        fi->setMd5(md5);
        if (md5.isEmpty() || !dmSqlite)
            return;
        try {
            dmSqlite->updateMD5(fi->filename(), md5);
        } catch (const std::exception &) {
            // the digest is only a cache key: the next run computes it again
        }
    }

    IMainWindow &FForm;
    QPointer<TSpectrumForm> FSpectrumForm;
};

} // namespace

void BindSpectrumCommand(IMainWindow &form)
{
    auto *command = new TSpectrumCommand(form);
    TMainActions &a = form.actions();
    a.bind(a.acSpectrum, [command] { command->acSpectrumExecute(); });
    QObject::connect(form.ListView(), &TFileGrid::currentRowChanged, command,
                     [command] { command->ShowSpectrumOfCurrentFile(); });
    form.AddShutdownWork({QStringLiteral("spectrum window"), [command] { command->closeWindow(); },
                          [command] { return command->jobsEnded(); }});
}
