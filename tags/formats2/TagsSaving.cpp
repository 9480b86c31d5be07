#include "tags/formats2/TagsSaving.h"

#include "platform/files/FileReplace.h"
#include "platform/files/FileStream.h"
#include "platform/files/FileTimes.h"
#include "tags/formats1/APEv2Library.h"
#include "tags/formats1/ChunkWalker.h"
#include "tags/formats1/ID3v2ChunkWriter.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/ID3v2Removal.h"
#include "tags/formats1/MPEGInfo.h"
#include "tags/formats1/OpenForReading.h"
#include "tags/formats2/AsciiText.h"
#include "tags/formats2/AudioFileType.h"
#include "tags/formats2/CachedReadStream.h"
#include "tags/formats2/FlacTagLibrary.h"
#include "tags/formats2/OggPageStream.h"
#include "tags/formats2/OverlayStream.h"

#include <bit>
#include <memory>

namespace {

// The order in which the formats of one stage are written.
constexpr TTagType kWriteOrder[] = {TTagType::ttAPEv2, TTagType::ttFlac,       TTagType::ttID3v1, TTagType::ttID3v2,
                                    TTagType::ttMP4,   TTagType::ttOpusVorbis, TTagType::ttWAV,   TTagType::ttWMA};

// A native writer in a guard: whatever it or the preparation raises gives the exception code.
template <typename Write>
int guardedSave(Write &&write)
{
    try {
        return write();
    } catch (...) {
        return TAGS_SAVE_NO_WRITER;
    }
}

// The formats a content detection code gets; ID3v2 comes before WAV for a WAVE file.
TTagTypes formatsOfContent(int content)
{
    using namespace AudioFileType;
    switch (content) {
    case MonkeysAudio:
    case OptimFROG:
    case Musepack:
    case WavPack: return TagTypeBit(TTagType::ttAPEv2);
    case Flac:
    case OggFlac: return TagTypeBit(TTagType::ttFlac);
    case RIFFWave:
    case RF64: return TTagTypes(TagTypeBit(TTagType::ttID3v2) | TagTypeBit(TTagType::ttWAV));
    case MPEG:
    case AIFF:
    case AIFC:
    case DSDIFF:
    case DSF: return TagTypeBit(TTagType::ttID3v2);
    case MP4: return TagTypeBit(TTagType::ttMP4);
    case OggOpus:
    case OggVorbis:
    case OggTheora:
    case OggSpeex: return TagTypeBit(TTagType::ttOpusVorbis);
    default: return 0;
    }
}

// The formats a stream of the detected content gets. A leading ID3v2 tag's fields rank above
// APEv2 ones when the tags are loaded: where the content keeps its tag as APEv2 (Musepack behind
// an ID3v2 tag, say), the ID3v2 tag is written too, or its old fields would hide the edit.
TTagTypes formatsOfContentIn(TStream &stream, int content)
{
    TTagTypes formats = formatsOfContent(content);
    if (formats & TagTypeBit(TTagType::ttAPEv2)) {
        stream.SetPosition(0);
        if (ReadID3v2TagSize(stream) > 0)
            formats |= TagTypeBit(TTagType::ttID3v2);
    }
    return formats;
}

TTagTypes formatsOfContentIn(const QString &fileName, int content)
{
    try {
        TFileStream file(fileName, TFileMode::fmOpenRead);
        return formatsOfContentIn(file, content);
    } catch (const std::exception &) {
        // The writers meet the same trouble and report it.
        return formatsOfContent(content);
    }
}

// Bytes behind a leading ID3v2 tag searched for two MPEG frames in a row.
constexpr int32_t kMPEGConfirmSearchLength = 4096;

// The detection takes any 0xFF pair of a few kinds for MPEG audio, and DTS or ADTS AAC data
// hold such pairs too: a tag goes in front only of a file that has real MPEG frames.
bool holdsMPEGFrames(const QString &fileName)
{
    try {
        TFileStream file(fileName, TFileMode::fmOpenRead);
        file.SetPosition(ReadID3v2TagSize(file));
        return FindMPEGAudio(file, kMPEGConfirmSearchLength) >= 0;
    } catch (const std::exception &) {
        return false;
    }
}

// A trailing APEv2 tag that begins inside the audio chunk of the container in front of it: the
// chunk's size says those bytes are audio, and taking the tag out (a container keeps its tags
// inside) would cut the audio short and leave the chunk running over whatever follows.
bool apev2TagOverlapsContainerAudio(TStream &stream)
{
    const int64_t tagStart = APEv2TagStart(stream);
    return tagStart >= 0 && tagStart < ContainerAudioEnd(stream, LeadingID3v2TagSize(stream));
}

// A tag, metadata block or Ogg header page said to run past the end of the file, or an APEv2
// tag said to start before it, in front of its first item or inside a container's audio, has a damaged size. A save
// that makes the file longer can make that size look whole, and the writers of the format then take what it covers
// (the audio, the tag another writer just added) for the old tag: the file is refused before anything is written.
bool sizeRunsPastTheEnd(TStream &stream)
{
    try {
        stream.SetPosition(0);
        return ID3v2TagSizeWithinStream(stream) < 0 || FlacMetaDataRunsPastTheEnd(stream)
               || OggHeaderPagesRunPastTheEnd(stream) || APEv2TagSizeIsDamaged(stream)
               || apev2TagOverlapsContainerAudio(stream);
    } catch (const std::exception &) {
        // What cannot be read here the writers meet too, and report.
        return false;
    }
}

// An extension of a chunked container promises that container, whose ID3v2 tag is one of its
// chunks: in front of content that is no such container the tag would be read by nothing that
// reads the named format, and the file would no longer start as one.
bool id3v2FitsTheName(const QString &fileName)
{
    return !ExtensionNamesChunkContainer(fileName) || IsID3v2ChunkContainer(fileName);
}

// A file that starts as a container of its own keeps its tags inside it, whether or not the
// detection knows the codec it holds: a trailing APEv2 tag is none of its own.
bool startsAsAContainer(const QString &fileName)
{
    static const QByteArray kASFHeader = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
    try {
        TFileStream file(fileName, TFileMode::fmOpenRead);
        file.SetPosition(ReadID3v2TagSize(file));
        const QByteArray head = file.ReadBytes(kASFHeader.size());
        for (const char *marker : {"OggS", "fLaC", "RIFF", "RF64", "FORM", "FRM8", "DSD "})
            if (head.startsWith(marker))
                return true;
        return head.mid(4, 4) == "ftyp" || head == kASFHeader;
    } catch (const std::exception &) {
        return false;
    }
}

// A chunked container behind a leading ID3v2 tag: the tag may have to move into the container,
// which its writer does on a copy of the file.
bool chunkContainerBehindLeadingTag(const QString &fileName)
{
    try {
        TFileStream file(fileName, TFileMode::fmOpenRead);
        const uint32_t tagSize = ReadID3v2TagSize(file);
        if (tagSize == 0)
            return false;
        file.SetPosition(tagSize);
        const QByteArray marker = file.ReadBytes(4);
        for (const char *id : {"RIFF", "RF64", "FORM", "FRM8", "DSD "})
            if (marker == id)
                return true;
        return false;
    } catch (const std::exception &) {
        return false;
    }
}

bool endsWithID3v1Tag(TStream &stream)
{
    try {
        return EndsWithID3v1Tag(stream);
    } catch (const std::exception &) {
        // The ID3v1 writer is then not asked to replace a tag that could not be read.
        return false;
    }
}

bool fileHasSizePastTheEnd(const QString &fileName)
{
    const std::unique_ptr<TFileStream> file = OpenForReading(fileName);
    if (!file)
        return false;
    // The checks walk headers in small reads (an Ogg file's picture spans dozens of pages):
    // they come from a few block reads.
    TCachedReadStream cached(*file);
    return sizeRunsPastTheEnd(cached);
}

} // namespace

