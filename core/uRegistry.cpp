/*
 * Reads and writes typed settings as rows keyed by section and name, and keeps window positions on
 * top of them. Each typed call builds its key and goes straight to the settings rows, with nothing
 * cached here. Saving a position writes its parts as separate integers; loading reads them back
 * with the current position as default and fits the result to the desktop before the window state
 * is added.
 */
#include "core/uRegistry.h"

#include "core/uLogger.h"
#include "core/uSettingsRows.h"
#include "core/uSqlite.h"
#include "core/uUiServices.h"

#include <algorithm>

namespace {

// Asks for the rows anew at each call. A null becomes an exception, so a read without a database
// throws instead of returning its default.
ISettingsRows &database()
{
    ISettingsRows *rows = OpenSettingsRows();
    if (rows == nullptr)
        throw EDatabaseError(QStringLiteral("The database is not open"));
    return *rows;
}

QString fullKey(const QString &section, const QString &name)
{
    // Section "FormPos\X" and name "Top" give "FormPos\X:Top".
    return section + QLatin1Char(':') + name;
}

} // namespace

int TRegistryEx::ReadIntegerDefault(const QString &Key, const QString &name, int defaultValue)
{
    return database().GetRegValueI(fullKey(Key, name), defaultValue);
}

bool TRegistryEx::ReadBooleanDefault(const QString &Key, const QString &name, bool defaultValue)
{
    return database().GetRegValueI(fullKey(Key, name), defaultValue ? 1 : 0) != 0;
}

QString TRegistryEx::ReadStringDefault(const QString &Key, const QString &name, const QString &defaultValue)
{
    return database().GetRegValueS(fullKey(Key, name), defaultValue);
}

void TRegistryEx::WriteInteger(const QString &Key, const QString &name, int value)
{
    database().SetRegValueI(fullKey(Key, name), value);
}

void TRegistryEx::WriteBoolean(const QString &Key, const QString &name, bool value)
{
    // True is stored as -1, while ReadBooleanDefault takes any non-zero value as true, so a stored
    // 1 reads the same.
    database().SetRegValueI(fullKey(Key, name), value ? -1 : 0);
}

void TRegistryEx::WriteString(const QString &Key, const QString &name, const QString &value)
{
    database().SetRegValueS(fullKey(Key, name), value);
}

void TRegistryEx::DeleteKey(const QString &Key)
{
    database().DeleteRegKey(Key);
}

void TRegistryEx::DeleteValue(const QString &Key, const QString &name)
{
    database().DeleteRegKey(fullKey(Key, name));
}

QString TRegistryEx::FormPosSection(const QString &className)
{
    return QStringLiteral("FormPos\\") + className;
}

void TRegistryEx::saveFormPos(const QString &className, const TFormPos &pos)
{
    const QString section = FormPosSection(className);
    // A failed write is logged and goes no further, so the caller carries on without a saved
    // position.
    try {
        WriteInteger(section, QStringLiteral("State"), pos.state);
        // A maximized window writes only its state, which leaves the bounds of an earlier save in
        // place for a later load.
        if (pos.state != TFormPos::Maximized) {
            WriteInteger(section, QStringLiteral("Top"), pos.top);
            WriteInteger(section, QStringLiteral("Left"), pos.left);
            WriteInteger(section, QStringLiteral("Width"), pos.clientWidth);
            WriteInteger(section, QStringLiteral("Height"), pos.clientHeight);
        }
    } catch (const std::exception &e) {
        TLogger::LogException(QString(), QStringLiteral("SaveFormpos"), e);
    }
}

// Works in order: position against the left and top edges, general minimum size, right and bottom
// edges, then the form's own limits. An empty desktop skips both position steps and leaves only
// the size rules.
TFormPos TRegistryEx::FitToDesktop(const TFormPos &pos, const QRect &desktop)
{
    TFormPos fitted = pos;
    const bool haveDesktop = !desktop.isEmpty();
    if (haveDesktop) {
        fitted.left = std::max(fitted.left, desktop.left());
        fitted.top = std::max(fitted.top, desktop.top());
    }
    fitted.clientWidth = std::max(fitted.clientWidth, MinFormWidth);
    fitted.clientHeight = std::max(fitted.clientHeight, MinFormHeight);
    if (haveDesktop) {
        // The right-edge rule runs after the left-edge rule: a window wider than the desktop
        // ends up with a negative left.
        const int right = desktop.left() + desktop.width();
        const int bottom = desktop.top() + desktop.height();
        // On a desktop from 0 to 1920, left 1800 with width 400 reaches 2200, so left becomes
        // 1520.
        if (fitted.left + fitted.clientWidth > right)
            fitted.left = right - fitted.clientWidth;
        if (fitted.top + fitted.clientHeight > bottom)
            fitted.top = bottom - fitted.clientHeight;
    }
    // Applied after the position is settled, so a larger minimum can push the window past the
    // right or bottom edge. The maximum comes last and wins over the minimum; 0 means no maximum.
    fitted.clientWidth = std::max(fitted.clientWidth, fitted.minWidth);
    fitted.clientHeight = std::max(fitted.clientHeight, fitted.minHeight);
    if (fitted.maxWidth > 0)
        fitted.clientWidth = std::min(fitted.clientWidth, fitted.maxWidth);
    if (fitted.maxHeight > 0)
        fitted.clientHeight = std::min(fitted.clientHeight, fitted.maxHeight);
    return fitted;
}

TFormPos TRegistryEx::loadFormPos(const QString &className, const TFormPos &current, const QRect &desktop)
{
    const QString section = FormPosSection(className);
    // Starting from the current position keeps the form's size limits, which are not stored but
    // are needed by FitToDesktop.
    TFormPos stored = current;
    stored.top = ReadIntegerDefault(section, QStringLiteral("Top"), current.top);
    stored.left = ReadIntegerDefault(section, QStringLiteral("Left"), current.left);
    stored.clientWidth = ReadIntegerDefault(section, QStringLiteral("Width"), current.clientWidth);
    stored.clientHeight = ReadIntegerDefault(section, QStringLiteral("Height"), current.clientHeight);
    TFormPos fitted = FitToDesktop(stored, desktop);
    fitted.state = ReadIntegerDefault(section, QStringLiteral("State"), current.state);
    return fitted;
}

QRect TRegistryEx::VirtualDesktop()
{
    return UiServices()->VirtualDesktop();
}
