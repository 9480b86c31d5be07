#pragma once
// Helpers shared by every test program: fixture paths, scratch folders, event-loop spinning.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>

namespace qvtest {

// Full path of a generated audio fixture (tools/make-fixtures.sh) by its file name.
QString fixture(const QString &name);

// Full path of a file under the source tree (small committed fixtures under tests/).
QString sourceFile(const QString &relativePath);

// The per-process scratch folder that XDG_DATA_HOME and XDG_RUNTIME_DIR point into.
QString scratchRoot();

// A fresh temporary folder inside the scratch root, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    // Copies a file into the folder and returns the copy's path (tests never write fixtures in place).
    QString copyIn(const QString &source, const QString &newName = {}) const;
    // Writes a shell script the owner may run and returns its path; empty on failure.
    QString writeProgram(const QString &name, const QByteArray &script) const;

private:
    QTemporaryDir dir_;
};

// Runs the application's event loop until the condition holds or the time is up.
// Returns whether the condition held.
bool spinUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Reads a whole file; empty on failure.
QByteArray readAll(const QString &path);

// Every name in a folder, hidden ones too, in order: what a test expects to be left there.
QStringList folderEntries(const QString &folder);

// Runs an external program and returns its standard output; exit code through exitCode.
QByteArray runProgram(const QString &program, const QStringList &arguments, int *exitCode = nullptr);

} // namespace qvtest