struct TTags::TSaveRun {
    TStream *stream = nullptr;
    bool buffered = true;
    // The target is the file the format objects were loaded from.
    bool sameFile = false;
    bool anyRan = false;
    // A writer that ends the automatic stages has run, whatever it returned: a later stage
    // would write the same edit again into the file, or into another format of it, and a
    // save reported as failed would then have changed the file after all.
    bool countedRan = false;
    bool failed = false;
    int failure = TAGS_SAVE_OK;
    // Writers that returned success.
    int succeeded = 0;
    // The formats whose writers left a tag in the file.
    TTagTypes written = 0;
    // Those of them already read back from the copy that replaced the file.
    TTagTypes readBack = 0;
    // The ID3v1 tag that follows the main tags went into their copy of the file.
    bool id3v1Written = false;
    // A stream save into bytes that end with an ID3v1 tag, the object's own ID3v1 tag loaded: that
    // tag follows the main tags as the loaded file's does, or it would keep the old fields.
    bool streamEndsWithID3v1 = false;
    // The loaded APEv2 tag lies behind a container that holds none: the APEv2 writer takes it out.
    bool removesStrayAPEv2 = false;
    // The formats of the stage that runs.
    TTagTypes stageFormats = 0;

    int Result() const
    {
        if (failed)
            return failure;
        return anyRan ? TAGS_SAVE_OK : TAGS_SAVE_NO_WRITER;
    }
};

