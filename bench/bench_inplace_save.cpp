// Saving a file with a second name (a hard link, as a seeding folder makes it): the new content
// is written in the file's own inode, after a copy of what that overwrites and a note of the
// digests of every block of the old and new content were kept in the record folder, under the
// file's lock. Timed against the replacing save of the same content into a file with one name
// (a new file written, flushed and renamed over it), as the ratio of their medians, for a
// 40 MB file whose tag grew at the front (the whole file is copied aside) and one whose tag
// grew at the end (the part from the change on is copied).
//
//   bench_inplace_save [ROUNDS]        (15 by default)

#include "MedianRatio.h"

#include "platform/base/uProcessMemory.h"
#include "platform/files/FileReplace.h"
#include "platform/files/RewriteNote.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdlib>
#include <unistd.h>

namespace {

constexpr qsizetype kFileBytes = 40 << 20;

void failed(const char *what)
{
    std::fprintf(stderr, "bench_inplace_save: %s\n", what);
    std::exit(1);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        failed("cannot write a file of the scratch folder");
}

// Saves the two contents by turns, so that every save changes the file.
auto saveByTurns(const QString &path, const QByteArray (&contents)[2], int &n)
{
    return [&path, &contents, &n] {
        const QByteArray &content = contents[n++ % 2];
        ReplaceFileWith(path, [&content](TFileStream &f) { f.WriteBytes(content); });
    };
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QTemporaryDir scratch;
    if (!scratch.isValid())
        failed("no scratch folder");
    SetRewriteRecordFolder(scratch.filePath(QStringLiteral("Rewrites")));
    QByteArray audio(kFileBytes, Qt::Uninitialized);
    QRandomGenerator(1).fillRange(reinterpret_cast<quint32 *>(audio.data()), audio.size() / 4);
    const struct {
        const char *name;
        QByteArray contents[2];
    } cases[] = {
        {"tag grown at the front",
         {QByteArray("ID3") + QByteArray(20000, 'a') + audio, QByteArray("ID3") + QByteArray(30000, 'b') + audio}},
        {"tag grown at the end", {audio + QByteArray(20000, 'a'), audio + QByteArray(30000, 'b')}},
    };
    bench::printRatioHeader("save of a hard-linked 40 MB file");
    for (const auto &c : cases) {
        const QString linked = scratch.filePath(QStringLiteral("linked.mp3"));
        const QString single = scratch.filePath(QStringLiteral("single.mp3"));
        QFile::remove(linked);
        QFile::remove(scratch.filePath(QStringLiteral("seeded.mp3")));
        writeFile(linked, c.contents[1]);
        writeFile(single, c.contents[1]);
        if (::link(QFile::encodeName(linked).constData(),
                   QFile::encodeName(scratch.filePath(QStringLiteral("seeded.mp3"))).constData())
            != 0)
            failed("cannot give the file a second name");
        int inPlace = 0, replaced = 0;
        const bench::TMedianRatio r = bench::medianRatio(rounds, saveByTurns(linked, c.contents, inPlace),
                                                         saveByTurns(single, c.contents, replaced));
        bench::printRatio(c.name, r, "replacing save of a file with one name");
    }
    return 0;
}
