/*
 * Reads, edits and writes the APEv2 tag that stands at the end of a stream, in front of a Lyrics3
 * v2 block and an ID3v1 tag if there are any. Loading and saving both start from
 * expectedFooterStart and readFooter: loading then turns the items into frames, while saving works
 * out which bytes the old tag takes and puts the new ones in their place. A save first drops the
 * empty frames and writes version 2 with a header and a footer, whichever version was loaded. The
 * load, save and remove calls report failures as result codes instead of letting stream errors
 * through.
 */
#include "tags/formats1/APEv2Library.h"

#include "platform/files/CodePages.h"
#include "platform/files/FileReplace.h"
#include "tags/formats1/APEv2Footer.h"
#include "tags/formats1/Bounds.h"
#include "tags/formats1/BufferedStream.h"
#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ID3v1Library.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/OwnedItems.h"
#include "tags/formats1/TagLimits.h"

#include <QByteArrayView>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <array>
#include <cmath>
#include <limits>

namespace {

// What follows the 8-byte identifier in the 32-byte footer: four 32-bit fields and 8 reserved
// bytes.
constexpr int kFooterFieldsSize = 24;
constexpr int kItemHeaderSize = 8;
constexpr uint32_t kVersion1 = 1000;
constexpr uint32_t kVersion2 = 2000;
// Bit 31 says that the tag has a header, bit 29 that the block carrying the flags is the header.
// writeTag sets both in the header and bit 31 alone in the footer.
constexpr uint32_t kFlagHasHeader = 0x80000000u;
constexpr uint32_t kFlagIsHeader = 0x20000000u;
// Bit 0 (read-only) and bits 1-2 (the item type); anything above marks a corrupt item.
constexpr uint32_t kKnownItemFlags = 0x7;
// Item type 1 (binary) in its place in bits 1-2.
constexpr uint32_t kItemFlagsBinary = 2;

// The values of bits 1-2 of an item's flags. loadItems makes frames of text and binary items and
// skips the other two.
enum TItemType : uint32_t { itText = 0, itBinary = 1, itLocator = 2, itReserved = 3 };

struct TFooter {
    uint32_t version = 0;
    // Counts the items and the footer but not a header.
    uint32_t size = 0;
    uint32_t count = 0;
    uint32_t flags = 0;
};

// Moves the stream. The result has count bytes even when the stream ends early, so callers compare
// contents and need not check for a short read.
QByteArray readAt(TStream &stream, int64_t position, int count)
{
    QByteArray bytes(count, '\0');
    stream.SetPosition(position);
    ReadZeroFilled(stream, bytes.data(), count);
    return bytes;
}

// Where the footer of a tag in front of the trailing ID3v1 tag and Lyrics3 v2 block would
// start (negative when the stream is too short); tailStart is where those blocks begin.
int64_t expectedFooterStart(TStream &stream, int64_t &tailStart)
{
    const int64_t size = stream.GetSize();
    const int trailing = EndsWithID3v1Tag(stream) ? kID3v1TagSize : 0;
    // A stream of 10000 bytes with a 128-byte ID3v1 tag and no Lyrics3 block gives a tailStart of
    // 9872 and a footer expected at 9840.
    tailStart = size - trailing - Lyrics3v2TagSize(stream, trailing);
    return tailStart - kAPEv2FooterSize;
}

// Reads the footer at footerStart. 0 when it is one this unit can use; the fields are filled
// whenever they could be read. A tag size that reaches before the stream's start or is
// smaller than the footer is corrupt: trusting it would read from, or on saving cut into,
// the audio in front of the tag.
int readFooter(TStream &stream, int64_t footerStart, TFooter &footer, bool &fieldsRead)
{
    fieldsRead = false;
    if (footerStart < 0 || readAt(stream, footerStart, int(kAPEv2Magic.size())) != kAPEv2Magic)
        return kAPEv2ResultNoTag;
    // Goes on right behind the 8 identifier bytes just read, so nothing may move the stream in
    // between.
    const QByteArray fields = stream.ReadBytes(kFooterFieldsSize);
    if (fields.size() < kFooterFieldsSize)
        return kAPEv2ResultShortFooter;
    footer = {GetU32LE(fields.constData()), GetU32LE(fields.constData() + 4), GetU32LE(fields.constData() + 8),
              GetU32LE(fields.constData() + 12)};
    // Set before the version and size are judged, so that callers can still use the fields of a
    // footer that is refused below.
    fieldsRead = true;
    if (footer.version != kVersion1 && footer.version != kVersion2)
        return kAPEv2ResultBadVersion;
    // The smallest size is the footer alone, 32. The largest reaches back to the stream's first
    // byte: with the footer at 968, a size of 1000 passes and 1001 is corrupt.
    if (footer.size < kAPEv2FooterSize || footer.size > footerStart + kAPEv2FooterSize)
        return kAPEv2ResultCorrupt;
    return kAPEv2ResultSuccess;
}

// The footer where a trailing tag's would be, as readFooter reads it.
struct TTrailingFooter {
    int64_t start = 0;
    TFooter footer;
    bool fieldsRead = false;
    int result = kAPEv2ResultNoTag;
};

// Leaves the stream moved; APEv2TagSizeIsDamaged and APEv2TagStart put the position back
// themselves.
TTrailingFooter readTrailingFooter(TStream &stream)
{
    TTrailingFooter found;
    int64_t tailStart = 0;
    found.start = expectedFooterStart(stream, tailStart);
    found.result = readFooter(stream, found.start, found.footer, found.fieldsRead);
    return found;
}

// Whether the footer's items, read from where its size says the tag starts, end at the footer
// with nothing but zero bytes behind the last. A size that reaches in front of the first item
// takes in bytes of no item (the audio before the tag), which a save would replace.
bool itemsFillTheTag(TStream &stream, int64_t footerStart, const TFooter &footer)
{
    // Bounds how far one item is read in search of the 0 byte that ends its key; a longer key
    // counts as damage.
    constexpr int kLongestKey = 255;
    int64_t position = footerStart + kAPEv2FooterSize - int64_t(footer.size);
    for (uint32_t i = 0; i < footer.count; ++i) {
        const QByteArray head =
            readAt(stream, position, int(std::min<int64_t>(kItemHeaderSize + kLongestKey + 1, footerStart - position)));
        // The search begins behind the 8 header bytes, because the size and flags there usually
        // contain zeros themselves.
        const qsizetype keyEnd = head.indexOf('\0', kItemHeaderSize);
        if (head.size() < kItemHeaderSize || keyEnd < 0)
            return false;
        // For the key "Title" the 0 byte is at 13, so the value starts 14 bytes into the item.
        position += keyEnd + 1;
        const uint32_t valueSize = GetU32LE(head.constData());
        if (!FitsWithin(position, valueSize, footerStart))
            return false;
        position += valueSize;
    }
    // What is left before the footer may be large, so it is checked in 64 KiB blocks rather than
    // read at once.
    constexpr int64_t kBlock = 65536;
    for (; position < footerStart; position += kBlock) {
        const QByteArray rest = readAt(stream, position, int(std::min(kBlock, footerStart - position)));
        if (rest.count('\0') != rest.size())
            return false;
    }
    return true;
}

// The first byte of the tag whose footer was read: its header where the flag says there is one
// and it is there, else its first item; -1 for a header flag with no room for a header.
int64_t tagStart(TStream &stream, int64_t footerStart, const TFooter &footer)
{
    // With the footer at 1000 and a size of 132 the items start at 900, and a header in front of
    // them would start at 868.
    const int64_t itemsStart = footerStart + kAPEv2FooterSize - int64_t(footer.size);
    if (!(footer.flags & kFlagHasHeader))
        return itemsStart;
    if (itemsStart < kAPEv2FooterSize)
        return -1;
    // A header flag without a header in front must not cost the 32 bytes there.
    const bool headed = readAt(stream, itemsStart - kAPEv2FooterSize, int(kAPEv2Magic.size())) == kAPEv2Magic;
    return headed ? itemsStart - kAPEv2FooterSize : itemsStart;
}

// UTF-8 first; bytes that are no valid UTF-8 are taken as the ANSI code page.
QString decodeText(const QByteArray &bytes)
{
    // Stateless makes a character cut off at the end of the bytes an error at once, instead of
    // being held back for a next call. Such bytes then go to the code page like other invalid
    // ones.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? Windows1252ToString(bytes) : text;
}

// Cuts everything up to and including U+0020 from the end, so trailing 0 characters and line ends
// go with the blanks. Zeros inside the text stay, and GetAsLines relies on them.
QString trimRight(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.left(end);
}

QString asciiUpperCase(const QString &text)
{
    QString upper = text;
    for (QChar &c : upper)
        c = ASCIIUpper(c);
    return upper;
}

// Offsets into an item's value. When no signature is found, start stays -1 and format stays
// pfUnknown, even if the description's end is known.
struct TPictureLocation {
    qsizetype descriptionEnd = -1; // the 0 byte after the description
    qsizetype start = -1;          // the picture's first byte
    TAPEv2PictureFormat format = TAPEv2PictureFormat::pfUnknown;
};

// A description, a 0 byte, then the first position where a picture signature matches. A
// partly matching signature moves the search to its first mismatching byte.
TPictureLocation findPicture(const QByteArray &value)
{
    static const struct {
        QByteArrayView signature;
        TAPEv2PictureFormat format;
    } kSignatures[] = {{"\xFF\xD8", TAPEv2PictureFormat::pfJPEG},
                       {"\x89PNG", TAPEv2PictureFormat::pfPNG},
                       {"GIF8", TAPEv2PictureFormat::pfGIF},
                       {"BM", TAPEv2PictureFormat::pfBMP}};
    TPictureLocation location;
    location.descriptionEnd = value.indexOf('\0');
    if (location.descriptionEnd < 0)
        return location;
    qsizetype p = location.descriptionEnd + 1;
    while (p < value.size()) {
        for (const auto &s : kSignatures) {
            qsizetype matched = 0;
            while (matched < s.signature.size() && p + matched < value.size()
                   && value.at(p + matched) == s.signature.at(matched))
                ++matched;
            if (matched == s.signature.size()) {
                location.start = p;
                location.format = s.format;
                return location;
            }
            // p can move within one round, and the signatures further down are then tried at the
            // new place. For the byte 0x89 followed by "GIF8", the PNG entry matches one byte, p
            // advances by one, and the GIF entry matches there.
            p += matched;
        }
        ++p;
    }
    return location;
}

// count bytes of source from position `from`, in blocks.
void copyRange(TStream &source, int64_t from, int64_t count, TStream &target)
{
    // CopyFrom takes a count of 0 as the whole source, so an empty stretch has to return before
    // reaching it.
    if (count <= 0)
        return;
    source.SetPosition(from);
    target.CopyFrom(source, count);
}

// Drops the empty items; the code that stops the save, or success.
int prepareItemsForSave(TAPEv2Tag &tag)
{
    // This changes the caller's tag: the empty frames are gone even when the save fails later on.
    tag.RemoveEmptyFrames();
    if (tag.Frames.empty())
        return kAPEv2ResultNoItems;
    if (tag.CalculateTotalFramesSize() == 0)
        return kAPEv2ResultEmptyItems;
    return kAPEv2ResultSuccess;
}

} // namespace