void TTags::runWriter(TSaveRun &run, TTagType format, const QString &fileName, bool counted)
{
    run.anyRan = true;
    int result = TAGS_SAVE_UNREADABLE_TAG;
    if (!run.sameFile || !(UnreadableTagTypes & TagTypeBit(format))) {
        int native = TAGS_SAVE_NO_WRITER;
        switch (format) {
        case TTagType::ttAPEv2:
            native =
                run.removesStrayAPEv2 ? removeStrayAPEv2Tag(fileName, run.stream) : SaveAPEv2Tag(fileName, run.stream);
            break;
        case TTagType::ttFlac: native = SaveFlacTag(fileName, run.buffered, run.stream); break;
        case TTagType::ttID3v1:
        case TTagType::ttLyrics2: native = SaveID3v1Tag(fileName, run.stream); break;
        case TTagType::ttID3v2:
            // A FLAC file behind a leading tag keeps its pictures in its own blocks, and once.
            native =
                SaveID3v2Tag(fileName, run.buffered, run.stream, !(run.stageFormats & TagTypeBit(TTagType::ttFlac)));
            break;
        case TTagType::ttMP4: native = SaveMP4Tag(fileName, run.buffered, run.stream); break;
        case TTagType::ttOpusVorbis: native = SaveOggVorbisAndOpusTag(fileName, run.stream); break;
        case TTagType::ttWAV: native = SaveWAVTag(fileName, run.stream); break;
        case TTagType::ttWMA: native = SaveWMATag(fileName); break;
        default: break;
        }
        result = CommonSaveResult(format, native);
    }
    if (counted)
        run.countedRan = true;
    if (result != TAGS_SAVE_OK) {
        run.failed = true;
        run.failure = result;
        return;
    }
    ++run.succeeded;
    if (leavesTag(format))
        run.written |= TagTypeBit(format);
}

bool TTags::leavesTag(TTagType format) const
{
    switch (format) {
    // An emptied ID3v2 or APEv2 tag is removed, an MP4 without items keeps none.
    case TTagType::ttID3v2: return ID3v2Tag.FrameCount() > 0 && ID3v2Tag.CalculateTotalFramesSize() > 0;
    case TTagType::ttAPEv2: return APEv2Tag.Count() > 0;
    case TTagType::ttMP4: return MP4Tag.Count() > 0;
    default: return true;
    }
}

