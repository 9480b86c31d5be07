#pragma once
// The format-independent tag front: one object per file operation owns a tag object of every
// supported format, a common list of name/value tags merged from them by priority, the
// pictures, and the stream facts of the loaded file. Names compare ignoring ASCII case.
// Loading: TagsLoading.cpp; format fields to common tags: TagsMerge.cpp.

#include "platform/files/Stream.h"
#include "tags/formats1/APEv2Library.h"
#include "tags/formats1/ID3v1Library.h"
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/WAVTagLibrary.h"
#include "tags/formats1/WMATagLibrary.h"
#include "tags/formats2/FlacTagLibrary.h"
#include "tags/formats2/MP4TagLibrary.h"
#include "tags/formats2/OggVorbisAndOpusTagLibrary.h"
#include "tags/formats2/SourceAudioAttributes.h"
#include "tags/formats2/TagTypes.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TCachedReadStream;
class TTags;

// Result codes of the load operations.
constexpr int TAGS_LOAD_OK = 0;
constexpr int TAGS_LOAD_NO_MEMORY = 2;
constexpr int TAGS_LOAD_NOT_FOUND = 5;
constexpr int TAGS_LOAD_NO_AUDIO_LIBRARY = 11;

// What the audio library reports for an open channel, by its tag type: the block or list as
// it hands it over, nothing when the channel has no tags of the type.
using TChannelTags = std::function<std::optional<QByteArray>(uint32_t tagType)>;

// The list capacities the containers keep after being emptied.
constexpr size_t kTagListBlock = 256;
constexpr size_t kCoverArtListBlock = 128;

class TTag {
public:
    explicit TTag(TTags *parent) : Parent(parent) {}
    TTag(const TTag &) = delete;
    TTag &operator=(const TTag &) = delete;

    QString Name;
    QString Value;
    QString Language;
    QString Description;
    TExtTagType ExtTagType = TExtTagType::ettUnknown;
    TTags *Parent;
    bool AlreadyParsed = false;

    void Clear();
    bool Assign(const TTag *other);
    // Value becomes name, CR LF, value, CR LF for every name=value entry.
    bool SetAsList(const QStringList &list);
    // Lines taken in pairs as name=value; a last unpaired line is dropped.
    bool GetAsList(QStringList &list) const;
    int Index() const;
    bool Remove();
    bool Delete();
};

class TCoverArt {
public:
    explicit TCoverArt(TTags *parent = nullptr) : Parent(parent) {}
    TCoverArt(const TCoverArt &) = delete;
    TCoverArt &operator=(const TCoverArt &) = delete;

    QString Name;
    TMemoryStream Stream;
    QString Description;
    uint32_t CoverType = 0;
    QString MIMEType;
    TTagPictureFormat PictureFormat = TTagPictureFormat::tpfUnknown;
    uint32_t Width = 0, Height = 0, ColorDepth = 0, NoOfColors = 0;
    TTags *Parent;
    bool AlreadyParsed = false;

    void Clear();
    bool Assign(const TCoverArt *other);
    int Index() const;
    bool Delete();
};

// A caller's object kept by the container and freed with it.
class TTagsUserObject {
public:
    virtual ~TTagsUserObject() = default;
};

class TTags {
public:
    TTags();
    ~TTags();
    TTags(const TTags &) = delete;
    TTags &operator=(const TTags &) = delete;

