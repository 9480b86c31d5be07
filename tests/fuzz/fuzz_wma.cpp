// WMA through the tag layer, by file name as the front reads and writes it: load every
// attribute, read each as text and each picture, change the title and add a picture, save
// through the ASF editor and load again. A save that reports success must give a file with
// the new title and a picture (damaged pictures that were read may be dropped); one that
// fails must leave the file as it was.
#include "FuzzFile.h"
#include "tags/formats1/WMATagLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::scratchFile(QStringLiteral("wma"));
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    fuzz::writeFile(path, input);

    TWMATag tag;
    if (tag.LoadFromFile(path) != WMA_RESULT_OK)
        return 0;
    for (const auto &frame : tag.Frames) {
        frame->GetAsText();
        QStringList list;
        frame->GetAsList(list);
    }
    for (int i = 0; i < tag.CoverArtCount(); ++i) {
        TMemoryStream picture;
        QString mime, description;
        uint8_t type = 0;
        tag.GetCoverArtFromFrame(tag.GetFrameIndexOfCoverArtIndex(i), picture, mime, type, description);
    }
    tag.Duration();
    tag.BitRate();

    const QString title = QStringLiteral("fuzz title %1").arg(size % 97);
    tag.SetTextFrameText(QStringLiteral("Title"), title);
    TMemoryStream picture(QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(qsizetype(size % 3000), 'p'));
    tag.AddCoverArtFrame(&picture, QStringLiteral("image/png"), 3, QStringLiteral("fuzz"));
    if (tag.SaveToFile(path) != WMA_RESULT_OK) {
        if (fuzz::readFile(path) != input)
            std::abort();
        return 0;
    }
    TWMATag again;
    if (again.LoadFromFile(path) != WMA_RESULT_OK || again.ReadFrameByNameAsText(QStringLiteral("Title")) != title
        || again.CoverArtCount() < 1)
        std::abort();
    return 0;
}