int TTags::checkReadBack(const QString &fileName, TTagTypes written, TCachedReadStream *copy) const
{
    // Only the written formats' tags are read, and nothing of the audio behind them.
    TTags check;
    check.ParseCoverArts = false;
    check.ParseAudioAttributes = false;
    check.OggVorbisAndOpusTag.ParsePlayTime = false;
    check.OggVorbisAndOpusTag.CheckCommentsOnly();
    if (copy)
        check.readFormats(copy, fileName, written);
    else
        check.readFormatsOfFile(fileName, written);
    for (TTagType format : kWriteOrder)
        if ((written & TagTypeBit(format)) && !check.formatLoaded(format))
            return TAGS_SAVE_NOT_READ_BACK;
    return TAGS_SAVE_OK;
}

bool TTags::formatLoaded(TTagType format) const
{
    switch (format) {
    case TTagType::ttAPEv2: return APEv2Tag.Loaded;
    case TTagType::ttFlac: return FlacTag.Loaded;
    case TTagType::ttID3v1: return ID3v1Tag.Loaded;
    // A WAVE file keeps its pictures in an ID3v2 chunk.
    case TTagType::ttID3v2: return ID3v2Tag.Loaded || (WAVTag.Loaded && !CoverArts.empty());
    case TTagType::ttMP4: return MP4Tag.Loaded();
    case TTagType::ttOpusVorbis: return OggVorbisAndOpusTag.Loaded;
    case TTagType::ttWAV: return WAVTag.Loaded;
    case TTagType::ttWMA: return WMATag.Loaded;
    default: return false;
    }
}

void TTags::runAutomaticSave(TSaveRun &run, const QString &fileName)
{
    runAutomaticStages(run, fileName);
    runFollowingID3v1(run, fileName);
}

void TTags::runFollowingID3v1(TSaveRun &run, const QString &fileName)
{
    // With no other tag written, the ID3v1 tag is all the file keeps of the edit: what it cannot
    // hold would be lost while the save reported success. The save is refused, and says what.
    if (!run.anyRan && id3v1Follows(run)) {
        FieldsNotSaved = fieldsID3v1CannotHold();
        if (!FieldsNotSaved.isEmpty()) {
            run.anyRan = run.failed = true;
            run.failure = TAGS_SAVE_FIELDS_NOT_HELD;
            return;
        }
    }
    // The ID3v1 tag only follows the file's main tags: written before one of them failed, it
    // would have changed a file whose save is reported as failed. Where it changes together
    // with one of them, both went into a copy of the file.
    if (!run.failed && id3v1Follows(run) && id3v1ChangesTarget(run, fileName))
        runWriter(run, TTagType::ttID3v1, fileName, false);
}

bool TTags::id3v1Follows(const TSaveRun &run) const
{
    return (run.sameFile || run.streamEndsWithID3v1) && !run.id3v1Written && formatLoaded(TTagType::ttID3v1);
}

bool TTags::id3v1ChangesTarget(const TSaveRun &run, const QString &fileName)
{
    try {
        PrepareID3v1Tag();
        const bool writeLyrics = !ID3v1Tag.LyricsFrames.empty();
        if (run.stream)
            return !ID3v1Tag.TailMatches(*run.stream, writeLyrics);
        TFileStream file(fileName, TFileMode::fmOpenRead);
        return !ID3v1Tag.TailMatches(file, writeLyrics);
    } catch (const std::exception &) {
        // Its writer meets the same trouble and reports it.
        return true;
    }
}

bool TTags::holdsAPEv2Tags(const QString &fileName) const
{
    // The ASF reader runs only on content that nothing else recognises.
    if (WMATag.Loaded || startsAsAContainer(fileName))
        return false;
    using namespace AudioFileType;
    switch (DetectAudioFileType(fileName)) {
    case Unknown:
    case MPEG:
    case MonkeysAudio:
    case OptimFROG:
    case Musepack:
    case WavPack: return true;
    default: return false;
    }
}

int TTags::removeStrayAPEv2Tag(const QString &fileName, TStream *stream)
{
    return guardedSave([&] {
        // Nothing of it is left to be read back; its fields went to the container's own tag.
        APEv2Tag.DeleteAllFrames();
        APEv2Tag.PreserveFileDateTime = PreserveFileDateTime;
        if (!stream)
            return APEv2Tag.RemoveFromFile(fileName);
        stream->SetPosition(0);
        return APEv2Tag.RemoveFromStream(*stream);
    });
}

