// The whole ID3v2 loader on arbitrary files: header, extended header, frames of every
// version, 2.2 conversion, chapters, then every accessor on every frame and a save whose
// result must load again. The first byte is no part of the file: it sets the load's options.
#include "tags/formats1/ID3v2Library.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void readEveryFrame(TID3v2Frames &frames)
{
    for (int i = 0; i < frames.FrameCount(); ++i) {
        QString a, b;
        TLanguageID language;
        QStringList list;
        int type = 0;
        uint8_t rating = 0, version = 0;
        uint16_t start = 0, length = 0;
        uint32_t counter = 0, colour1 = 0, colour2 = 0;
        int32_t channels = 0;
        TMemoryStream picture;
        frames.GetUnicodeTextMultiple(i, list);
        frames.GetUnicodeText(i, true);
        frames.GetUnicodeContent(i, language, a);
        frames.GetUnicodeCoverPictureStream(i, picture, a, b, type);
        const char *data = nullptr, *mime = nullptr, *description = nullptr;
        int64_t dataSize = 0;
        frames.GetCoverPictureInfoPointer(i, data, dataSize, mime, description, type, type);
        frames.GetGEOB(i, a, b, a);
        frames.GetOWNE(i, a, b, a);
        frames.GetAENC(i, a, start, length);
        frames.GetUnicodeUserDefinedTextInformation(i, a);
        frames.GetUnicodeUserDefinedURLLink(i, a);
        frames.GetUSER(i, language);
        frames.GetPopularimeter(i, a, rating, counter);
        frames.GetUFID(i, a);
        frames.GetUnicodeListFrameText(i);
        frames.GetAlbumColors(i, colour1, colour2);
        frames.GetSEBR(i);
        frames.GetSEFC(i);
        frames.GetiXML(i);
        frames.GetXMP(i);
        frames.CheckValidFrame(i);
        frames.GetSampleCache(i, false, version, channels);
        if (auto *chapter = dynamic_cast<TID3v2FrameWithSubFrames *>(frames.Frames[i].get()))
            readEveryFrame(*chapter->SubFrames);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    TID3v2Tag tag;
    tag.ParseCoverArts = data[0] & 1;
    tag.AutoRemoveUnsynchronisation = data[0] & 2;
    tag.BeginningSearchLength = (data[0] & 4) ? 64 : 0;
    const bool buffered = data[0] & 8;
    TMemoryStream stream(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    if (tag.LoadFromStream(stream, buffered) != 0)
        return 0;
    tag.DeCompressAllFrames();
    tag.PlayTime();
    readEveryFrame(tag);
    tag.WriteVersion = (data[0] & 16) ? TID3v2SaveVersion::sfid3v24 : TID3v2SaveVersion::sfid3v2NoChange;
    tag.SetAllFrameDataStreams();
    if (tag.SaveToStream(stream, buffered) != 0)
        return 0;
    // The saved stream is read as the first load read it: a tag inside a container, or found
    // by the search, lies elsewhere than at the first byte.
    TID3v2Tag again;
    again.BeginningSearchLength = tag.BeginningSearchLength;
    stream.SetPosition(0);
    if (again.LoadFromStream(stream, buffered) != 0 || !again.Loaded)
        std::abort();
    return 0;
}
