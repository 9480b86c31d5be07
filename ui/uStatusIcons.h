#pragma once
// The six status icons of the grid (see TStatusIcon), drawn from our own SVG files.

#include <QIcon>

class TStatusIcons {
public:
    // The icon of a TStatusIcon value; an empty icon for siNone or an unknown value.
    static const QIcon &icon(int index);
    // The icon of a filter switch: in colour when on, grey when off.
    static QIcon switchIcon(int index);
};