// Divides by 1024 until the number falls below 1024 or the last unit is reached. The decimal sign
// follows the default locale, so the text is for display and not for parsing.
QString ByteSizeToText(uint64_t byteCount)
{
    static const std::array<const char *, 8> kUnits = {" KB", " MB", " GB", " TB", " PB", " EB", " ZB", " YB"};
    if (byteCount < 1024)
        return QString::number(byteCount) + QStringLiteral(" Byte");
    double scaled = double(byteCount) / 1024.0;
    size_t unit = 0;
    while (unit + 1 < kUnits.size() && scaled >= 1024.0) {
        scaled /= 1024.0;
        ++unit;
    }
    // Four significant digits, of which at most two decimals, rounded once.
    const int integerDigits = scaled >= 1000 ? 4 : scaled >= 100 ? 3 : scaled >= 10 ? 2 : 1;
    // 123456 bytes are 120.5625 KB: three integer digits give a factor of 10 and the value 120.6,
    // shown as "120.60 KB". A value below 100 gets a factor of 100 and keeps two decimals.
    const double factor = std::pow(10.0, std::min(2, 4 - integerDigits));
    QLocale locale;
    // Values from 1000 to 1023 would otherwise get a thousands separator in many locales.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(std::round(scaled * factor) / factor, 'f', 2) + QLatin1String(kUnits[unit]);
}

