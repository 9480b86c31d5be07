#pragma once
// Kinds, buttons and modal results of the program's message box, shared by the calls that show
// it and the user-interface services that do.

#include <QFlags>

// Kind of message: chooses the header text and the picture.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a box; combine them as a set: mbYes | mbNo, or TMsgDlgButtons{mbOK, mbHelp}.
enum TMsgDlgBtn : unsigned { mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8, mbHelp = 0x10 };
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

// Modal results of the box.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrHelp = 9;
