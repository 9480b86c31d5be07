#pragma once
// Metadata editor for ASF files (WMA, WMV): opens a file's header, lists its file-level
// attributes by index and by name, adds and deletes attributes, and writes the header back.
//
// Besides the stored attributes, the editor reports read-only attributes derived from the
// header (Duration, Bitrate, FileSize, Seekable, Broadcast, Is_Protected, HasAudio, HasVideo);
// they cannot be added or deleted, so they never end up in the file as ordinary attributes.
// Attributes of other streams and languages are kept untouched.

#include "platform/asf/AsfAttributes.h"
#include "platform/asf/AsfObjects.h"

#include "platform/files/Stream.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace qv::asf {

enum class TAsfCodecType : uint16_t { Video = 1, Audio = 2, Unknown = 0xFFFF };

struct TAsfCodecInfo {
    QString name;
    QString description;
    TAsfCodecType type = TAsfCodecType::Unknown;
};

// The sound of the first audio stream, from its stream properties (0 where not given).
struct TAsfAudioFormat {
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
};

// Names the editor reports itself; adding or deleting them is refused.
bool isReadOnlyAttributeName(const QString &name);

class TAsfMetadataEditor {
public:
    TAsfMetadataEditor() = default;
    TAsfMetadataEditor(const TAsfMetadataEditor &) = delete;
    TAsfMetadataEditor &operator=(const TAsfMetadataEditor &) = delete;

    // Reads the header of a file. False when the file is missing, not ASF or damaged
    // (LastError says why); the editor is then closed.
    bool Open(const QString &fileName);
    // The same from a device (from its start); Flush is then unavailable, WriteRewrittenFile is not.
    bool Open(QIODevice &device);
    // Forgets the file without writing.
    void Close();
    // Writes the attributes into the file and closes the editor. In place when the header keeps
    // its size (a Padding object may absorb the change), else the complete new file replaces
    // the old one in one step. False on failure; the file is then unchanged.
    bool Flush();
    bool IsOpen() const { return open_; }
    QString LastError() const { return lastError_; }

    // File-level attributes. Every call returns false (or nothing) when no file is open.
    bool GetAttributeCount(int &count) const;
    std::vector<int> GetAttributeIndices(const QString &name) const;
    bool GetAttributeByIndex(int index, TAsfAttribute &attribute) const;
    // Values in the editor's layout (see AsfAttributes.h); a string without a final 0 unit gets
    // one. Refused: read-only names, empty names, unknown types, values of the wrong size and
    // damaged pictures.
    bool AddAttribute(const QString &name, TAsfDataType type, const QByteArray &value, int *index = nullptr);
    bool DeleteAttribute(int index);
    bool GetCodecInfo(int index, TAsfCodecInfo &info) const;
    // Of the open file; all 0 when none is open or it has no audio stream.
    TAsfAudioFormat AudioFormat() const { return audioFormat_; }

    // The complete new file: the rebuilt header followed by everything after the old header,
    // read from source (the original file). Exposed for the full-file save and its tests.
    void WriteRewrittenFile(QIODevice &source, TStream &target) const;

private:
    bool load(QIODevice &device);
    void layOutPicturesInPlace(std::vector<TAsfAttribute> &attributes);
    // Whether header holds the bytes this editor read (before layOutPicturesInPlace wrote into them).
    bool headerAsRead(const QByteArray &header) const;
    void readDerivedAttributes();
    void readCodecList();
    // The header with the editor's attributes laid out in its objects.
    TAsfHeader headerWithAttributes() const;
    // h as the file takes it in front of tail bytes of audio: with fitInto > 0, a Padding object is
    // resized so that the header keeps that size when possible; the file's new size written in.
    static QByteArray finishHeader(TAsfHeader h, int64_t fitInto, int64_t tail);
    bool writeInPlace(const QByteArray &header);
    bool writeWholeFile(const QByteArray &header);
    void writeRewritten(QIODevice &source, TStream &target, const QByteArray &header) const;

    bool open_ = false;
    QString fileName_;
    QString lastError_;
    QByteArray headerBytes_;
    // Where layOutPicturesInPlace wrote into headerBytes_, in ascending order, and what stood there.
    std::vector<std::pair<qsizetype, QByteArray>> overwritten_;
    TAsfHeader header_;
    int64_t fileSize_ = 0;
    std::vector<TAsfAttribute> attributes_;
    TAsfForeignRecords foreign_;
    std::vector<TAsfCodecInfo> codecs_;
    TAsfAudioFormat audioFormat_;
};

} // namespace qv::asf
