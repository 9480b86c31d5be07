/*
 * Ties one dialog to the class name its placement is stored under and limits the first-show
 * restore to one time; the dialog must outlive this object.
 */
#include "operations/uDialogPlacement.h"

#include "operations/uFormPlacement.h"

#include <utility>

TDialogPlacement::TDialogPlacement(QWidget &dialog, QString className)
    : dialog_(dialog), className_(std::move(className))
{
}

void TDialogPlacement::Restore()
{
    RestoreFormPlacement(dialog_, className_, TFirstPlacement::CentredOnScreen);
}

bool TDialogPlacement::RestoreOnFirstShow()
{
    if (shown_)
        return false;
    shown_ = true;
    Restore();
    return true;
}

void TDialogPlacement::Save() const
{
    SaveFormPlacement(dialog_, className_);
}
