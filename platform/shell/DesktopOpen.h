#pragma once
// Opening things the way the desktop does, never through a shell: web addresses, files and
// folders go to the desktop's handler; programs start with their arguments passed as they are
// (they may carry tag texts, which a shell would interpret).

#include <QString>
#include <QStringList>

// Opens a web address ("https://...", "mailto:...") with the desktop's handler.
bool OpenUrlWithDesktop(const QString &url, QString *error);
// Opens a local file or folder with the desktop's handler for its type.
bool OpenPathWithDesktop(const QString &path, QString *error);
// Starts a program detached; the arguments reach it unchanged.
bool StartProgramDetached(const QString &program, const QStringList &arguments, QString *error);
// Whether the file is a program this system can run: executable for us and starting with an
// ELF header or "#!" (data files on mounted media often carry execute bits).
bool IsRunnableProgram(const QString &path);
// Full path of a program found in PATH by its bare name; empty when there is none.
QString FindProgramInPath(const QString &name);
