#pragma once
// Applies the stored placement of a dialog (the settings section "FormPos\" + its class name)
// to the widget, and stores it again: the widget side of TRegistryEx's placement rules.

#include <QString>

class QWidget;

// The stored position and client size fitted to the desktop, and a stored maximized state;
// a dialog without a stored position is centred on its screen.
void RestoreFormPlacement(QWidget &form, const QString &className);
void SaveFormPlacement(const QWidget &form, const QString &className);
