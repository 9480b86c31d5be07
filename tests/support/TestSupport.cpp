/*
 * Gives tests their paths, scratch folders, an event-loop wait and a way to run programs. Scratch
 * folders are made under the folder named by QV_TEST_SCRATCH, which main() sets before the tests
 * run and which is read anew for each one. The fixture folder, by contrast, is settled at the
 * first call and kept for the process.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "tests/support/SpawnedProgram.h"

namespace qvtest {

QString fixture(const QString &name)
{
    // QV_FIXTURE_DIR in the environment points the tests at another folder, such as fixtures
    // made as another processor makes them (tools/make-fixtures-as-another-processor.sh).
    static const QString folder = qEnvironmentVariableIsSet("QV_FIXTURE_DIR") ? qEnvironmentVariable("QV_FIXTURE_DIR")
                                                                              : QStringLiteral(QV_FIXTURE_DIR);
    return folder + QLatin1Char('/') + name;
}

QString sourceFile(const QString &relativePath)
{
    return QStringLiteral(QV_SOURCE_DIR) + QLatin1Char('/') + relativePath;
}

QString scratchRoot()
{
    return QString::fromLocal8Bit(qgetenv("QV_TEST_SCRATCH"));
}

ScratchDir::ScratchDir() : dir_(scratchRoot() + QStringLiteral("/scratch-XXXXXX"))
{
}

QString ScratchDir::copyIn(const QString &source, const QString &newName) const
{
    const QString target = file(newName.isEmpty() ? QFileInfo(source).fileName() : newName);
    // QFile::copy refuses to replace an existing file, so an earlier copy has to go first.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        return {};
    // The copy takes over the source's permissions; a read-only fixture would otherwise give a
    // copy that the test cannot change.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return target;
}

QString ScratchDir::writeProgram(const QString &name, const QByteArray &script) const
{
    const QString path = file(name);
    QFile program(path);
    if (!program.open(QIODevice::WriteOnly) || program.write("#!/bin/sh\n" + script) < 0)
        return {};
    // Closing flushes the script, and Linux refuses to execute a file that is still open for
    // writing.
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

bool spinUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so it is tried at least once even with a timeout
    // of 0.
    while (!condition()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the short sleep keeps the loop
        // from taking a whole processor.
        QThread::msleep(1);
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList folderEntries(const QString &folder)
{
    // QDir::System brings in what is neither file nor folder, such as sockets, pipes and broken
    // links.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray runProgram(const QString &program, const QStringList &arguments, int *exitCode)
{
    TSpawnedProgram p(program, arguments);
    const bool finished = p.waitForFinished(120000);
    // A program that did not start or ran out of its two minutes gives -1; the output gathered
    // until then is still returned, and p's destructor kills what still runs.
    if (exitCode)
        *exitCode = finished ? p.exitCode() : -1;
    return p.standardOutput();
}

} // namespace qvtest
