#pragma once
// The native metadata of RIFF WAVE and RF64 files: the items of the "LIST"/"INFO" chunk, the
// "bext", "cart" and "EVNT" chunks, and the stream facts of "fmt ", "fact", "data" and "ds64".
// Saving writes the complete new file (new tag chunks first, every other chunk in its order,
// the audio streamed through) and puts it in place of the old one in one step.
// Result codes: 0 success; 4 the file is missing or cannot be opened; 6 the new file cannot be
// created; 7 damaged chunk structure; 9 neither RIFF nor RF64; 10 the new RIFF size needs more
// than 32 bits; 11 the file cannot be opened for the save; 0xFFFF any other error.

#include "platform/files/Stream.h"
#include "tags/formats1/RIFFContainers.h"
#include "tags/formats1/WAVChunks.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

constexpr int kWAVResultOK = 0;
constexpr int kWAVResultCannotOpen = 4;
constexpr int kWAVResultCannotCreate = 6;
constexpr int kWAVResultBadStructure = 7;
constexpr int kWAVResultNotRIFF = 9;
constexpr int kWAVResultTooLarge = 10;
constexpr int kWAVResultCannotOpenForSave = 11;
constexpr int kWAVResultError = 0xFFFF;

enum class TWAVTagFrameFormat { ffUnknown, ffText, ffBinary };
enum class TFixWAVEResult { fwrFalse, fwrTrue, fwrUnsupported };

class TWAVTag;

class TWAVTagFrame {
public:
    explicit TWAVTagFrame(TWAVTag *parent) : Parent(parent) {}
    TWAVTagFrame(const TWAVTagFrame &) = delete;
    TWAVTagFrame &operator=(const TWAVTagFrame &) = delete;

    QString Name;
    TWAVTagFrameFormat Format = TWAVTagFrameFormat::ffUnknown;
    TMemoryStream Stream;
    TWAVTag *Parent;
    bool AlreadyParsed = false;

    int Index() const;
    void Clear();
    bool Assign(const TWAVTagFrame *other);
    QString GetAsText() const;
    bool SetAsText(const QString &text);
    bool SetAsList(const QStringList &list);
    bool GetAsList(QStringList &list) const;
};

class TWAVTag {
public:
    TWAVTag() = default;
    TWAVTag(const TWAVTag &) = delete;
    TWAVTag &operator=(const TWAVTag &) = delete;

    QString FileName;
    bool Loaded = false;
    uint32_t Size = 0;
    std::vector<std::unique_ptr<TWAVTagFrame>> Frames;
    TBEXT BEXT;
    TCART CART;
    TEVNT EVNT;
    TWaveFmt Attributes;
    double PlayTime = 0;
    uint64_t SampleCount = 0;
    int32_t BitRate = 0;
    uint64_t SampleDataStartPosition = 0;
    uint64_t SampleDataSize = 0;
    bool AutomaticallyFix = false;
    TFixWAVEResult FixedOnSave = TFixWAVEResult::fwrFalse;
    bool PreserveFileDateTime = false;

    int64_t FileSize() const { return FFileSize; }
    QString Codec() const;

    void Clear();
    int Count() const { return int(Frames.size()); }
    TWAVTagFrame *AddFrame(const QString &name);
    bool DeleteFrame(int index);
    bool DeleteFrame(const QString &name) { return DeleteFrameByName(name); }
    bool DeleteFrameByName(const QString &name);
    void DeleteAllFrames() { Frames.clear(); }
    int FrameExists(const QString &name) const;
    int FrameTypeCount(const QString &name) const;
    int AddTextFrame(const QString &name, const QString &text);
    // size bytes from the stream's position; the position is restored.
    TWAVTagFrame *AddBinaryFrame(const QString &name, TStream &stream, int64_t size);
    void SetTextFrameText(const QString &name, const QString &text);
    void SetListFrameText(const QString &name, const QStringList &list);
    QString ReadFrameByNameAsText(const QString &name) const;
    bool ReadFrameByNameAsList(const QString &name, QStringList &list) const;
    void RemoveEmptyFrames();
    void ReSetAlreadyParsedState();
    bool Assign(const TWAVTag &source);

    bool HaveBEXT() const;
    bool HaveCART() const;
    uint32_t CalculateTotalFramesSize() const;
    uint32_t CalculateBEXTSize() const;
    uint32_t CalculateCARTSize() const;
    uint32_t CalculateTagSize() const;
    // Appends the LIST INFO, bext and cart chunks the tag needs.
    void CreateTagChunks(TStream &stream) const;

    int LoadFromFile(const QString &fileName);
    // The same on a file that the caller opened already, with the name it was opened by.
    int LoadFromOpenFile(TStream &file, const QString &fileName);
    int LoadFromStream(TStream &stream);
    int SaveToFile(const QString &fileName);
    // The stream is rewritten whole (through memory); on 0 it stands at 0.
    int SaveToStream(TStream &stream);

private:
    void readAttributes(TStream &stream, int64_t riffStart);
    int64_t FFileSize = 0;
};

// Repairs the size fields of the RIFF/RF64 at the stream position in place: the RIFF size
// (RF64: ds64's riffSize) from the chunks present, and a data chunk claiming more bytes than
// the stream holds is cut to them and padded with zeros to whole blocks. Position restored.
TFixWAVEResult FixWAVEHeader(TStream &stream);
