#pragma once
// The common result codes of the tag front's saves: every format writer reports with codes of
// its own, which the front turns into one set that its callers share.

#include "tags/formats2/TagTypes.h"

#include <QString>
#include <QStringList>

// Success, and the codes the front gives of its own accord.
constexpr int TAGS_SAVE_OK = 0;
// Some format objects hold a tag the loaded file had but that could not be read: rewriting it
// from the common list would drop the fields nobody could read, so that format is not written.
constexpr int TAGS_SAVE_UNREADABLE_TAG = 8;
// Every writer reported success, yet a format it wrote does not read back from the file (a
// damaged container the writers took for sound): the code of a file of invalid structure.
constexpr int TAGS_SAVE_NOT_READ_BACK = 9;
// A tag or metadata block of the file says it runs past the end of the file (or before its
// start, or over the audio in front of it): the file is damaged, and nothing was written.
constexpr int TAGS_SAVE_SIZE_PAST_END = 11;
// A WMA tag cannot go into a stream.
constexpr int TAGS_SAVE_WMA_STREAM = 10;
// The only tag the save could write (an ID3v1 tag in a file of unknown kind) cannot hold some of
// the fields (TTags::FieldsNotSaved names them): nothing was written.
constexpr int TAGS_SAVE_FIELDS_NOT_HELD = 12;
// An ID3v2 tag in front of MP4 content cannot change its size, as the content's chunk offsets
// count from the start of the file, and the new tag does not fit its place: nothing was written.
constexpr int TAGS_SAVE_MEDIA_COUNTS_FROM_START = 21;
// An ID3v2 tag in front of a chunked container (WAVE, AIFF) would grow past what other players
// read to find the container, and cannot move into it, as the container holds a tag of its own.
constexpr int TAGS_SAVE_LEADING_TAG_TOO_LARGE = 22;
// The container holds a second ID3 tag behind the first, which other players read instead: a
// save into the first (or its removal) would not be seen. Nothing was written.
constexpr int TAGS_SAVE_TWO_TAG_CHUNKS = 23;
// The chunks of a RIFF-style container cannot be followed to the end of the file (a size past
// the end, audio of no stated length): nothing was written.
constexpr int TAGS_SAVE_DAMAGED_CONTAINER = 24;
// The name TTags::FieldsNotSaved gives the pictures.
constexpr char kPicturesFieldName[] = "PICTURE";
// No writer ran (or a writer raised).
constexpr int TAGS_SAVE_NO_WRITER = 0xFFFF;

// The common code of a native writer's code; a code without an entry (negative ones included)
// gives TAGS_SAVE_NO_WRITER. ttLyrics2 speaks as ID3v1.
int CommonSaveResult(TTagType format, int nativeCode);
// Why a save failed, for the codes the front gives when it finds the file itself at fault (with
// the fields a tag could not hold, where that was why); empty for the others, which tell of
// access to the file or of one format's writer.
QString SaveFailureInWords(int code, const QStringList &fieldsNotSaved = {});