QStringList TTags::fieldsID3v1CannotHold()
{
    QStringList lost;
    if (!CoverArts.empty())
        lost << QString::fromLatin1(kPicturesFieldName);
    // The common tags the tag gives back once written and read again, compared with those set.
    PrepareID3v1Tag();
    TMemoryStream written;
    TTags check;
    if (ID3v1Tag.SaveToStream(written, false) == 0 && check.ID3v1Tag.LoadFromStream(written) == 0)
        check.LoadID3v1Tags();
    for (const auto &tag : Tags) {
        if (tag->Value.isEmpty() || lost.contains(tag->Name, Qt::CaseInsensitive))
            continue;
        const QString upper = AsciiUpperCase(tag->Name);
        const bool track = upper == u"TRACKNUMBER" || upper == u"TRACK";
        const QString back = check.GetTag(track ? QStringLiteral("TRACKNUMBER") : upper);
        // A number and a genre read back in the tag's own spelling.
        const bool held = track               ? back.toInt() > 0 && back.toInt() == tag->Value.trimmed().toInt()
                          : upper == u"GENRE" ? SameTextAscii(back, tag->Value)
                                              : back == tag->Value;
        if (!held)
            lost << tag->Name;
    }
    return lost;
}

void TTags::runCountedStage(TSaveRun &run, TTagTypes formats, const QString &fileName)
{
    // A format whose tag could not be read refuses the save before any writer has run, and the
    // first writer that fails ends the stage: a save reported as failed leaves the file as it was
    // rather than the stage's other formats written.
    if (run.sameFile)
        for (TTagType format : kWriteOrder)
            if (formats & UnreadableTagTypes & TagTypeBit(format)) {
                runWriter(run, format, fileName, true);
                return;
            }
    const bool id3v1Changes = !run.stream && formats != 0 && id3v1Follows(run) && id3v1ChangesTarget(run, fileName);
    const bool mayMoveLeadingTag = (formats & TagTypeBit(TTagType::ttID3v2)) && !(formats & TagTypeBit(TTagType::ttWMA))
                                   && !run.stream && chunkContainerBehindLeadingTag(fileName);
    if (!run.stream && (writesTogether(formats, id3v1Changes) || mayMoveLeadingTag))
        runStageOnCopy(run, formats, fileName, id3v1Changes);
    else
        runStageWriters(run, formats, fileName);
}

void TTags::runStageWriters(TSaveRun &run, TTagTypes formats, const QString &fileName)
{
    // A stray APEv2 tag goes once the container's own writer has succeeded, so that a failure of
    // that writer leaves the file as it was.
    const TTagTypes stray = run.removesStrayAPEv2 ? TTagTypes(formats & TagTypeBit(TTagType::ttAPEv2)) : 0;
    run.stageFormats = formats;
    for (TTagType format : kWriteOrder)
        if ((formats & ~stray) & TagTypeBit(format)) {
            runWriter(run, format, fileName, true);
            if (run.failed)
                return;
        }
    if (stray)
        runWriter(run, TTagType::ttAPEv2, fileName, true);
}

bool TTags::writesTogether(TTagTypes formats, bool id3v1Changes)
{
    // The ASF writer has no stream form.
    return std::popcount(formats) + int(id3v1Changes) > 1 && !(formats & TagTypeBit(TTagType::ttWMA));
}