    QString FileName;
    bool Loaded = false;
    TTagPriority TagLoadPriority = kTagsDefaults.TagLoadPriority;
    TAPEv2Tag APEv2Tag;
    TFlacTag FlacTag;
    TID3v1Tag ID3v1Tag;
    TID3v2Tag ID3v2Tag;
    TMP4Tag MP4Tag;
    TOpusTag OggVorbisAndOpusTag;
    TWAVTag WAVTag;
    TWMATag WMATag;
    std::vector<std::unique_ptr<TTag>> Tags;
    std::vector<std::unique_ptr<TCoverArt>> CoverArts;
    TSourceAudioAttributes SourceAudioAttributes{
        {TagLoadPriority, FlacTag, ID3v2Tag, OggVorbisAndOpusTag, WAVTag, MP4Tag, WMATag}};
    bool UpperCaseFieldNamesToWrite = kTagsDefaults.UpperCaseFieldNamesToWrite;
    bool MP4KeepPadding = kTagsDefaults.MP4KeepPadding;
    bool ParseWavPackAudioAttributes = kTagsDefaults.ParseWavPackAudioAttributes;
    bool ParseMusePackAudioAttributes = kTagsDefaults.ParseMusePackAudioAttributes;
    bool ParseMonkeyAudioAttributes = kTagsDefaults.ParseMonkeyAudioAttributes;
    bool ParseAudioAttributes = kTagsDefaults.ParseAudioAttributes;
    bool ParseCoverArts = kTagsDefaults.ParseCoverArts;
    std::unique_ptr<TTagsUserObject> User1, User2;
    bool PreserveFileDateTime = kTagsDefaults.PreserveFileDateTime;
    TID3v2Frames *ID3v2FramesContext = &ID3v2Tag;
    bool ID3v2WriteUTF8Text = kTagsDefaults.ID3v2WriteUTF8Text;
    bool OnlyParseCoverArts = false;
    // Formats the loaded file holds but whose tag could not be read: a save into that file
    // refuses to rewrite them, since their unread fields would be lost.
    TTagTypes UnreadableTagTypes = 0;
    // After a save refused because the only tag it could write cannot hold every field: the
    // names of the common tags it cannot hold, and "PICTURE" for the pictures.
    QStringList FieldsNotSaved;

    // Every tag, picture and format object emptied; FileName cleared, Loaded false.
    void Clear();
    // Deletes (with Delete) every tag of the name, last first; how many.
    int Clear(const QString &name);
    int Count() const { return int(Tags.size()); }
    TTag *Add(const QString &name);
    int Exists(const QString &name) const;
    TTag *Tag(const QString &name) const;
    int TypeCount(const QString &name) const;
    QString GetTag(const QString &name) const;
    // The first tag of the name gets the value (added when missing); its index. An empty value
    // deletes every tag of the name with its fields, as Clear does (-1): the grid and the tag
    // commands empty a field to delete it, and a second value of the name or a field of another
    // format left behind would come back at the next load.
    int SetTag(const QString &name, const QString &value);
    int SetList(const QString &name, const QStringList &list);
    bool GetMultipleList(const QString &name, QStringList &list) const;
    static bool ItemAlreadyOnList(const QStringList &list, const QString &text);
    // Removes the tag and, from every format object, the fields it came from.
    bool Delete(int index);
    bool Delete(const QString &name);
    // Removes the tag from the list only.
    bool Remove(int index);
    void RemoveEmptyTags();
    void DeleteAllTags();
    void ReSetAlreadyParsedState();

    int CoverArtCount() const { return int(CoverArts.size()); }
    TCoverArt *CoverArt(const QString &name) const;
    TCoverArt *AddCoverArt(const QString &name);
    TCoverArt *AddCoverArt(const QString &name, TStream &stream, const QString &mimeType);
    // Null for a missing file; a file that cannot be read raises its error.
    TCoverArt *AddCoverArt(const QString &name, const QString &fileName);
    bool DeleteCoverArt(int index);
    void DeleteAllCoverArts();

    // Copies the loaded format objects and merges them again; false after an exception.
    bool Assign(TTags &source);
    int64_t Size();

    // Loading (TagsLoading.cpp).
    int LoadFromFile(const QString &fileName);
    int LoadFromStream(TStream &stream, bool buffered);
    int LoadFromMemory(const void *address, int64_t size);
    // The tags the audio library reports for an open channel; 11 without a library to ask.
    int LoadFromBASS(const TChannelTags &channelTags);
    void LoadTags();
    // The number of pictures the merge gives (CoverArtCount after a load with ParseCoverArts),
    // counted in the loaded format objects: known also when ParseCoverArts was off, so that
    // the ID3v2 and MP4 readers stepped over the pictures' bytes without reading them.
    int PictureCountOfFormats() const;

