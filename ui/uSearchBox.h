#pragma once
// The search box at the right of the toolbar. It shows its placeholder and takes no input yet:
// searching arrives with the filter pass of its own unit.

#include <QLineEdit>

class TSearchBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TSearchBox(QWidget *parent = nullptr);
    // The placeholder text from the catalogue.
    void translate();
};