// The size of the block that ends trailingBytes before the stream's end, 0 when there is none. In
// a stream of 10000 bytes with 128 trailing ones, a block starting at 9372 has 500 bytes. The
// stream's position is put back.
int64_t Lyrics3v2TagSize(TStream &stream, int trailingBytes)
{
    const int64_t position = stream.Position();
    const int64_t start = Lyrics3v2BlockStart(stream, trailingBytes);
    stream.SetPosition(position);
    return start < 0 ? 0 : stream.GetSize() - trailingBytes - start;
}

bool APEv2TagSizeIsDamaged(TStream &stream)
{
    const int64_t position = stream.Position();
    const TTrailingFooter found = readTrailingFooter(stream);
    // Items that begin inside the leading ID3v2 tag (in its zero padding, which passes for items)
    // would have a save take the end of that tag for the old APEv2 tag and cut it short.
    const int64_t itemsStart = found.start + kAPEv2FooterSize - int64_t(found.footer.size);
    // Without a footer that could be read itemsStart means nothing, so fieldsRead is asked first
    // and a stream without a tag is not damaged. A size that reaches before the stream's start
    // makes itemsStart negative, so the first comparison catches it although readFooter has
    // refused it already.
    const bool damaged =
        found.fieldsRead
        && (itemsStart < LeadingID3v2TagSize(stream)
            || (found.result == kAPEv2ResultSuccess && !itemsFillTheTag(stream, found.start, found.footer)));
    stream.SetPosition(position);
    return damaged;
}

// Gives -1 when there is no tag, when readFooter refuses the footer and when a header is flagged
// but has no room. The items themselves are not checked here; APEv2TagSizeIsDamaged does that. The
// position is put back.
int64_t APEv2TagStart(TStream &stream)
{
    const int64_t position = stream.Position();
    const TTrailingFooter found = readTrailingFooter(stream);
    const int64_t start = found.result == kAPEv2ResultSuccess ? tagStart(stream, found.start, found.footer) : -1;
    stream.SetPosition(position);
    return start;
}

// ---- TAPEv2Frame ----

int TAPEv2Frame::Index() const
{
    return Parent ? IndexOfOwned(Parent->Frames, this) : -1;
}

// Format is left as it was, so a caller that changes the kind of content sets it too. The stream
// stands behind the value afterwards, and reading it needs a seek to the start.
void TAPEv2Frame::setValue(const QByteArray &bytes)
{
    Stream.Clear();
    Stream.WriteBytes(bytes);
}

// A binary value is described rather than decoded: 2048 bytes give "BINARY 2.00 KB" where the
// locale uses a point. An empty value that is not binary returns before AlreadyParsed is set.
QString TAPEv2Frame::getAsText(bool ansiOnly)
{
    const QByteArray &value = Stream.Bytes();
    if (Format == TAPEv2FrameFormat::ffBinary) {
        AlreadyParsed = true;
        return QStringLiteral("BINARY ") + ByteSizeToText(uint64_t(value.size()));
    }
    if (value.isEmpty())
        return {};
    AlreadyParsed = true;
    return trimRight(ansiOnly ? Windows1252ToString(value) : decodeText(value));
}

