/*
 * Translates the result codes of the separate format writers into one shared set, and words some
 * of those codes for the user. Each format has a row indexed by its native code; a lookup picks
 * the row by tag type, then the entry. The wording works on the common code only, so a native code
 * must go through the lookup first.
 */
#include "tags/formats2/SaveResultCodes.h"

#include <array>
#include <cstddef>

namespace {

// Fills the slots of native codes that have no common meaning, so such a code gives the same
// result as one outside the row.
constexpr int X = TAGS_SAVE_NO_WRITER;
using TCodeRow = std::array<int, 16>;

// Index: the native code; value: the common code.
constexpr TCodeRow kAPEv2 = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, X, X, X, X, X, X};
constexpr TCodeRow kFlac = {0, 1, 3, 4, 5, 6, 7, 9, 10, 14, X, X, X, X, X, X};
constexpr TCodeRow kID3v1 = {0, X, X, 5, 6, 7, X, X, X, X, X, X, X, X, X, X};
// ID3v2 and WAV: native 7 (a container check failed, damaged chunks) and the refusals of a
// leading tag, of two tag chunks.
constexpr int Damaged = TAGS_SAVE_DAMAGED_CONTAINER;
constexpr int Counts = TAGS_SAVE_MEDIA_COUNTS_FROM_START;
constexpr int Leading = TAGS_SAVE_LEADING_TAG_TOO_LARGE;
constexpr int TwoTags = TAGS_SAVE_TWO_TAG_CHUNKS;
// Position matters here: the X at index 12 keeps Counts at 13, Leading at 14 and TwoTags at 15.
// Native 10, for example, becomes 13.
constexpr TCodeRow kID3v2 = {0, 1, 3, 4, 5, 6, 7, Damaged, 9, 10, 13, 14, X, Counts, Leading, TwoTags};
constexpr TCodeRow kWAV = kID3v2;
constexpr TCodeRow kMP4 = {0, 1, 3, 4, 5, 6, 7, 13, 9, 10, 14, 19, 20, X, X, X};
constexpr TCodeRow kOgg = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 14, X, X, X, X, X};
// Apart from 0, this row shares no common code with the other rows: native 1 becomes 2, and native
// 2 to 5 become 15 to 18.
constexpr TCodeRow kWMA = {0, 2, 15, 16, 17, 18, X, X, X, X, X, X, X, X, X, X};

// Null means that the type has no row; the caller has to test for it before indexing.
const TCodeRow *rowOf(TTagType format)
{
    switch (format) {
    case TTagType::ttAPEv2: return &kAPEv2;
    case TTagType::ttFlac: return &kFlac;
    case TTagType::ttID3v1:
    case TTagType::ttLyrics2: return &kID3v1;
    case TTagType::ttID3v2: return &kID3v2;
    case TTagType::ttWAV: return &kWAV;
    case TTagType::ttMP4: return &kMP4;
    case TTagType::ttOpusVorbis: return &kOgg;
    case TTagType::ttWMA: return &kWMA;
    default: return nullptr;
    }
}

} // namespace

int CommonSaveResult(TTagType format, int nativeCode)
{
    const TCodeRow *row = rowOf(format);
    // A row has 16 entries, so 0 to 15 may index it. The test for negative codes must stay ahead
    // of the cast to size_t below, which would turn -1 into a huge index.
    if (!row || nativeCode < 0 || nativeCode >= int(row->size()))
        return TAGS_SAVE_NO_WRITER;
    return (*row)[std::size_t(nativeCode)];
}

// The field list is used for TAGS_SAVE_FIELDS_NOT_HELD alone, joined with commas: A and B read as
// "A, B". A code without a case, success included, gives an empty string.
QString SaveFailureInWords(int code, const QStringList &fieldsNotSaved)
{
    switch (code) {
    case TAGS_SAVE_FIELDS_NOT_HELD:
        return QStringLiteral("The file's only tag is an ID3v1 tag, which cannot hold these fields: %1. Nothing was "
                              "saved.")
            .arg(fieldsNotSaved.join(QStringLiteral(", ")));
    case TAGS_SAVE_SIZE_PAST_END:
        return QStringLiteral("A tag or metadata block of the file says it runs past the end of the file, or over the "
                              "audio in front of it: the file is damaged and was left as it was.");
    case TAGS_SAVE_NOT_READ_BACK:
        return QStringLiteral("The saved tags could not be read back: the file's structure is damaged.");
    case TAGS_SAVE_MEDIA_COUNTS_FROM_START:
        return QStringLiteral("The file has an ID3v2 tag in front of MP4 audio, whose positions count from the start "
                              "of the file: the tag cannot grow or shrink without breaking the audio, and the new tag "
                              "does not fit its place. Nothing was saved.");
    case TAGS_SAVE_LEADING_TAG_TOO_LARGE:
        return QStringLiteral("The file has an ID3v2 tag in front of its audio container: grown this large, it would "
                              "hide the container from other players, and the tag cannot move into the container, "
                              "which holds a tag of its own or has another tag in front of it. Nothing was saved.");
    case TAGS_SAVE_TWO_TAG_CHUNKS:
        return QStringLiteral("The file holds two ID3 tags in its container. Other players read the second one, so a "
                              "change saved into the first would not be seen by them. Nothing was saved.");
    case TAGS_SAVE_DAMAGED_CONTAINER:
        return QStringLiteral("The file's chunks cannot be followed to its end: a chunk says it runs past the end of "
                              "the file, or the audio states no length, as in a file written as a stream. A tag "
                              "written into it could be taken for audio or lost. Nothing was saved.");
    case TAGS_SAVE_UNREADABLE_TAG:
        return QStringLiteral("A tag of the file could not be read, and rewriting it would lose what it holds.");
    default: return {};
    }
}