void TTags::runStageOnCopy(TSaveRun &run, TTagTypes formats, const QString &fileName, bool id3v1Changes)
{
    struct TCopyAbandoned {};
    TSaveRun onCopy = run;
    try {
        ReplaceFileWith(fileName, [&](TFileStream &copy) {
            // The writers change the original only in memory, and the result is written into
            // the new file in one pass, instead of each writer rewriting a copy of the file.
            TFileStream original(fileName, TFileMode::fmOpenRead);
            // The writers' many small reads of chunk and frame headers come from memory.
            TCachedReadStream cached(original);
            TOverlayStream edited(cached);
            onCopy.stream = &edited;
            runStageWriters(onCopy, formats, fileName);
            if (!onCopy.failed && id3v1Changes)
                runWriter(onCopy, TTagType::ttID3v1, fileName, false);
            onCopy.id3v1Written = true;
            if (onCopy.failed)
                throw TCopyAbandoned();
            edited.WriteTo(copy);
            // The copy must read back before it replaces the file, not after.
            TCachedReadStream written(copy);
            if (const int check = checkReadBack(fileName, onCopy.written, &written); check != TAGS_SAVE_OK) {
                onCopy.failed = true;
                onCopy.failure = check;
                throw TCopyAbandoned();
            }
            onCopy.readBack = onCopy.written;
        });
    } catch (const TCopyAbandoned &) {
    } catch (const std::exception &) {
        // The copy could not be made or put in place: the file is as it was, and no later
        // stage tries again.
        onCopy.anyRan = onCopy.countedRan = true;
        onCopy.failed = true;
        onCopy.failure = TAGS_SAVE_NO_WRITER;
    }
    onCopy.stream = nullptr;
    run = onCopy;
}

void TTags::runStageRemovingStrayAPEv2(TSaveRun &run, TTagTypes formats, TTagTypes strayAPEv2, const QString &fileName)
{
    run.removesStrayAPEv2 = strayAPEv2 != 0;
    runCountedStage(run, formats | strayAPEv2, fileName);
    run.removesStrayAPEv2 = false;
}

void TTags::runAutomaticStages(TSaveRun &run, const QString &fileName)
{
    // A stray APEv2 tag is none of the file's formats: it goes once they are written, and a file
    // with no other tag gets the formats of its content, as an untagged one does.
    TTagTypes strayAPEv2 = 0;
    if (run.sameFile) {
        TTagTypes loaded = 0;
        for (TTagType format : kWriteOrder)
            if (format != TTagType::ttID3v1 && formatLoaded(format))
                loaded |= TagTypeBit(format);
        if ((loaded & TagTypeBit(TTagType::ttAPEv2)) && !holdsAPEv2Tags(fileName))
            strayAPEv2 = TagTypeBit(TTagType::ttAPEv2);
        if (loaded & ~strayAPEv2)
            runStageRemovingStrayAPEv2(run, loaded, strayAPEv2, fileName);
    }
    if (run.countedRan)
        return;

    const int content = DetectAudioFileType(fileName);
    const TTagTypes byContent =
        content == AudioFileType::MPEG && !holdsMPEGFrames(fileName) ? 0 : formatsOfContentIn(fileName, content);
    if (byContent & TagTypeBit(TTagType::ttID3v2)) {
        // Stream facts of another file would be wrong here.
        ID3v2Tag.DeleteFrame(QStringLiteral("SEFC"));
        ID3v2Tag.DeleteFrame(QStringLiteral("SESC"));
        ID3v2Tag.DeleteFrame(QStringLiteral("TLEN"));
    }
    runStageRemovingStrayAPEv2(run, byContent, byContent ? strayAPEv2 : 0, fileName);
    if (run.countedRan)
        return;
    runNameStage(run, strayAPEv2, fileName);
}

