/*
 * Answers each message box through the responder when one is set, otherwise through the installed
 * user-interface services; the info and error calls only fix kind and button.
 */
#include "core/QVS.Dialogs.h"

#include "core/uUiServices.h"

#include <mutex>

namespace {

std::mutex responderLock;
TMessageDialogResponder responder;

} // namespace

void SetMessageDialogResponder(TMessageDialogResponder newResponder)
{
    std::lock_guard guard(responderLock);
    responder = std::move(newResponder);
}

TMessageDialogResponder MessageDialogResponder()
{
    std::lock_guard guard(responderLock);
    return responder;
}

int ShowMessageDialog(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons, int /*helpContext*/)
{
    // A copy taken under the lock, so the responder runs unlocked and may itself set another.
    const TMessageDialogResponder answer = MessageDialogResponder();
    if (answer)
        return answer(text, kind);
    return UiServices()->ShowMessageBox(text, kind, buttons);
}

int ShowInfoMessage(const QString &text)
{
    return ShowMessageDialog(text, mtInformation, mbOK);
}

int ShowErrorMessage(const QString &text)
{
    return ShowMessageDialog(text, mtError, mbOK);
}