    // Saving (TagsSaving.cpp): common result codes (SaveResultCodes.h).
    int SaveToFile(const QString &fileName, TTagType tagType = TTagType::ttAutomatic);
    // The stream is neither closed nor freed.
    int SaveToStream(TStream &stream, bool buffered, TTagType tagType = TTagType::ttAutomatic);
    // One writer per format: the preparation, then the native writer into the stream when one
    // is given (from its start), else into the file; the native writer's own code.
    int SaveAPEv2Tag(const QString &fileName, TStream *stream = nullptr);
    int SaveFlacTag(const QString &fileName, bool buffered, TStream *stream = nullptr);
    int SaveID3v1Tag(const QString &fileName, TStream *stream = nullptr);
    // An ID3v2 tag left with nothing to write is taken out of the file instead (ID3v2Removal.h).
    // Without withPictures the tag gets no picture (another format of the file holds them).
    int SaveID3v2Tag(const QString &fileName, bool buffered, TStream *stream = nullptr, bool withPictures = true);
    int SaveMP4Tag(const QString &fileName, bool buffered, TStream *stream = nullptr);
    int SaveOggVorbisAndOpusTag(const QString &fileName, TStream *stream = nullptr);
    int SaveWAVTag(const QString &fileName, TStream *stream = nullptr);
    int SaveWMATag(const QString &fileName);

    // Common tags and pictures to the format objects (TagsPrepare.cpp).
    void PrepareAPEv2Tag();
    void PrepareFlacTag();
    void PrepareID3v1Tag();
    void PrepareID3v2Tag();
    void PrepareMP4Tag();
    void PrepareOggVorbisAndOpusTag();
    void PrepareWAVTag();
    void PrepareWMATag();
    // Every frame whose ID is the first four characters of frameID, last first; true when one went.
    static bool ClearAllID3v2FramesByID(TID3v2Frames &tag, const QString &frameID);
    // Every "TXXX" frame of the description (ASCII letters compared without case), last first.
    static bool ClearAllID3v2FramesTXXXByDescription(TID3v2Frames &tag, const QString &description);
    // The comment or lyrics frames of the common tag's language and description: a file may hold
    // several, keyed by those, and writing or deleting one must not drop the others.
    static void ClearID3v2ContentFrames(TID3v2Frames &tag, const QString &frameID, const TTag &common);

    // Format fields to common tags and pictures (TagsMerge.cpp).
    void LoadAPEv2Tags();
    void LoadFlacTags();
    void LoadOggVorbisAndOpusTags();
    void LoadID3v1Tags();
    void LoadID3v2Tags();
    void LoadMP4Tags();
    void LoadWAVTags();
    void LoadWMATags();
    // Append the pictures of a format object (not necessarily the container's own).
    bool LoadAPEv2CoverArts(TAPEv2Tag &tag);
    bool LoadFlacCoverArts(TFlacTag &tag);
    bool LoadOggVorbisAndOpusCoverArts(TOpusTag &tag);
    bool LoadID3v2CoverArts(TID3v2Tag &tag);
    bool LoadMP4CoverArts(TMP4Tag &tag);
    bool LoadWMACoverArts(TWMATag &tag);
    // The audio library's "name=value" lists: common tags (a line without a name becomes a tag
    // named tagTypeName), and RIFF INFO items of the WAV object.
    void LoadNullTerminatedStrings(const QString &tagTypeName, const QStringList &lines);
    void LoadNullTerminatedWAVRIFFINFOStrings(const QStringList &lines);

