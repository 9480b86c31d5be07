#pragma once
// The settings store: every setting is one row of the database table "settings" under the key
// section + ":" + name. Booleans are stored as -1 (true) and 0 (false) and read as "not 0".
// Also the window-position rules, over plain geometry, so that core needs no widgets; the
// adapter that applies them to a window lives with the windows.

#include <QRect>
#include <QString>

// A window's state, position on the desktop and client size, with its size constraints.
struct TFormPos {
    enum State { Normal = 0, Minimized = 1, Maximized = 2 };
    int state = Normal;
    int left = 0;
    int top = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    // Constraints of the window; a maximum of 0 means none.
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = 0;
    int maxHeight = 0;
};

class TRegistryEx {
public:
    static constexpr int MinFormWidth = 200;
    static constexpr int MinFormHeight = 100;

    // Reads return the default when no row exists; they never create one.
    static int ReadIntegerDefault(const QString &Key, const QString &name, int defaultValue);
    static bool ReadBooleanDefault(const QString &Key, const QString &name, bool defaultValue);
    static QString ReadStringDefault(const QString &Key, const QString &name, const QString &defaultValue);
    static void WriteInteger(const QString &Key, const QString &name, int value);
    static void WriteBoolean(const QString &Key, const QString &name, bool value);
    static void WriteString(const QString &Key, const QString &name, const QString &value);
    // Both delete by prefix: DeleteKey("Settings") also removes "Settings\UserDefinedUrl:...".
    static void DeleteKey(const QString &Key);
    static void DeleteValue(const QString &Key, const QString &name);

    // The section of a window class: "FormPos\" + class name.
    static QString FormPosSection(const QString &className);
    // Stores the state and, unless maximized, position and client size. Failures are logged
    // and go no further.
    static void saveFormPos(const QString &className, const TFormPos &pos);
    // The stored placement fitted to the desktop; what is not stored keeps the current value.
    static TFormPos loadFormPos(const QString &className, const TFormPos &current, const QRect &desktop);
    // The placement rules alone: on the desktop's left/top edge at least, a least size,
    // pulled back from the right/bottom edge, then the window's own constraints.
    static TFormPos FitToDesktop(const TFormPos &pos, const QRect &desktop);
    // The rectangle of all monitors together (the primary screen's virtual geometry).
    static QRect VirtualDesktop();
};