void TTags::runNameStage(TSaveRun &run, TTagTypes strayAPEv2, const QString &fileName)
{
    // An unknown extension gets nothing: a tag appended to a file of unknown kind may break it.
    // Of the formats a known one names, those that do not fit the content refuse it untouched;
    // once one of them holds the tag the file has changed, and the save stands on that one.
    const TTagTypes byName = TagTypesOfKnownExtension(fileName);
    // A stray APEv2 tag goes with the first of them that holds the tag, both or neither: left
    // behind, its fields would show through the new tag's (a deleted title would come back).
    // Where the name asks for APEv2 itself, its writer replaces the stray tag.
    TTagTypes stray = (byName & TagTypeBit(TTagType::ttAPEv2)) ? 0 : strayAPEv2;
    const TSaveRun beforeByName = run;
    for (TTagType format : kWriteOrder) {
        if (!(byName & TagTypeBit(format)))
            continue;
        if (format == TTagType::ttID3v2 && !id3v2FitsTheName(fileName)) {
            run.anyRan = run.failed = true;
            run.failure = CommonSaveResult(format, ID3v2Result::ContainerFailure);
            continue;
        }
        if (!stray) {
            runWriter(run, format, fileName, false);
        } else if (runWithStrayAPEv2Removed(run, format, stray, fileName)) {
            stray = 0;
        }
    }
    if (run.succeeded > beforeByName.succeeded) {
        run.failed = beforeByName.failed;
        run.failure = beforeByName.failure;
    }
}

bool TTags::runWithStrayAPEv2Removed(TSaveRun &run, TTagType format, TTagTypes strayAPEv2, const QString &fileName)
{
    // A stage of its own, which an earlier failure of the name stage must not cut short.
    TSaveRun step = run;
    step.failed = false;
    step.failure = TAGS_SAVE_OK;
    runStageRemovingStrayAPEv2(step, TagTypeBit(format), strayAPEv2, fileName);
    if (step.failed) {
        // Reported as failed, the step counts as no format that holds the tag (on a copy of the
        // file, nothing of it was written).
        step.succeeded = run.succeeded;
        step.written = run.written;
    }
    run = step;
    return !step.failed;
}

int TTags::SaveToFile(const QString &fileName, TTagType tagType)
{
    FieldsNotSaved.clear();
    if (fileHasSizePastTheEnd(fileName))
        return TAGS_SAVE_SIZE_PAST_END;
    struct timespec lastWrite {};
    const bool timeKnown = GetFileModificationTime(fileName, lastWrite);

    TSaveRun run;
    // File names compare with exact case: two names that differ in case are two files.
    run.sameFile = fileName == FileName;
    switch (tagType) {
    case TTagType::ttAutomatic: runAutomaticSave(run, fileName); break;
    case TTagType::ttNone:
    case TTagType::ttMP4Xtra: break;
    default: runWriter(run, tagType, fileName, true); break;
    }

    if (PreserveFileDateTime && timeKnown)
        SetFileModificationTime(fileName, lastWrite);
    // A save is only a success when what it wrote can be read again.
    if (const TTagTypes unchecked = run.written & ~run.readBack; run.Result() == TAGS_SAVE_OK && unchecked)
        return checkReadBack(fileName, unchecked);
    return run.Result();
}

int TTags::SaveToStream(TStream &stream, bool buffered, TTagType tagType)
{
    FieldsNotSaved.clear();
    if (sizeRunsPastTheEnd(stream))
        return TAGS_SAVE_SIZE_PAST_END;
    // The writers change a copy of the stream's content, which takes its place only once what
    // they wrote reads back: a failed save leaves the stream as it was, as it leaves a file.
    TOverlayStream edited(stream);
    TSaveRun run;
    run.stream = &edited;
    run.buffered = buffered;
    switch (tagType) {
    case TTagType::ttAutomatic: {
        const int content = DetectAudioFileTypeFromStream(stream);
        // The Ogg writer does not put a Theora stream's comments into a stream.
        runCountedStage(run, content == AudioFileType::OggTheora ? 0 : formatsOfContentIn(stream, content), QString());
        // A stream of no known content gets no tag at all, not even its ID3v1 tag rewritten.
        run.streamEndsWithID3v1 = run.anyRan && endsWithID3v1Tag(stream);
        runFollowingID3v1(run, QString());
        break;
    }
    case TTagType::ttWMA: return TAGS_SAVE_WMA_STREAM;
    case TTagType::ttNone:
    case TTagType::ttMP4Xtra: break;
    default: runWriter(run, tagType, QString(), true); break;
    }
    if (run.Result() != TAGS_SAVE_OK)
        return run.Result();
    // Read back and put in place as splices, so that the audio between the tags is not read.
    TCachedReadStream written(edited);
    if (const int check = checkReadBack(QString(), run.written, &written); check != TAGS_SAVE_OK)
        return check;
    stream.Splice(edited.SplicesOfBase());
    stream.SetPosition(0);
    return TAGS_SAVE_OK;
}

