// The Vorbis/Opus/Theora comment reader on arbitrary bytes: load with play time, then read
// every frame as text and every picture.
#include "tags/formats2/OggVorbisAndOpusTagLibrary.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMemoryStream in(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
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
    return 0;
}
