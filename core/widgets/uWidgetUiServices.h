#pragma once
// The user-interface services of the program's window: Qt Widgets' message box, cursor,
// clipboard, fonts and screens.

#include "core/uUiServices.h"

class TWidgetUiServices : public IUiServices {
public:
    int ShowMessageBox(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons) override;
    void BeginBusyCursor() override;
    void EndBusyCursor() override;
    Qt::KeyboardModifiers KeyboardModifiers() override;
    TTextWidthFunction TextMeasurer(const QFont *font) override;
    QClipboard *Clipboard() override;
    QRect VirtualDesktop() override;
    std::optional<QSize> PrimaryScreenSize() override;
};

// Installs TWidgetUiServices for the whole process; the program calls it once, right after
// creating its QApplication.
void InstallWidgetUiServices();
