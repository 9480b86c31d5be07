#pragma once
// Applies the stored placement of a window (the settings section "FormPos\" + its class name)
// to the widget, and stores it again: the widget side of TRegistryEx's placement rules, for the
// main windows and the dialogs alike.

#include <QString>

class QWidget;

// Where a window that has never been placed opens.
enum class TFirstPlacement {
    AsDesigned,      // the place and size the window was given before restoring
    CentredOnScreen, // centred on the primary screen (dialogs)
};

// The stored position and client size fitted to the desktop, and a stored maximised state
// unless the window has a maximum width; a window without a stored place opens as firstPlacement
// says.
void RestoreFormPlacement(QWidget &form, const QString &className, TFirstPlacement firstPlacement);
// Stores the state and, unless maximised, position and client size.
void SaveFormPlacement(const QWidget &form, const QString &className);
