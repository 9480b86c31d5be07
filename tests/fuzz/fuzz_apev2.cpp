// The APEv2 reader on arbitrary file tails. Every loaded tag is read through all its views,
// saved into memory and must load back with the same items; a save that refuses a stream
// must leave it untouched.
#include "tags/formats1/APEv2Library.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Item {
    QString name;
    TAPEv2FrameFormat format;
    QByteArray value;
    bool operator==(const Item &) const = default;
};

QList<Item> itemsOf(const TAPEv2Tag &tag)
{
    QList<Item> items;
    for (const auto &f : tag.Frames)
        items.append({f->Name, f->Format, f->Stream.Bytes()});
    return items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    TMemoryStream stream(input);
    TAPEv2Tag tag;
    const int result = tag.LoadFromStream(stream);
    if (stream.Position() != 0)
        std::abort();
    for (const auto &f : tag.Frames) {
        f->GetAsText();
        QStringList list;
        f->GetAsList(list);
    }
    for (int i = 0; i < tag.CoverArtCount(); ++i) {
        TMemoryStream picture;
        TAPEv2PictureFormat format;
        QString description;
        if (!tag.GetCoverArtFromFrame(tag.GetFrameIndexOfCoverArtIndex(i), picture, format, description)
            && !tag.Frames[tag.GetFrameIndexOfCoverArtIndex(i)]->IsCoverArt())
            std::abort();
    }
    if (result != 0) {
        tag.AddTextFrame("Title", "x");
        const int saved = tag.SaveToStream(stream);
        if (saved != 0 && saved != 0xFFFF && stream.Bytes() != input)
            std::abort();
        return 0;
    }
    tag.RemoveEmptyFrames();
    if (tag.Count() == 0)
        return 0;
    // The refusals after a good load: a header flag with no room for the header, and a size that
    // takes in bytes of no item (the reader keeps the items it finds; a save would replace the rest).
    if (const int saved = tag.SaveToStream(stream); saved != 0) {
        const bool refusable = (tag.Flags & 0x80000000u) || APEv2TagSizeIsDamaged(stream);
        if (saved != 7 || !refusable || stream.Bytes() != input)
            std::abort();
        return 0;
    }
    TMemoryStream alone;
    tag.SaveToStream(alone);
    // Marker bytes inside the new tag can make the trailing blocks ambiguous to any reader.
    const QByteArray &written = alone.Bytes();
    if (written.contains("TAG") || written.contains("LYRICS"))
        return 0;
    TAPEv2Tag again;
    if (again.LoadFromStream(stream) != 0 || itemsOf(again) != itemsOf(tag))
        std::abort();
    return 0;
}