QString TAPEv2Frame::GetAsText()
{
    return getAsText(false);
}

QString TAPEv2Frame::GetAsLines()
{
    QString text = GetAsText();
    while (text.endsWith(QChar(0)))
        text.chop(1);
    // A text item can hold several values with a 0 byte between them. "A", 0, "B" comes back as
    // two lines.
    return text.replace(QChar(0), QStringLiteral("\r\n"));
}

QString TAPEv2Frame::GetAsTextANSI()
{
    return getAsText(true);
}

// Turns a binary frame into a text frame as well, since the format is set along with the value.
bool TAPEv2Frame::SetAsText(const QString &text)
{
    setValue(text.toUtf8());
    Format = TAPEv2FrameFormat::ffText;
    return true;
}

// Stores two lines for an entry, split at its first "=", each ended by CR LF: "Producer=A=B"
// becomes "Producer" and "A=B". An entry without "=" becomes two empty lines, which keeps the
// pairs in step for GetAsList.
bool TAPEv2Frame::SetAsList(const QStringList &list)
{
    QByteArray value;
    for (const QString &entry : list) {
        const qsizetype equals = entry.indexOf(u'=');
        value += (equals < 0 ? QString() : entry.left(equals)).toUtf8() + "\r\n";
        value += (equals < 0 ? QString() : entry.mid(equals + 1)).toUtf8() + "\r\n";
    }
    setValue(value);
    Format = TAPEv2FrameFormat::ffText;
    return true;
}

bool TAPEv2Frame::GetAsList(QStringList &list)
{
    list.clear();
    if (Format != TAPEv2FrameFormat::ffText)
        return false;
    AlreadyParsed = true;
    const QByteArray &value = Stream.Bytes();
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A line ends at CR LF alone. A CR without LF is dropped, and an LF without CR stays part
        // of the line.
        if (value.at(i) != '\r') {
            line += value.at(i);
        } else if (i + 1 < value.size() && value.at(i + 1) == '\n') {
            lines.append(line);
            line.clear();
            ++i;
        }
    }
    // The last line needs no line end to count.
    if (!line.isEmpty())
        lines.append(line);
    // Lines are taken in pairs of name and value. One left over at the end is ignored, so three
    // lines give one entry.
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
        list.append(trimRight(decodeText(lines.at(i))) + u'=' + trimRight(decodeText(lines.at(i + 1))));
    return !list.isEmpty();
}

// A binary item with the front cover's name counts even when no picture is recognised in it; under
// another name its value must contain a signature that findPicture knows.
bool TAPEv2Frame::IsCoverArt() const
{
    if (Format != TAPEv2FrameFormat::ffBinary)
        return false;
    return SameTextIgnoringASCIICase(Name, QLatin1String(kAPEv2FrontCoverName))
           || findPicture(Stream.Bytes()).start >= 0;
}

void TAPEv2Frame::Clear()
{
    Format = TAPEv2FrameFormat::ffUnknown;
    Stream.Clear();
}

bool TAPEv2Frame::Assign(const TAPEv2Frame *source)
{
    // Has to come before Clear, which would wipe the very value that is to be copied.
    if (source == this)
        return true;
    Clear();
    if (!source)
        return false;
    // The name, the parent and AlreadyParsed are not taken over from the source.
    Format = source->Format;
    setValue(source->Stream.Bytes());
    return true;
}

// ---- TAPEv2Tag ----

int TAPEv2Tag::LoadFromFile(const QString &fileName)
{
    Clear();
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead);
    } catch (const std::exception &) {
        return kAPEv2ResultCannotOpen;
    }
    return LoadFromOpenFile(*file, fileName);
}

int TAPEv2Tag::LoadFromOpenFile(TStream &file, const QString &fileName)
{
    const int result = LoadFromStream(file);
    // A tag of an unknown version is remembered with its file too: its footer fields were read,
    // though none of its items.
    if (result == kAPEv2ResultSuccess || result == kAPEv2ResultBadVersion)
        FileName = fileName;
    return result;
}

int TAPEv2Tag::LoadFromStream(TStream &stream)
{
    Clear();
    bool corrupt = false;
    int result = kAPEv2ResultException;
    int64_t position = -1;
    try {
        position = stream.Position();
        // loadItems reads the keys one byte at a time, hence the buffered stream in between.
        TBufferedStream buffered(stream);
        FFileSize = buffered.GetSize();
        result = loadItems(buffered, corrupt);
    } catch (const std::exception &) {
        // An exception after an item with odd flags is put down to the damaged tag rather than to
        // the stream.
        result = corrupt ? kAPEv2ResultCorrupt : kAPEv2ResultException;
    }
    // The caller's position comes back whatever the outcome. When that fails, the result says so
    // even if the items were loaded; a position of -1 means it was never learned.
    try {
        if (position >= 0)
            stream.SetPosition(position);
    } catch (const std::exception &) {
        result = kAPEv2ResultException;
    }
    if (result == kAPEv2ResultSuccess && Version == kVersion1) {
        // Version 1 text is in the ANSI code page; held as UTF-8 like every other text.
        for (const auto &frame : Frames)
            if (frame->Format == TAPEv2FrameFormat::ffText) {
                frame->SetAsText(frame->GetAsTextANSI());
                // GetAsTextANSI has just set this, although no user of the tag has read the frame
                // yet.
                frame->AlreadyParsed = false;
            }
    }
    return result;
}

