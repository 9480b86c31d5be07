#pragma once
// The undocked cover window: it hosts the cover panel while undocked, keeps its own position,
// and on closing gives the panel back to the splitter it came from and says so.

#include <QPointer>
#include <QWidget>

#include <functional>

class QSplitter;

class TCoverForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinClientWidth = 210;
    static constexpr int MinClientHeight = 300;
    static constexpr int WindowGap = 8;

    // A window of its own, owned by owner; at its stored position, else beside the owner.
    explicit TCoverForm(QWidget *owner);

    // Moves the panel into the window; closing the window moves it back to parentSplitter (at
    // its end) and then calls onClose.
    void undock(QWidget *panel, QSplitter *parentSplitter, std::function<void()> onClose);
    // Stores the position now (errors ignored).
    void SavePosition() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The place of a window without a stored position.
    void PlaceBeside(const QWidget *owner);

    QPointer<QWidget> FPanel;
    QPointer<QSplitter> FParentPanel;
    std::function<void()> FOnCloseEvent;
    bool FClosed = false;
};