// --- one writer per format ---

int TTags::SaveAPEv2Tag(const QString &fileName, TStream *stream)
{
    return guardedSave([&] {
        PrepareAPEv2Tag();
        if (!stream)
            return APEv2Tag.SaveToFile(fileName);
        stream->SetPosition(0);
        return APEv2Tag.SaveToStream(*stream);
    });
}

int TTags::SaveFlacTag(const QString &fileName, bool buffered, TStream *stream)
{
    return guardedSave([&] {
        PrepareFlacTag();
        if (!stream)
            return FlacTag.SaveToFile(fileName, buffered);
        stream->SetPosition(0);
        return FlacTag.SaveToStream(*stream, buffered);
    });
}

int TTags::SaveID3v1Tag(const QString &fileName, TStream *stream)
{
    return guardedSave([&] {
        PrepareID3v1Tag();
        const bool writeLyrics = !ID3v1Tag.LyricsFrames.empty();
        if (!stream)
            return ID3v1Tag.SaveToFile(fileName, writeLyrics);
        stream->SetPosition(0);
        return ID3v1Tag.SaveToStream(*stream, writeLyrics);
    });
}

int TTags::SaveID3v2Tag(const QString &fileName, bool buffered, TStream *stream, bool withPictures)
{
    return guardedSave([&] {
        PrepareID3v2Tag();
        if (!withPictures)
            ID3v2Tag.DeleteAllCoverArts();
        ID3v2Tag.SetAllFrameDataStreams();
        int result;
        if (!stream) {
            result = ID3v2Tag.SaveToFile(fileName, buffered);
        } else {
            stream->SetPosition(0);
            result = ID3v2Tag.SaveToStream(*stream, buffered);
        }
        // The tag writer refuses a tag with nothing to write; here it means the user removed
        // the last frame (a picture, every field) and wants the file without the tag.
        if (result == ID3v2Result::NoFrames || result == ID3v2Result::NoWritableFrame)
            result = stream ? RemoveID3v2TagFromStream(*stream)
                            : RemoveID3v2TagFromFile(fileName, ID3v2Tag.PreserveFileDateTime);
        return result;
    });
}

// Up to this file size the MP4 writer may keep its temporary data in memory (250 MiB).
constexpr int64_t kMP4MemoryForTempDataMaxFileSize = 262144000;

int TTags::SaveMP4Tag(const QString &fileName, bool buffered, TStream *stream)
{
    return guardedSave([&] {
        PrepareMP4Tag();
        if (!stream)
            return MP4Tag.SaveToFile(fileName, MP4KeepPadding, kMP4MemoryForTempDataMaxFileSize);
        stream->SetPosition(0);
        return MP4Tag.SaveToStream(*stream, buffered, MP4KeepPadding);
    });
}

int TTags::SaveOggVorbisAndOpusTag(const QString &fileName, TStream *stream)
{
    return guardedSave([&] {
        PrepareOggVorbisAndOpusTag();
        if (!stream)
            return OggVorbisAndOpusTag.SaveToFile(fileName);
        stream->SetPosition(0);
        return OggVorbisAndOpusTag.SaveToStream(*stream);
    });
}

int TTags::SaveWAVTag(const QString &fileName, TStream *stream)
{
    return guardedSave([&] {
        PrepareWAVTag();
        if (!stream)
            return WAVTag.SaveToFile(fileName);
        stream->SetPosition(0);
        return WAVTag.SaveToStream(*stream);
    });
}

int TTags::SaveWMATag(const QString &fileName)
{
    return guardedSave([&] {
        PrepareWMATag();
        return WMATag.SaveToFile(fileName);
    });
}