// Items are read from the tag's start up to the footer, whatever the footer's item count,
// and every length is checked against what is left before the footer before it is used.
int TAPEv2Tag::loadItems(TStream &stream, bool &corrupt)
{
    int64_t tailStart = 0;
    const int64_t footerStart = expectedFooterStart(stream, tailStart);
    TFooter footer;
    bool fieldsRead = false;
    const int result = readFooter(stream, footerStart, footer, fieldsRead);
    // Kept even when the footer is refused, so that the version or size that was not accepted can
    // be seen.
    if (fieldsRead) {
        Version = footer.version;
        Flags = footer.flags;
        Size = footer.size;
    }
    if (result != kAPEv2ResultSuccess)
        return result;
    // The size leaves out a header, so this is the first item whether or not there is one.
    int64_t position = footerStart + kAPEv2FooterSize - footer.size;
    stream.SetPosition(position);
    for (uint32_t i = 0; i < footer.count && position < footerStart; ++i) {
        // An item takes at least its 8-byte header and the 0 byte of an empty key. Frames read
        // before a corrupt item stay in the tag, so a caller must go by the result and not by the
        // frame count.
        if (!FitsWithin(position, kItemHeaderSize + 1, footerStart) || Count() >= kMaxTagItems)
            return kAPEv2ResultCorrupt;
        char head[kItemHeaderSize];
        stream.ReadBuffer(head, kItemHeaderSize);
        const uint32_t valueSize = GetU32LE(head);
        const uint32_t itemFlags = GetU32LE(head + 4);
        if (itemFlags & ~kKnownItemFlags)
            corrupt = true;
        position += kItemHeaderSize;
        QByteArray key;
        // Starts as something other than 0 so that the loop is entered. If it is still not 0
        // behind the loop, the footer was reached before the key ended.
        char c = 1;
        while (position < footerStart && c != 0) {
            stream.ReadBuffer(&c, 1);
            ++position;
            if (c != 0)
                key += c;
        }
        if (c != 0 || !FitsWithin(position, valueSize, footerStart))
            return kAPEv2ResultCorrupt;
        // Flags of 2 give type 1, binary; flags of 4 give type 2, a locator. Bit 0 is shifted out
        // and has no effect.
        const uint32_t type = (itemFlags >> 1) & 3;
        if (type == itText || type == itBinary) {
            QByteArray value(qsizetype(valueSize), Qt::Uninitialized);
            stream.ReadBuffer(value.data(), valueSize);
            TAPEv2Frame *frame = AddFrame(decodeText(key));
            frame->setValue(value);
            frame->Format = type == itText ? TAPEv2FrameFormat::ffText : TAPEv2FrameFormat::ffBinary;
        } else {
            // Locator and reserved items leave no frame, so a later save writes the tag without
            // them.
            stream.Seek(valueSize, TSeekOrigin::soCurrent);
            if (type == itReserved)
                corrupt = true;
        }
        position += valueSize;
        // A skipped item counts as well, while a tag with a count of 0 loads successfully and
        // leaves this false.
        Loaded = true;
    }
    return kAPEv2ResultSuccess;
}

// Divides the stream into three stretches: up to writePosition the audio, which stays, from there
// to tailStart the old tag, which goes, and from tailStart to streamSize the tail, which is kept.
// Without an old tag the middle one is empty.
struct TAPEv2Tag::TSavePlan {
    int64_t streamSize = 0;
    int64_t writePosition = 0; // the old tag's first byte, or where the tail begins
    int64_t tailStart = 0;     // Lyrics3 v2 block and ID3v1 tag, kept behind the new tag
};

int TAPEv2Tag::planSave(TStream &stream, TSavePlan &plan)
{
    plan.streamSize = stream.GetSize();
    const int64_t footerStart = expectedFooterStart(stream, plan.tailStart);
    // Holds until an old tag is found: the new one then goes in directly before the tail.
    plan.writePosition = plan.tailStart;
    TFooter footer;
    bool fieldsRead = false;
    const int result = readFooter(stream, footerStart, footer, fieldsRead);
    if (result == kAPEv2ResultNoTag)
        return kAPEv2ResultSuccess;
    // A footer that is there but cannot be used stops the save, because the extent of the old tag
    // is then unknown.
    if (result != kAPEv2ResultSuccess)
        return result;
    // readFooter has checked only that the size is possible. Before bytes are replaced by that
    // size, the items have to account for them.
    if (!itemsFillTheTag(stream, footerStart, footer))
        return kAPEv2ResultCorrupt;
    plan.writePosition = tagStart(stream, footerStart, footer);
    return plan.writePosition < 0 ? kAPEv2ResultCorrupt : kAPEv2ResultSuccess;
}

