#pragma once
// The import dialog: the folder to import (with the recently imported folders), whether its
// subfolders are included and, optionally, the file masks to import. Remembers its choices in
// the settings store.

#include "operations/uDialogPlacement.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class TImportOptionsForm : public QDialog {
    Q_OBJECT
public:
    static inline const QString RecentSection = QStringLiteral("Settings\\MRUImport");
    // The mask presets, in the order of the mask box.
    static const QStringList &MaskPresets();

    explicit TImportOptionsForm(QWidget *owner);

    // After OK: the folder, the masks (empty: every music file) and the recurse flag.
    QString Folder() const;
    QString FileTypes() const;
    bool Recurse() const;

    // The folder list, the mask box and the two check boxes, for the window's commands and tests.
    QComboBox *folderBox() const { return sDirectory; }
    QComboBox *maskBox() const { return cFileTypes; }
    QCheckBox *recurseBox() const { return cRecurse; }
    QCheckBox *limitBox() const { return cLimitFileTypes; }

    void SetLimitFileTypes(bool enabled);
    // A folder chosen in the folder dialog: the folder text and the top of the recent folders.
    void ChooseFolder(const QString &folder);
    void TranslateUI();

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void FillFolderList();
    void btSelectDirectoryClick();
    void SaveMRU();

    QComboBox *sDirectory;
    QPushButton *btSelectDirectory;
    QCheckBox *cRecurse;
    QCheckBox *cLimitFileTypes;
    QComboBox *cFileTypes;
    QPushButton *btOK;
    QPushButton *btCancel;
    QLabel *LabelSource;
    QString FLastText;
    bool FLimitFileTypes = false;
    TDialogPlacement FPlacement;
    bool FChangingFileType = false;
};
