#pragma once
// A file of the fuzzing process's own, for the targets that fuzz what a user's file goes
// through by name (open, rewrite beside, rename over). One per process and extension, in the
// temporary folder; the input is written into it before each run.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <unistd.h>

namespace fuzz {

inline QString scratchFile(const QString &extension)
{
    static const QString folder = [] {
        const QString path = QDir::tempPath() + QStringLiteral("/qv-fuzz-%1").arg(getpid());
        QDir().mkpath(path);
        return path;
    }();
    return folder + QStringLiteral("/input.") + extension;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace fuzz