void TAPEv2Tag::writeTag(TStream &target) const
{
    // Checked before the first byte goes out, since the footer's size field has 32 bits.
    const int64_t tagSize = CalculateTagSize();
    if (tagSize > int64_t(std::numeric_limits<uint32_t>::max()))
        throw EWriteError(QStringLiteral("The APEv2 tag is too large"));
    // Header and footer differ in their flags alone: 8 identifier bytes, four fields of 4 bytes
    // and 8 zeros make 32.
    auto block = [&](uint32_t flags) {
        QByteArray bytes = kAPEv2Magic.toByteArray();
        PutU32LE(bytes, kVersion2);
        PutU32LE(bytes, uint32_t(tagSize));
        PutU32LE(bytes, uint32_t(Frames.size()));
        PutU32LE(bytes, flags);
        bytes.append(8, '\0');
        return bytes;
    };
    target.WriteBytes(block(kFlagHasHeader | kFlagIsHeader));
    for (const auto &frame : Frames) {
        const QByteArray &value = frame->Stream.Bytes();
        QByteArray head;
        PutU32LE(head, uint32_t(value.size()));
        // Everything but ffBinary goes out as text, ffUnknown included. A read-only bit from the
        // loaded item is not carried over.
        PutU32LE(head, frame->Format == TAPEv2FrameFormat::ffBinary ? kItemFlagsBinary : 0);
        // The frame keeps its own spelling. The tag size was computed from that spelling, so the
        // upper-case form must have the same UTF-8 length, which holds as long as ASCII letters
        // alone change.
        head += (UpperCaseFieldNamesToWrite ? asciiUpperCase(frame->Name) : frame->Name).toUtf8();
        head += '\0';
        target.WriteBytes(head);
        target.WriteBytes(value);
    }
    target.WriteBytes(block(kFlagHasHeader));
}

int TAPEv2Tag::SaveToStream(TStream &stream)
{
    try {
        // With no items left the save is refused and the old tag stays in place; taking a tag off
        // is the work of RemoveFromStream.
        if (const int result = prepareItemsForSave(*this); result != kAPEv2ResultSuccess)
            return result;
        return replaceInStream(stream, true);
    } catch (const std::exception &) {
        return kAPEv2ResultException;
    }
}

int TAPEv2Tag::SaveToFile(const QString &fileName)
{
    try {
        if (const int result = prepareItemsForSave(*this); result != kAPEv2ResultSuccess)
            return result;
        return replaceInFile(fileName, true);
    } catch (const std::exception &) {
        return kAPEv2ResultException;
    }
}

int TAPEv2Tag::RemoveFromStream(TStream &stream)
{
    try {
        return replaceInStream(stream, false);
    } catch (const std::exception &) {
        return kAPEv2ResultException;
    }
}

int TAPEv2Tag::RemoveFromFile(const QString &fileName)
{
    try {
        // A missing file is refused here, because replaceInFile would go on without a source and
        // write a new, empty one.
        return QFileInfo::exists(fileName) ? replaceInFile(fileName, false) : kAPEv2ResultCannotOpen;
    } catch (const std::exception &) {
        return kAPEv2ResultException;
    }
}

int TAPEv2Tag::replaceInStream(TStream &stream, bool withTag)
{
    TSavePlan plan;
    if (const int result = planSave(stream, plan); result != kAPEv2ResultSuccess)
        return result;
    // Equal positions mean that there is no old tag, so a removal has nothing to do and the stream
    // is not written.
    if (!withTag && plan.writePosition == plan.tailStart)
        return kAPEv2ResultSuccess;
    // The tag and the tail behind it go out in one verified write of a block built in memory: a
    // failure leaves the old tag, never one half new.
    TMemoryStream block;
    if (withTag)
        writeTag(block);
    // The tail has to be in memory before the write below, which starts in front of it and covers
    // it.
    stream.SetPosition(plan.tailStart);
    block.WriteBytes(stream.ReadBytes(plan.streamSize - plan.tailStart));
    ReplaceEndVerified(stream, plan.writePosition, block.Bytes());
    return kAPEv2ResultSuccess;
}

// The new file is written beside the old one and replaces it in one step, so a failure
// anywhere leaves the user's file as it was.
int TAPEv2Tag::replaceInFile(const QString &fileName, bool withTag)
{
    std::unique_ptr<TFileStream> source;
    // Stays all zeros when the file does not exist; the new file then holds the tag alone.
    TSavePlan plan;
    if (QFileInfo::exists(fileName)) {
        // Opened for writing too, so that a file the user may not change is refused.
        source = std::make_unique<TFileStream>(fileName, TFileMode::fmOpenReadWrite);
        if (const int result = planSave(*source, plan); result != kAPEv2ResultSuccess)
            return result;
        if (!withTag && plan.writePosition == plan.tailStart)
            return kAPEv2ResultSuccess;
    }
    // The stretch from writePosition to tailStart is copied by neither call, and that is how the
    // old tag disappears. The source has to stay open until both copies are done.
    ReplaceFileWith(fileName,
                    [&](TFileStream &target) {
                        if (source)
                            copyRange(*source, 0, plan.writePosition, target);
                        if (withTag)
                            writeTag(target);
                        if (source)
                            copyRange(*source, plan.tailStart, plan.streamSize - plan.tailStart, target);
                    },
                    {.keepModificationTime = PreserveFileDateTime});
    return kAPEv2ResultSuccess;
}

// Names are not checked, so a second frame of the same name is possible. The tag owns the frame;
// the pointer stays good while others are added, until this frame is deleted.
TAPEv2Frame *TAPEv2Tag::AddFrame(const QString &name)
{
    return AppendOwned(Frames, this, name);
}

