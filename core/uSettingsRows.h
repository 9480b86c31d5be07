#pragma once
// The settings rows of the open database as the settings store reaches them. The database
// module implements them; the store sees only this, so that the store (which the options and
// the logger's level use) and the database module (which keeps the records and logs) do not
// lean on each other.

#include <QString>

class ISettingsRows {
public:
    virtual ~ISettingsRows() = default;
    virtual int GetRegValueI(const QString &key, int defaultValue) = 0;
    virtual QString GetRegValueS(const QString &key, const QString &defaultValue) = 0;
    virtual void SetRegValueI(const QString &key, int value) = 0;
    virtual void SetRegValueS(const QString &key, const QString &value) = 0;
    // Removes every row whose key begins with the prefix.
    virtual void DeleteRegKey(const QString &prefix) = 0;
};

// The rows of the database the program has open (dmSqlite); none while no database is open.
// Defined by the database module.
ISettingsRows *OpenSettingsRows();