    static TTagPictureFormat PictureStreamType(TStream *stream) { return ::PictureStreamType(stream); }
    static TTagPictureFormat PicturePointerType(const void *data, int64_t size)
    {
        return ::PicturePointerType(data, size);
    }

private:
    // One format writer of a save: skipped with an error for a format of the loaded file that
    // could not be read. counted: its success ends the automatic stages.
    struct TSaveRun;
    void runWriter(TSaveRun &run, TTagType format, const QString &fileName, bool counted);
    void runAutomaticSave(TSaveRun &run, const QString &fileName);
    // The writers of the formats of a same-file or content stage, each counted.
    void runCountedStage(TSaveRun &run, TTagTypes formats, const QString &fileName);
    // A counted stage that also takes out a stray APEv2 tag (strayAPEv2: its bit or 0) last.
    void runStageRemovingStrayAPEv2(TSaveRun &run, TTagTypes formats, TTagTypes strayAPEv2, const QString &fileName);
    void runStageWriters(TSaveRun &run, TTagTypes formats, const QString &fileName);
    // Two writers in turn on the file would leave one format new and the other old when the
    // second fails: they write into a copy beside the file instead (with the ID3v1 tag that
    // follows them, when it changes), which replaces the file only when every one of them
    // succeeded. A single main tag whose ID3v1 tag changes with it is two writers too.
    static bool writesTogether(TTagTypes formats, bool id3v1Changes);
    void runStageOnCopy(TSaveRun &run, TTagTypes formats, const QString &fileName, bool id3v1Changes);
    // The same-file, content and name stages, without the ID3v1 tag.
    void runAutomaticStages(TSaveRun &run, const QString &fileName);
    // The formats the file's extension names, each on its own; strayAPEv2 (its bit or 0) goes
    // with the first of them that succeeds.
    void runNameStage(TSaveRun &run, TTagTypes strayAPEv2, const QString &fileName);
    // One named format and the stray APEv2 tag's removal as one stage; whether both succeeded.
    bool runWithStrayAPEv2Removed(TSaveRun &run, TTagType format, TTagTypes strayAPEv2, const QString &fileName);
    // The loaded file's ID3v1 tag after the main tags (in a file or a stream): written when it
    // changes, or the save refused when it is the only tag and cannot hold every field.
    void runFollowingID3v1(TSaveRun &run, const QString &fileName);
    // The loaded file's ID3v1 tag is still to be written after the main tags.
    bool id3v1Follows(const TSaveRun &run) const;
    // The common tags and pictures that an ID3v1 tag prepared from the lists would not give back.
    QStringList fieldsID3v1CannotHold();
    // Whether APEv2 tags belong to the file's kind (MPEG audio, the formats built on APEv2, or
    // a file of unknown kind); behind any other container one is a stray.
    bool holdsAPEv2Tags(const QString &fileName) const;
    // Takes a stray APEv2 tag out of the file or stream; the APEv2 writer's code.
    int removeStrayAPEv2Tag(const QString &fileName, TStream *stream);
    // Whether writing the ID3v1 tag prepared from the common list would change the save's stream,
    // or else the file.
    bool id3v1ChangesTarget(const TSaveRun &run, const QString &fileName);
    // Whether the same-file stage of an automatic save writes the format.
    bool formatLoaded(TTagType format) const;
    // Whether the format's writer, having succeeded, left a tag in the file.
    bool leavesTag(TTagType format) const;
    // TAGS_SAVE_OK when every written format loads again from the saved file, or from the copy
    // of it that is to replace it.
    int checkReadBack(const QString &fileName, TTagTypes written, TCachedReadStream *copy = nullptr) const;
    // Reads the native objects of the formats (all of them as a load tries them) from the file
    // or, when it could not be opened, by name; returns those whose tag could not be read.
    TTagTypes readFormats(TCachedReadStream *cached, const QString &fileName, TTagTypes formats);
    // The same on the file opened anew, without merging anything into the common lists.
    TTagTypes readFormatsOfFile(const QString &fileName, TTagTypes formats);
    // lastOfName: no other tag of the list carries the tag's name.
    void deleteFormatFields(const TTag &tag, bool lastOfName);
    // Removes every tag of the name from the list only, last first.
    void removeTags(const QString &name);
    // Appends name and the parts of an n/m value; the total replaces the first existing one.
    void appendNumberPair(const QString &numberName, const QString &totalName, const QString &value);
    // The picture list's next generated name.
    QString nextCoverArtName() const;
    void appendID3v2Picture(TID3v2Tag &tag, int frameIndex);
    void appendMP4Pictures(TMP4Atom &covr);
    // A tag of the name per text value of the atom.
    void addMP4Values(const QString &name, TMP4Atom &atom);
    void appendMP4Xtras();
    void appendBEXT();
    void appendCART();
    void appendWMAPicture(TWMATag &tag, int frameIndex);
};

// "image/jpeg" and the like to a picture format, ignoring ASCII case.
TTagPictureFormat MIMETypeToPictureFormat(const QString &mimeType);

struct TMetaDataBlockPictureInfo {
    uint32_t PictureType = 0;
    QString MIMEType;
    QString Description;
    uint32_t Width = 0, Height = 0, ColorDepth = 0, NoOfColors = 0;
    uint32_t SizeOfPictureData = 0;
};
// A Base64 FLAC PICTURE block: its picture bytes into the stream (then rewound) and its
// fields into info. False, with info reset, for a damaged block. Never raises.
bool DecodeMetaDataBlockPicture(const QString &text, TStream &pictureStream, TMetaDataBlockPictureInfo &info);