int TAPEv2Tag::AddTextFrame(const QString &name, const QString &text)
{
    AddFrame(name)->SetAsText(text);
    return Count() - 1;
}

// Copies the next byteCount bytes of source and then puts its position back. The frame is added
// after the read has succeeded, so a short or failing source gives -1 and leaves no half-filled
// frame. A count of 0 adds an empty frame, which the next save drops.
int TAPEv2Tag::AddBinaryFrame(const QString &name, TStream &source, int64_t byteCount)
{
    try {
        if (byteCount < 0 || byteCount > source.Remaining())
            return -1;
        const int64_t position = source.Position();
        QByteArray value(qsizetype(byteCount), Qt::Uninitialized);
        source.ReadBuffer(value.data(), value.size());
        source.SetPosition(position);
        TAPEv2Frame *frame = AddFrame(name);
        frame->setValue(value);
        frame->Format = TAPEv2FrameFormat::ffBinary;
        return Count() - 1;
    } catch (const std::exception &) {
        return -1;
    }
}

bool TAPEv2Tag::DeleteFrame(int index)
{
    return EraseOwned(Frames, index);
}

// Deletes the first match; further frames of that name stay.
bool TAPEv2Tag::DeleteFrameByName(const QString &name)
{
    const TAPEv2Frame *frame = findIgnoringCase(name);
    return frame && DeleteFrame(frame->Index());
}

void TAPEv2Tag::DeleteAllFrames()
{
    Frames.clear();
}

// Compares the exact spelling, unlike the lookups through findIgnoringCase. For a frame "TITLE"
// and the name "Title" this gives -1, while FrameTypeCount gives 1.
int TAPEv2Tag::FrameExists(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Frames[i]->Name == name)
            return i;
    return -1;
}

int TAPEv2Tag::FrameTypeCount(const QString &name) const
{
    return int(std::count_if(Frames.begin(), Frames.end(),
                             [&](const auto &frame) { return SameTextIgnoringASCIICase(frame->Name, name); }));
}

// APEv2 keys are the same whatever their case. Of several matches the first is taken, so the calls
// built on this one work on the same frame.
TAPEv2Frame *TAPEv2Tag::findIgnoringCase(const QString &name) const
{
    for (const auto &frame : Frames)
        if (SameTextIgnoringASCIICase(frame->Name, name))
            return frame.get();
    return nullptr;
}

// Keeps the spelling of a name that is already there, and turns that frame into text if it was
// binary.
void TAPEv2Tag::SetTextFrameText(const QString &name, const QString &text)
{
    if (TAPEv2Frame *frame = findIgnoringCase(name))
        frame->SetAsText(text);
    else
        AddTextFrame(name, text);
}

void TAPEv2Tag::SetListFrameText(const QString &name, const QStringList &list)
{
    TAPEv2Frame *frame = findIgnoringCase(name);
    (frame ? frame : AddFrame(name))->SetAsList(list);
}

// A missing frame, a binary one and an empty text all give an empty string; FrameTypeCount tells
// whether the frame is there.
QString TAPEv2Tag::ReadFrameByNameAsText(const QString &name)
{
    TAPEv2Frame *frame = findIgnoringCase(name);
    return frame && frame->Format == TAPEv2FrameFormat::ffText ? frame->GetAsText() : QString();
}

bool TAPEv2Tag::ReadFrameByNameAsList(const QString &name, QStringList &list)
{
    list.clear();
    TAPEv2Frame *frame = findIgnoringCase(name);
    return frame && frame->GetAsList(list);
}

void TAPEv2Tag::RemoveEmptyFrames()
{
    std::erase_if(Frames, [](const auto &frame) { return frame->Stream.Bytes().isEmpty(); });
}

void TAPEv2Tag::ReSetAlreadyParsedState()
{
    for (const auto &frame : Frames)
        frame->AlreadyParsed = false;
}

// Has to agree byte for byte with what writeTag puts out, because the sum goes into the size
// field. The key "Title" with the value "Hello" takes 8 + 5 + 1 + 5 = 19 bytes.
int64_t TAPEv2Tag::CalculateTotalFramesSize() const
{
    int64_t total = 0;
    for (const auto &frame : Frames)
        total += frame->Stream.Bytes().size() + frame->Name.toUtf8().size() + kItemHeaderSize + 1;
    return total;
}

// The header is not counted: a tag with 19 bytes of items has a size of 51 but takes 83 bytes in
// the stream.
int64_t TAPEv2Tag::CalculateTagSize() const
{
    return CalculateTotalFramesSize() + kAPEv2FooterSize;
}

// Options such as PreserveFileDateTime and UpperCaseFieldNamesToWrite are not reset, so they hold
// across loads.
void TAPEv2Tag::Clear()
{
    Frames.clear();
    FileName.clear();
    Loaded = false;
    Version = Flags = Size = 0;
    FFileSize = 0;
}

