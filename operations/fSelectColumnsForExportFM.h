#pragma once
// The export dialog: target file (with the recent files), file type and the columns of the
// text export, remembered in the settings store. It reuses the column chooser's list and never
// touches the grid.

#include "operations/fSelectColumnsFM.h"
#include "operations/uTextExport.h"

class QComboBox;

class TSelectColumnsForExportForm : public TSelectColumnsForm {
    Q_OBJECT
public:
    static constexpr int FileTypeText = 0;
    static constexpr int FileTypeCsv = 1;

    explicit TSelectColumnsForExportForm(QWidget *owner);

    // Orders the list by the stored choice (call after FillFromTree).
    void LoadFromRegistry();
    // After OK: the checked columns in list order; empty when none.
    const TExportColumns &SelectedColumns() const { return FSelected; }
    QString FileName() const;
    int FileType() const;

    // A file chosen through the save dialog: to the top of the list and of the recent files.
    void ChooseFile(const QString &fileName);
    QComboBox *fileNameBox() const { return sFilename; }
    QComboBox *fileTypeBox() const { return cFileType; }

protected:
    void acceptChoices() override;

private:
    void SelectExportFile();
    void updateOk();

    QComboBox *cFileType = nullptr;
    QComboBox *sFilename = nullptr;
    TExportColumns FSelected;
    bool FAutosave = false;
    // The file the save dialog confirmed (it asked before replacing it).
    QString FConfirmedFile;
};
