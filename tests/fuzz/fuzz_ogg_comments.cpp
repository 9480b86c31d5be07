// The Vorbis/Opus/Theora comment reader and writer on arbitrary bytes: load with play time,
// read every frame as text and every picture, then save a changed tag into memory and reload
// it: a save that reports success must give a file that loads with exactly the saved frames.
#include "tags/formats2/OggVorbisAndOpusTagLibrary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QList<QPair<QString, QByteArray>> framesOf(const TOpusTag &tag)
{
    QList<QPair<QString, QByteArray>> frames;
    for (const auto &frame : tag.Frames)
        frames.append({frame->Name, frame->Stream.Bytes()});
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TMemoryStream in(bytes);
    TOpusTag tag;
    tag.ParsePlayTime = true;
    tag.DeepOpusBitRateScan = size % 2 == 0;
    tag.LoadFromStream(in);
    for (int i = 0; i < tag.Count(); ++i) {
        tag.Frames[size_t(i)]->GetAsText();
        QStringList list;
        tag.Frames[size_t(i)]->GetAsList(list);
        TMemoryStream picture;
        TOpusVorbisCoverArtInfo info;
        tag.GetCoverArtFromFrame(i, picture, info);
    }

    // A change whose size depends on the input, so that saves go in place and rewrite.
    tag.SetTextFrameText(QStringLiteral("TITLE"), QString(qsizetype(size % 600), u'x'));
    tag.WritePadding = size % 3 == 0;
    TMemoryStream saved(bytes);
    if (tag.SaveToStream(saved) != OGG_RESULT_OK)
        return 0;
    TOpusTag again;
    if (again.LoadFromStream(saved) != OGG_RESULT_OK || framesOf(again) != framesOf(tag) || again.Format != tag.Format)
        std::abort();
    return 0;
}
