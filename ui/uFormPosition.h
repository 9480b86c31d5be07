#pragma once
// Applies the stored window placement of core/uRegistry to a window and stores it back.

#include <QString>

class QWidget;

// Restores state, position and client size stored for the class name, kept on the desktop;
// nothing changes when nothing is stored.
void LoadFormPos(QWidget &window, const QString &className);
// Stores the state and, unless maximised, position and client size.
void SaveFormPos(const QWidget &window, const QString &className);
