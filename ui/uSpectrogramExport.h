#pragma once
// The spectrogram export of the window: the options dialog, then a PNG image of the first
// 320 seconds of each chosen audio file, drawn by at most two workers, with its progress and
// remaining time in the footer and cancel. Each file's row names its image at once. A request
// made while an export runs joins it with the running export's options. The export and the
// import exclude each other: they share the footer.

#include "core/uThreadManager.h"
#include "ui/uFooterJob.h"
#include "ui/uSpectrogramTargets.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <memory>

class IMainWindow;
class TSaveSpectogramManager;
class TManagedThread;

class TSpectrogramExport : public QObject {
    Q_OBJECT
public:
    static constexpr double ImageWindowSec = 320;
    static constexpr qint64 EventsIntervalMs = 100;

    explicit TSpectrogramExport(IMainWindow &form);
    ~TSpectrogramExport() override;

    // Binds acSaveSpectrum and the shutdown work.
    void Bind();
    bool isRunning() const { return FManager != nullptr; }

    // onlySelected: the selected rows (every row when the tree has the focus), else every row.
    void StartSpectrogramExport(bool onlySelected);
    // The same without the dialog, for the tests and the running export's additions.
    void Start(const QStringList &files, bool unified, TSpectrogramTargets::TMode mode, const QString &folder);
    void CancelSpectrogramSave();

private:
    void CreateSpectrogramManager(bool unified);
    void SaveSpectrograms(const QStringList &files);
    void OnSpectrogramProgress();
    void OnSpectrogramSaved(TManagedThread *sender);
    void WaitForSaveSpectrumTimerTimer();
    void EndExport();

    IMainWindow &FForm;
    TThreadManager::Ptr<TSaveSpectogramManager> FManager;
    TFooterJob FFooterJob;
    QDateTime FStarted;
    QDateTime FElapsedUpdate;
    qint64 FlastUpdateTs = 0;
    bool FAddingFilesToManager = false;
    bool FUnified = true;
    TSpectrogramTargets::TMode FMode = TSpectrogramTargets::SameFolder;
    QString FFolder;
    int FDone = 0;
    int FMaximum = 0;
};
