#pragma once
// The stored placement of one dialog over its life: restored when the dialog is built, once
// more on its first show (when its final size is known), and stored when it closes. A dialog
// never placed before opens centred on the screen.

#include <QString>

class QWidget;

class TDialogPlacement {
public:
    TDialogPlacement(QWidget &dialog, QString className);

    void Restore();
    // Restores once more on the dialog's first show; true only that first time.
    bool RestoreOnFirstShow();
    void Save() const;

private:
    QWidget &dialog_;
    QString className_;
    bool shown_ = false;
};
