#pragma once
// The cover-art panel at the right of the grid: the pictures embedded in the current row's file,
// one at a time, with description, picture type, position, size, MIME type and dimensions, and
// their editing. Edits of the current file stay in memory until saved (the panel asks before
// they would be lost); adding or removing a picture with several rows selected writes every
// selected file at once, removing by identical bytes. The pictures are read by a loader on a
// worker (TShowCoverThread); only the loader of the current row delivers. The panel can be
// undocked into a window of its own (TCoverForm) and docked back.
//
// A record and its row change only after its file was written; a file that cannot be written
// keeps its row and is reported.

#include "operations/uCoverArtFiles.h"
#include "ui/uCoverForm.h"
#include "ui/uShowCoverThread.h"

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QThreadPool>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolButton;
class TCoverImage;
class IMainWindow;

class TCoverPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int MinPanelWidth = 205;
    static constexpr int MinStoredWidth = 80;
    static constexpr int DefaultStoredWidth = 100;
    // From this many selected files on, adding or removing asks first.
    static constexpr int AskFromFileCount = 20;

    // The panel puts itself at the end of the splitter it docks into.
    TCoverPanel(IMainWindow &form, QSplitter &home);
    ~TCoverPanel() override;

    // Once at creation: visibility and width from the options, an empty display.
    void InitCoverPanel();
    // After the options changed: shown or hidden (docking back first), the current row loaded.
    void ApplySettings();
    // The first show of the main window: undocks again when it was undocked at the last close.
    void RestoreUndockedState();
    // At the window's close: unsaved edits asked about, the window closed and its state stored.
    void StoreLayout();
    // Captions, hints and the picture types in the current language.
    void translate();

    // The current row's pictures: loaded by a new loader unless they are the ones shown.
    void ShowCoverArt();
    // Asks whether unsaved edits are to be saved; either way they count as handled afterwards.
    void QuerySaveCoverChanges();
    // Writes the pictures in memory into the shown file; false (with a message) on failure.
    bool SaveCoverArts();
    // Adds pictures from image files to the selected files (in memory for a single one).
    void AddCoverArts(const QStringList &pictureFiles);
    // Removes the shown picture (from every selected file, by identical bytes, for several).
    void RemoveCoverArt();
    void StepCoverArt(int delta);
    // Moves the shown picture to another position (0-based).
    void MoveCoverArt(int position);
    void SetDescription(const QString &text);
    void SetCoverType(int type);
    void CopyImageToClipboard();
    void UndockCoverForm();
    // Docks back when undocked and remembers that it was undocked.
    void CloseCoverForm();
    // The context menu's dock entry: undocks, or docks back for good.
    void ToggleDock();
    // The context menu's close entry: the panel switched off in the options.
    void CloseCoverart();

    const TCoverArtList &coverArts() const { return FCoverArt; }
    int imageIndex() const { return FImageIndex; }
    bool ImageChanged() const { return FImageChanged; }
    const QString &loadedFileName() const { return FLoadedCoverArtFileName; }
    // A loader that may still deliver.
    bool isLoading() const { return FShowCoverThread != nullptr; }
    TCoverForm *coverForm() const { return FCoverForm; }
    QMenu *imageMenu() const { return PopupMenuImage; }
    // The shown picture as decoded; null when none or undecodable.
    const QImage &shownImage() const { return FShownImage; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The row of the file, when the catalogue has one, takes its new picture count and size.
    void UpdatePictureCount(const QString &fileName, int pictureCount);
    void BuildPanel();
    void OnCoversLoaded(const QString &fileName, TCoverArtList &covers);
    void ShowCurrentCoverArt();
    // The save question, naming the file and the shown picture.
    QString UnsavedChangesQuestion() const;
    // Asks it; what the user types into the search box meanwhile stays the box's.
    bool AskToSaveChanges() const;
    void ClearCoverArts();
    void SetImageChanged(bool value);
    void FillPositions(int count);
    void StopLoader();
    void RestoreCoverPanel();
    void SetDockedWidth(int width);
    void ChoosePictureFiles();
    void RepaintGrid();
    // Writes to each selected file and updates the rows of those written; failures reported.
    void WriteSelectedFiles(const QString &questionKey, const std::function<TPictureWrite(const QString &)> &write);
    bool ConfirmForFiles(const QString &questionKey, int count) const;

    IMainWindow &FForm;
    QSplitter &FHome;
    TCoverArtList FCoverArt;
    int FImageIndex = -1;
    QString FLoadedCoverArtFileName;
    bool FImageChanged = false;
    bool FIsLoadingCoverArt = false;
    TCoverLoadStop FShowCoverThread;
    QPointer<TCoverForm> FCoverForm;
    QImage FShownImage;
    QThreadPool FLoaders;

    TCoverImage *ImageCover = nullptr;
    QLabel *lImageName = nullptr, *lImageType = nullptr, *lImagePosition = nullptr, *lImageSize = nullptr,
           *lImageMimeType = nullptr, *lImageDimensions = nullptr;
    QLineEdit *sImageName = nullptr;
    QComboBox *cImageType = nullptr, *cImagePosition = nullptr;
    QLabel *sImageSize = nullptr, *sImageMimeType = nullptr, *sImageDimensions = nullptr, *lImageCount = nullptr;
    QToolButton *btDeleteImage = nullptr, *btSaveCoverart = nullptr, *btPrevImage = nullptr, *btNextImage = nullptr,
                *btAddPicture = nullptr, *btUndockCoverForm = nullptr;
    QMenu *PopupMenuImage = nullptr;
    QAction *mnCopyImageToClipboard = nullptr, *mnDeletePicture = nullptr, *mnDockCoverForm = nullptr,
            *mnCloseCoverart = nullptr;
};
