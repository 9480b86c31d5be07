#pragma once
// The window's look: Qt's Fusion style with a dark palette (the grid's verdict colours are
// text colours meant for a dark background) and the icon theme of the toolbar and menus.

class QApplication;
class QPalette;

// The window's colours.
QPalette DarkPalette();
void ApplyDarkAppearance(QApplication &app);
