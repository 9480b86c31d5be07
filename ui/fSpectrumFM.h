#pragma once
// The spectrum window: the spectrogram image of one file at its natural size, optionally with
// the bitrate overlay drawn over it. A cached image ("Spec/<id>.png" in the application-data
// folder, or the name the catalogue stored for the file) is shown at once; otherwise the window
// computes it on its own job manager (at most two workers) while a progress bar runs.
//
// Closing hides the window at once, abandons its jobs and deletes the window only once its
// workers have ended, so that no worker is left calling into it.

#include "core/uThreadManager.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QScrollArea;
class QToolButton;
class TManagedThread;
class TSaveSpectogramManager;

class TSpectrumForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinClientWidth = 500;
    static constexpr int MinClientHeight = 350;
    static constexpr int AspectDelayMs = 500;
    static constexpr double SecStart = 0;
    static constexpr double SecStop = 3600.0;
    static constexpr int MaxJobThreads = 2;
    static inline const QString ClassName = QStringLiteral("TSpectrumForm");

    explicit TSpectrumForm(QWidget *owner);
    ~TSpectrumForm() override;

    // The identifier of a file's image: its MD5 text, or for none the lower-case hex MD5 of
    // the UTF-8 bytes of its full name.
    static QString ImageId(const QString &filename, const QString &md5);
    // GetAppDataFolder() + "Spec/" + id + ".png".
    static QString CachePath(const QString &id);
    // The overlay of an image: NAME-overlay.EXT, else NAME2.EXT; empty when neither exists.
    static QString OverlayPath(const QString &imagePath);

    // Shows the image of a file, computing it when there is none cached or recalc is set.
    void ShowSpec(const QString &filename, const QString &md5, bool recalc);
    // Computes the shown file's image again, when that file still exists.
    void reloadImage();
    // Called with the window when it closes.
    std::function<void(TSpectrumForm *sender)> OnNotifyClose;

    // Whether every job this window started has ended.
    bool jobsEnded() const;

    // What the window shows, for tests.
    const QString &loadedImage() const { return FLoadedImage; }
    const QString &loadedFilename() const { return FLoadedFilename; }
    QString progressText() const;
    bool isComputing() const;
    bool isImageShown() const;
    bool showInfo() const { return FshowInfo; }
    bool isOverlayAvailable() const;
    QAction *refreshAction() const { return mnRefresh; }
    QImage shownImage() const { return FImageMain; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Esc closes the window.
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Shrinks the window to the available area of its screen and moves a placed one inside it.
    void FitToScreen();
    void TranslateUI();
    void CenterProgressLabel();
    void PlaceButtons();
    void UpdateLayout();
    void ShowLoadedImage();
    // Loads an image and its overlay; false when the image cannot be read.
    bool LoadImageFiles(const QString &imagePath);
    void ShowImageLoaded(const QString &imagePath, const QString &filename);
    void ShowComputing();
    void ShowMessage(const QString &text);
    QString CopyImageToTempFolder() const;
    void OpenInImageEditor();
    void OnSpectrumDone(TManagedThread *sender);
    void OnProgress(std::int64_t position, std::int64_t maximum);
    void SetLoadedFilename(const QString &name);
    void SetShowInfo(bool value);
    void ToggleInfo();
    void ShowAtFullSize();
    void SelectColorSchema();
    // Deletes the window once the abandoned jobs have ended.
    void DeleteWhenJobsEnded();

    QString FLoadedImage;
    QString FLoadedMD5;
    QString FLoadedFilename;
    QString FImageToLoad;
    QString FFilenameToLoad;
    QString FMD5ToLoad;
    TThreadManager::Ptr<TSaveSpectogramManager> FManager;
    qint64 FLastUpdateProgress = 0; // ms of a monotonic clock
    QImage FImageMain;
    QImage FImageOverlay;
    bool FImageLoaded = false;
    bool FshowInfo = false;
    bool FFirst = true;
    bool FClosing = false;

    QScrollArea *ScrollBox1;
    QLabel *ImageSpectrum;
    QLabel *FImageInfo;
    QToolButton *sbInfo;
    QToolButton *sbUndock;
    QProgressBar *ProgressBar1;
    QLabel *LabelProgress;
    QMenu *PopupMenu1;
    QAction *mnUndock;
    QAction *mn100;
    QAction *mnRefresh;
    QAction *mnInfo;
    QAction *mnSelectColorSchema;
    QTimer AspectTimer;
    QTimer FEndedPoll;
};
