#include "platform/bass/BassTags.h"

#include <cstring>
#include <initializer_list>

namespace qvbass {

namespace {

struct FieldKeys {
    const char *format;
    // FFmpeg's names for the field, tried in order: the demuxers map most tag formats onto the
    // first one, while APEv2 and a few others keep the tag's own item name.
    std::initializer_list<const char *> keys;
};

const FieldKeys fieldKeys[] = {
    {"%ARTI", {"artist"}},
    {"%ALBM", {"album"}},
    {"%TITL", {"title"}},
    {"%TRCK", {"track", "tracknumber"}},
    {"%YEAR", {"date", "year"}},
    {"%COMP", {"composer"}},
    {"%AART", {"album_artist", "albumartist", "album artist"}},
    {"%CMNT", {"comment", "description"}},
    {"%GNRE", {"genre"}},
};

} // namespace

QByteArray TAGS_Read(const BassStream &stream, const char *format)
{
    for (const FieldKeys &field : fieldKeys) {
        if (std::strcmp(field.format, format) != 0)
            continue;
        for (const char *key : field.keys) {
            QByteArray value = stream.metadata(key);
            if (!value.isEmpty())
                return value;
        }
        return {};
    }
    return {};
}

} // namespace qvbass
