#pragma once
// The options of a spectrogram export: whether the bitrate overlay is drawn into the images,
// and whether each image goes beside its audio file or into one chosen folder, optionally with
// subfolders that mirror the audio files' folders. Remembers its choices and the recently used
// folders in the settings store.

#include "operations/uDialogPlacement.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

class TSpectogramOptionsForm : public QDialog {
    Q_OBJECT
public:
    static inline const QString Section = QStringLiteral("Settings\\SaveSpectrum");
    static inline const QString RecentSection = QStringLiteral("Settings\\MRUSpec");

    // Where the images go.
    enum TTargetMode { SameFolder = 0, SpecificFolder = 1, MirroredFolders = 2 };

    explicit TSpectogramOptionsForm(QWidget *owner);

    // After OK.
    bool Overlay() const;
    TTargetMode TargetMode() const;
    QString Folder() const;

    QCheckBox *overlayBox() const { return cSaveBitrateInfo; }
    QRadioButton *sameFolderButton() const { return rSameFolder; }
    QRadioButton *specificFolderButton() const { return rSpecificFolder; }
    QCheckBox *subfoldersBox() const { return cCreateSubDirs; }
    QComboBox *folderBox() const { return sDirectory; }

    // A folder chosen in the folder dialog: the folder text and the top of the recent folders.
    void ChooseFolder(const QString &folder);
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void UpdateControls();
    void btSelectDirectoryClick();

    QCheckBox *cSaveBitrateInfo;
    QRadioButton *rSameFolder;
    QRadioButton *rSpecificFolder;
    QComboBox *sDirectory;
    QPushButton *btSelectDirectory;
    QCheckBox *cCreateSubDirs;
    QPushButton *btOK;
    QPushButton *BtCancel;
    TDialogPlacement FPlacement;
};
