#pragma once
// The search box at the right of the toolbar. Empty, it shows its placeholder, which is never
// a search. Up and Down move the grid's current row from here; Esc and Enter hand the focus
// back to the grid. The clear button shows while the box holds text and asks for the search
// to end at once.

#include <QLineEdit>

#include <functional>

class TSearchBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TSearchBox(QWidget *parent = nullptr);
    // The placeholder text from the catalogue.
    void translate();
    // Moves the grid's current row by -1 or +1; false when it cannot (the key stays with the box).
    void setRowStepHandler(std::function<bool(int)> handler) { FRowStep = std::move(handler); }

signals:
    void leaveRequested();
    // The clear button was pressed.
    void clearRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<bool(int)> FRowStep;
    QAction *FClearAction;
};