// The source is not const because reading it leaves traces: its text frames are marked as parsed
// and the streams of its binary frames are moved. An error on the way gives false and leaves the
// part copied so far.
bool TAPEv2Tag::Assign(TAPEv2Tag &source)
{
    if (&source == this)
        return true;
    try {
        Clear();
        FileName = source.FileName;
        Loaded = source.Loaded;
        Version = source.Version;
        Flags = source.Flags;
        Size = source.Size;
        for (const auto &frame : source.Frames) {
            if (frame->Format == TAPEv2FrameFormat::ffText) {
                // Goes by name, so a text frame whose name is already in this tag, in whatever
                // case, overwrites that frame instead of adding another.
                SetTextFrameText(frame->Name, frame->GetAsText());
            } else if (frame->Format == TAPEv2FrameFormat::ffBinary) {
                // AddBinaryFrame reads from the stream's position, which setValue leaves behind
                // the value.
                frame->Stream.SetPosition(0);
                AddBinaryFrame(frame->Name, frame->Stream, frame->Stream.GetSize());
            }
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

int TAPEv2Tag::CoverArtCount() const
{
    return int(std::count_if(Frames.begin(), Frames.end(), [](const auto &frame) { return frame->IsCoverArt(); }));
}

// n counts from 0 and goes down at cover arts alone, because the test on the left shields it. With
// a text frame and two covers, n = 1 passes the first cover and gives index 2. Too large or
// negative an n gives -1.
int TAPEv2Tag::GetFrameIndexOfCoverArtIndex(int n) const
{
    for (int i = 0; i < Count(); ++i)
        if (Frames[i]->IsCoverArt() && n-- == 0)
            return i;
    return -1;
}

void TAPEv2Tag::DeleteAllCoverArts()
{
    std::erase_if(Frames, [](const auto &frame) { return frame->IsCoverArt(); });
}

namespace {

// Builds the layout that findPicture takes apart again: description, 0 byte, picture. A null
// picture leaves the description and its 0 byte. The whole picture is read wherever its stream
// stands, and the stream is left at its start.
QByteArray coverArtValue(TStream *picture, const QString &description)
{
    QByteArray value = description.toUtf8();
    value += '\0';
    if (picture) {
        picture->SetPosition(0);
        value += picture->ReadBytes(picture->GetSize());
        picture->SetPosition(0);
    }
    return value;
}

// The value of the item at index when it holds a picture; format pfUnknown otherwise.
const QByteArray *locateCoverArt(const std::vector<std::unique_ptr<TAPEv2Frame>> &frames, int index,
                                 TAPEv2PictureFormat &format, TPictureLocation &location)
{
    format = TAPEv2PictureFormat::pfUnknown;
    if (index < 0 || index >= int(frames.size()))
        return nullptr;
    // The frame's Format is not looked at, so a text item with a signature behind a 0 byte is
    // found as well.
    const QByteArray &value = frames[size_t(index)]->Stream.Bytes();
    location = findPicture(value);
    if (location.start < 0)
        return nullptr;
    format = location.format;
    return &value;
}

} // namespace

int TAPEv2Tag::AddCoverArtFrame(const QString &name, TStream *picture, const QString &description)
{
    try {
        // A new memory stream stands at 0, so AddBinaryFrame takes the whole value from it.
        TMemoryStream value(coverArtValue(picture, description));
        return AddBinaryFrame(name, value, value.Size());
    } catch (const std::exception &) {
        return -1;
    }
}

bool TAPEv2Tag::SetCoverArtFrame(int index, TStream &picture, const QString &description)
{
    if (index < 0 || index >= Count())
        return false;
    try {
        // The new value is complete before setValue clears the old one, so a picture that cannot
        // be read leaves the frame as it was. Name and Format are not touched.
        Frames[index]->setValue(coverArtValue(&picture, description));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The pointers lead into the frame's own bytes and hold until its value changes or the frame is
// deleted. The description ends at its 0 byte and comes undecoded; use GetCoverArtInfo for the
// text.
bool TAPEv2Tag::GetCoverArtInfoPointer(int index, TAPEv2PictureFormat &format, const char *&description,
                                       const char *&data, int64_t &dataSize)
{
    description = data = nullptr;
    dataSize = 0;
    TPictureLocation location;
    const QByteArray *value = locateCoverArt(Frames, index, format, location);
    if (!value)
        return false;
    description = value->constData();
    // Bytes between the description's 0 and the signature are skipped. Everything from the
    // signature to the value's end counts as picture.
    data = value->constData() + location.start;
    dataSize = value->size() - location.start;
    return true;
}

bool TAPEv2Tag::GetCoverArtInfo(int index, TAPEv2PictureFormat &format, QString &description)
{
    description.clear();
    TPictureLocation location;
    const QByteArray *value = locateCoverArt(Frames, index, format, location);
    if (!value)
        return false;
    description = decodeText(value->left(location.descriptionEnd));
    return true;
}

bool TAPEv2Tag::GetCoverArtFromFrame(int index, TStream &picture, TAPEv2PictureFormat &format, QString &description)
{
    description.clear();
    try {
        TPictureLocation location;
        const QByteArray *value = locateCoverArt(Frames, index, format, location);
        if (!value)
            return false;
        description = decodeText(value->left(location.descriptionEnd));
        // The picture is appended, so a stream that already holds bytes keeps them in front; pass
        // an empty one to get the picture alone.
        picture.Seek(0, TSeekOrigin::soEnd);
        picture.WriteBuffer(value->constData() + location.start, value->size() - location.start);
        picture.SetPosition(0);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
