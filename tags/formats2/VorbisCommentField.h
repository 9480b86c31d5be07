#pragma once
// One Vorbis comment as the FLAC and the Ogg libraries hold it: its name and value bytes, and
// what both do with it alike (the name=value list form and its size in the comment list). What
// differs stays with each library: the kinds of value (the format enum, whose first value means
// unknown), how text reads, what an empty text does.

#include "platform/files/Stream.h"
#include "tags/formats2/NameValueLists.h"

#include <QString>
#include <QStringList>
#include <cstdint>

template <typename TFormat, TFormat TextFormat>
class TVorbisCommentField {
public:
    QString Name;
    TFormat Format{};
    TMemoryStream Stream;
    bool AlreadyParsed = false;

    bool SetAsList(const QStringList &list)
    {
        Stream.Clear();
        Stream.WriteBytes(EncodeNameValueList(list));
        Format = TextFormat;
        return true;
    }
    // False for a value that is not text or holds no pair.
    bool GetAsList(QStringList &list)
    {
        if (Format != TextFormat)
            return false;
        list = DecodeNameValueList(Stream.Bytes());
        AlreadyParsed = true;
        return !list.isEmpty();
    }
    void Clear()
    {
        Format = TFormat{};
        Stream.Clear();
    }
    // NAME=value: name, "=" and value bytes.
    int64_t CalculateTotalFrameSize() const { return Name.toUtf8().size() + Stream.Bytes().size() + 1; }
};
