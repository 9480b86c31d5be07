#pragma once
// The area of the cover-art panel at the right of the grid; hidden unless the option to show
// cover art is on. The pictures arrive with the panel's own unit.

#include <QFrame>

class TCoverPanel : public QFrame {
    Q_OBJECT
public:
    explicit TCoverPanel(QWidget *parent = nullptr);
};
