#pragma once
// The program's own modal message box: the kinds, buttons and results, and the calls that show
// it through the installed user-interface services (core/uUiServices.h). The box itself is a
// widget of core/widgets.

#include "core/uMessageDialogTypes.h"

#include <QString>

#include <functional>

// Shows the box and returns the modal result of the button pressed (mrOk, mrCancel, mrYes, mrNo,
// mrHelp); closing the window through its frame gives mrCancel. The help context is ignored.
// Called from a worker thread, the box is shown on the UI thread and the worker waits for it.
// Without a user interface (the plain services) the text is logged and the answer is mrCancel.
int ShowMessageDialog(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons, int helpContext = 0);
// ShowMessageDialog(text, mtInformation, mbOK).
int ShowInfoMessage(const QString &text);
// ShowMessageDialog(text, mtError, mbOK).
int ShowErrorMessage(const QString &text);

// Test hook: while set, ShowMessageDialog shows no window and returns the responder's answer.
// Pass an empty function to show real boxes again.
using TMessageDialogResponder = std::function<int(const QString &text, TMsgDlgType kind)>;
void SetMessageDialogResponder(TMessageDialogResponder responder);
// The responder set, empty when none. Modal forms ask it too, with their window title, and are
// then not shown.
TMessageDialogResponder MessageDialogResponder();
