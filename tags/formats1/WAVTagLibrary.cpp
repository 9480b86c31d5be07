/*
 * Loads the INFO items and the bext, cart and EVNT chunks of a RIFF or RF64 container into
 * TWAVTag, and saves all but EVNT back. A save builds the new tag chunks in memory, checks the
 * container and has planChunks describe the result as splices of the source: new chunks right
 * behind the header, old ones cut out, the other chunks kept. SaveToFile writes the spliced result
 * to a replacement file, while SaveToStream applies the splices in place. Positions count from
 * riffStart, because an ID3v2 tag may precede the container.
 */
#include "tags/formats1/WAVTagLibrary.h"

#include "platform/files/CodePages.h"
#include "platform/files/FileReplace.h"
#include "platform/files/FileStream.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats1/ChunkWalker.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/OwnedItems.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
// The empty cart version is written as this one.
const QByteArray kDefaultCartVersion = QByteArrayLiteral("0101");
// "RIFF", size 4, "WAVE": the file a save into a missing file starts from.
const QByteArray kEmptyRIFF = QByteArrayLiteral("RIFF\x04\0\0\0WAVE");

// Drops the zero bytes with which frameID pads a short name, so "ABC" comes back from a file as
// "ABC" and is found by that name.
QString frameName(const QByteArray &id)
{
    QByteArray kept;
    for (char c : id)
        if (c != '\0')
            kept.append(c);
    return Latin1ToString(kept);
}

// Must give exactly four bytes, the width of a chunk id: "ABC" gets a zero byte at its end, and a
// longer name is cut after its fourth character.
QByteArray frameID(const QString &name)
{
    QByteArray id(4, '\0');
    for (int i = 0; i < 4 && i < name.size(); ++i)
        id[i] = char(name[i].unicode() & 0xFF);
    return id;
}

// An INFO item's text with exactly one terminator, as the frames hold it: writers end the
// text with one or more zero bytes (or none), and the pad byte of an odd size is not part of
// it. So an unchanged item is written back at its size.
QByteArray infoValue(QByteArray stored)
{
    // An item of size 0 stays empty and is dropped by the next save. An item of zero bytes only
    // becomes a single terminator, which counts as content and is kept.
    if (stored.isEmpty())
        return stored;
    // "Abc" followed by two zero bytes loses both here and gets one back below.
    while (stored.endsWith('\0'))
        stored.chop(1);
    return stored + '\0';
}

// Other LIST types must not match, since a save removes what this accepts. Looking at the type
// moves the stream, so callers cannot count on their old position.
bool isInfoList(TStream &stream, const TChunk &chunk)
{
    if (chunk.id != "LIST" || chunk.size < 4)
        return false;
    stream.SetPosition(chunk.DataPosition());
    return ReadsChunkID(stream, "INFO");
}

// The chunks a save replaces: LIST INFO, bext, cart.
bool isTagChunk(TStream &stream, const TChunk &chunk)
{
    return chunk.id == "bext" || chunk.id == "cart" || isInfoList(stream, chunk);
}

// The first chunk with the id, searched as far as the stream goes. Position at the chunk's data.
bool findChunk(TStream &stream, int64_t riffStart, const char *id, TChunk &found)
{
    auto walker = TChunkWalker::Open(stream, riffStart);
    if (!walker || walker->Kind() == TContainerKind::ckAIFF)
        return false;
    // Lets the walk pass the stated container size, so that tags behind a size that is too small
    // are still found.
    walker->BoundByStreamOnly();
    TChunk chunk;
    while (walker->Next(chunk)) {
        if (chunk.id == id) {
            found = chunk;
            // The readers that follow a successful search start at the current position and do not
            // seek themselves.
            stream.SetPosition(chunk.DataPosition());
            return true;
        }
    }
    return false;
}

// Every LIST INFO chunk of the container in file order, searched as far as the stream goes. A
// save writes one list in place of all of them, so the items of every one are read.
std::vector<TChunk> infoLists(TStream &stream, int64_t riffStart)
{
    std::vector<TChunk> lists;
    auto walker = TChunkWalker::Open(stream, riffStart);
    if (!walker || walker->Kind() == TContainerKind::ckAIFF)
        return lists;
    walker->BoundByStreamOnly();
    TChunk chunk;
    while (walker->Next(chunk))
        if (isInfoList(stream, chunk))
            lists.push_back(chunk);
    return lists;
}

// A fixed part and the bytes after it, both within the chunk and the stream.
void readFixedAndRest(TStream &stream, const TChunk &chunk, QByteArray &fixed, QByteArray &rest)
{
    // A chunk header at the very end of a cut stream leaves no data bytes, hence the floor of 0.
    const int64_t available = std::max<int64_t>(0, stream.Size() - chunk.DataPosition());
    // The pad byte of an odd chunk is read too: a bext chunk of 605 bytes gives 606, so 4 bytes go
    // to rest.
    const int64_t length = std::min<int64_t>(int64_t(RoundUpToEven(chunk.size)), available);
    // The array keeps its size whatever the chunk holds, so the field offsets stay valid; a chunk
    // shorter than the fixed part leaves zeros in the fields it does not reach.
    fixed.fill('\0');
    ReadZeroFilled(stream, fixed.data(), std::min<int64_t>(length, fixed.size()));
    rest.clear();
    if (length > fixed.size())
        rest = stream.ReadBytes(length - fixed.size());
}

// Size of a fixed part with its variable bytes and their terminator, rounded up to even.
uint32_t variableChunkSize(int fixedSize, const QByteArray &bytes)
{
    // For bext, 10 bytes of history without a terminator give 602 + 10 + 1 = 613, rounded up to
    // 614. An empty history needs no terminator and gives 602.
    const uint32_t size = uint32_t(fixedSize + bytes.size() + (!bytes.isEmpty() && !bytes.endsWith('\0') ? 1 : 0));
    return uint32_t(RoundUpToEven(size));
}

// The size has to come from variableChunkSize for the same bytes, because the final resize sets
// the length by it.
void writeVariableChunk(TStream &out, const char *id, const QByteArray &fixed, const QByteArray &bytes, uint32_t size)
{
    QByteArray chunk(id, 4);
    PutU32LE(chunk, size);
    chunk += fixed;
    chunk += bytes;
    // Growing to the full size adds the terminator and the pad byte as zeros in one step.
    chunk.resize(kChunkHeaderSize + size, '\0');
    out.WriteBytes(chunk);
}

// New file = bytes before the RIFF + header + new tag chunks + every other chunk + the rest,
// as splices of the source: the header gives way to itself with the new size and the new tag
// chunks, every old tag chunk to nothing. Every refusal comes before anything is written.
int planChunks(TStream &source, int64_t riffStart, const QByteArray &newChunks, TSplices &splices)
{
    auto walker = TChunkWalker::Open(source, riffStart);
    if (!walker || walker->Kind() == TContainerKind::ckAIFF)
        return kWAVResultNotRIFF;
    const bool rf64 = walker->Kind() == TContainerKind::ckRF64;
    // An RF64 container keeps its real size in ds64; without that chunk there is no place to write
    // the new one.
    if (rf64 && !walker->DS64().present)
        return kWAVResultBadStructure;
    // Copied before the walk moves on, as the header's extent and the stated size are needed
    // afterwards.
    const TChunkWalker start = *walker;
    const int64_t size = source.Size();
    uint64_t dropped = 0;
    TSplices removals;
    TChunk chunk;
    while (walker->Next(chunk)) {
        if (isTagChunk(source, chunk)) {
            // Counts the stated length, not the clamped one, because it is subtracted from the
            // stated container size below.
            dropped += chunk.wholeLength;
            // A last chunk cut short goes as far as it reaches.
            removals.push_back({chunk.headerPosition,
                                std::clamp<int64_t>(size - chunk.headerPosition, 0, int64_t(chunk.wholeLength)),
                                {}});
        } else if (!chunk.EndsWithinButItsPad(size)) {
            throw EReadError(QStringLiteral("The source ended before all its bytes were copied"));
        }
    }
    // The load reads INFO lists as far as the stream goes (a stated size too small after an
    // interrupted recording); their items are in the new list, so those past the stated end go
    // too, or the next load would read each item twice.
    for (const TChunk &list : infoLists(source, riffStart))
        if (std::none_of(removals.begin(), removals.end(),
                         [&](const TSplice &r) { return r.position == list.headerPosition; }))
            removals.push_back({list.headerPosition,
                                std::clamp<int64_t>(size - list.headerPosition, 0, int64_t(list.wholeLength)),
                                {}});
    // An RF64 size beyond any file's (a damaged ds64) would wrap around: no size can be written.
    if (start.ContainerSize() > uint64_t(std::numeric_limits<int64_t>::max()) - uint64_t(newChunks.size()))
        return kWAVResultBadStructure;
    // With a stated size of 1000, 200 bytes of new chunks and 150 dropped, the new size is 1050.
    // INFO lists past the stated end are not in dropped, since the stated size did not count them
    // either.
    const int64_t newSize = int64_t(start.ContainerSize()) + newChunks.size() - int64_t(dropped);
    // The 4 bytes of "WAVE" belong to the size of any container, so it cannot go below 4 even if
    // the stated size was too small.
    const uint64_t newContainerSize = RoundUpToEven(uint64_t(std::max<int64_t>(newSize, 4)));
    // Plain RIFF has only a 32-bit size field, while RF64 takes the size as 64 bits.
    if (!rf64 && newContainerSize > UINT32_MAX)
        return kWAVResultTooLarge;

    // Everything before the first chunk, which for RF64 includes ds64, so that the size in it can
    // be patched in this copy.
    const int64_t headerSize = start.FirstChunkPosition() - riffStart;
    source.SetPosition(riffStart);
    QByteArray header = source.ReadBytes(headerSize);
    if (header.size() != headerSize)
        throw EContainerError(QStringLiteral("The RIFF header is incomplete"));
    if (rf64)
        PatchU64LE(header, kRF64RiffSizeOffset, newContainerSize);
    else
        PatchU32LE(header, 4, uint32_t(newContainerSize));
    // One splice swaps the header for its patched copy plus the new chunks, which puts the tags in
    // front of the audio. The removals after it have no replacement bytes.
    splices = {{riffStart, headerSize, header + newChunks}};
    splices.insert(splices.end(), removals.begin(), removals.end());
    return kWAVResultOK;
}

// Whether the "data" chunk states no bytes while more follow it (AudioRunsToTheEnd): the tag
// chunks behind it that a save drops are played as audio.
bool dataRunsToTheEnd(TStream &stream, int64_t riffStart)
{
    auto walker = TChunkWalker::Open(stream, riffStart);
    TChunk chunk;
    while (walker && walker->Next(chunk))
        if (AudioRunsToTheEnd(chunk, walker->Kind(), walker->StreamSize()))
            return true;
    return false;
}

// The structure check for the container at riffStart: 0, 7 or 9.
int checkContainer(TStream &stream, int64_t riffStart)
{
    stream.SetPosition(riffStart);
    const QByteArray marker = ReadChunkID(stream);
    // Reading the marker moved the stream by four bytes, and the checks below are to start at the
    // container.
    stream.SetPosition(riffStart);
    // The search for open-ended data runs only once the chunk structure has passed.
    if (marker == "RIFF")
        return CheckRIFFChunks(stream) && !dataRunsToTheEnd(stream, riffStart) ? kWAVResultOK : kWAVResultBadStructure;
    if (marker == "RF64")
        return CheckRF64Chunks(stream) ? kWAVResultOK : kWAVResultBadStructure;
    return kWAVResultNotRIFF;
}

} // namespace

// Looked up on each call instead of stored, so it stays right when frames before this one are
// deleted. A frame without a parent gives -1.
int TWAVTagFrame::Index() const
{
    return Parent ? IndexOfOwned(Parent->Frames, this) : -1;
}

// The name stays, so the frame keeps its place in the list until RemoveEmptyFrames drops it for
// having no bytes.
void TWAVTagFrame::Clear()
{
    Format = TWAVTagFrameFormat::ffUnknown;
    Stream.Clear();
}

// A null source changes nothing and still counts as success. The name is not taken over.
bool TWAVTagFrame::Assign(const TWAVTagFrame *other)
{
    if (!other)
        return true;
    Format = other->Format;
    Stream.Clear();
    Stream.WriteBytes(other->Stream.Bytes());
    return true;
}

QString TWAVTagFrame::GetAsText() const
{
    // The empty check has to come first, because one byte is chopped off below. Binary frames give
    // an empty text.
    if (Format != TWAVTagFrameFormat::ffText || Stream.Bytes().isEmpty())
        return {};
    // Takes off the terminator that infoValue, SetAsText and SetAsList put at the end of their
    // bytes.
    return DecodeFixedText(Stream.Bytes().chopped(1));
}

bool TWAVTagFrame::SetAsText(const QString &text)
{
    Stream.Clear();
    // Leaves the frame without bytes, which makes the next save drop the item instead of writing a
    // blank one.
    if (text.isEmpty())
        return true;
    Stream.WriteBytes(EncodeFixedText(text, -1) + '\0');
    Format = TWAVTagFrameFormat::ffText;
    return true;
}

// Stores each "name=value" line as two lines ended by CR LF, so "A=1" becomes A, CR, LF, 1, CR,
// LF, and one zero byte closes the whole. An empty list still stores that byte, so its frame is
// not removed as empty.
bool TWAVTagFrame::SetAsList(const QStringList &list)
{
    Stream.Clear();
    QByteArray bytes;
    for (const QString &line : list) {
        // Only the first '=' separates: "a=b=c" has the name "a" and the value "b=c". A line
        // without one becomes a name with an empty value.
        const qsizetype eq = line.indexOf('=');
        const QString name = eq >= 0 ? line.left(eq) : line;
        const QString value = eq >= 0 ? line.mid(eq + 1) : QString();
        bytes += EncodeFixedText(name, -1) + kCR + kLF + EncodeFixedText(value, -1) + kCR + kLF;
    }
    bytes += '\0';
    Stream.WriteBytes(bytes);
    Format = TWAVTagFrameFormat::ffText;
    return true;
}

// Undoes SetAsList by cutting the text at each CR LF and joining the parts in pairs. An ordinary
// text with no line break makes a single part and so gives false and an empty list.
bool TWAVTagFrame::GetAsList(QStringList &list) const
{
    list.clear();
    if (Format != TWAVTagFrameFormat::ffText || Stream.Bytes().isEmpty())
        return false;
    // The last byte (the terminator) is never read.
    const QByteArray bytes = Stream.Bytes().chopped(1);
    QList<QByteArray> parts;
    QByteArray current;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == kCR) {
            if (i + 1 < bytes.size() && bytes[i + 1] == kLF) {
                parts << current;
                current.clear();
                ++i;
            }
            continue; // a lone CR is dropped
        }
        // A LF without a CR before it lands here and stays part of the text.
        current += bytes[i];
    }
    // Accepts a last line that was not closed by CR LF.
    if (!current.isEmpty())
        parts << current;
    // Three parts give one entry, as a name without a value line at the end has no partner.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        list << DecodeFixedText(parts[i]) + '=' + DecodeFixedText(parts[i + 1]);
    return !list.isEmpty();
}

QString TWAVTag::Codec() const
{
    switch (Attributes.FormatTag) {
    case 1: return QStringLiteral("Windows PCM");
    case 2: return QStringLiteral("Microsoft ADPCM");
    case 3: return QStringLiteral("PCM Float or IEEE Float");
    case 6: return QStringLiteral("A-LAW");
    case 7: return QStringLiteral("MU-LAW");
    case 17: return QStringLiteral("DVI/IMA ADPCM");
    case 85: return QStringLiteral("MPEG Layer III");
    case kWaveFormatExtensible: return QStringLiteral("EXTENSIBLE");
    }
    return QStringLiteral("Unknown");
}

// Resets what a load fills in. The Loaded flags of BEXT, CART and EVNT are left to LoadFromStream,
// and the options AutomaticallyFix and PreserveFileDateTime keep their values.
void TWAVTag::Clear()
{
    Frames.clear();
    FileName.clear();
    Loaded = false;
    Size = 0;
    BEXT.Clear();
    CART.Clear();
    EVNT.Clear();
    Attributes = {};
    PlayTime = 0;
    SampleCount = 0;
    BitRate = 0;
    FFileSize = 0;
    SampleDataStartPosition = 0;
    SampleDataSize = 0;
    FixedOnSave = TFixWAVEResult::fwrFalse;
}

// Does not look for an existing frame, so a name can occur more than once; the lookups by name
// then find the first.
TWAVTagFrame *TWAVTag::AddFrame(const QString &name)
{
    return AppendOwned(Frames, this, name);
}

bool TWAVTag::DeleteFrame(int index)
{
    return EraseOwned(Frames, index);
}

bool TWAVTag::DeleteFrameByName(const QString &name)
{
    // A missing name arrives at DeleteFrame as -1. Of several frames with the name only the first
    // goes.
    return DeleteFrame(FrameExists(name));
}

// The match is exact, including upper and lower case.
int TWAVTag::FrameExists(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Frames[size_t(i)]->Name == name)
            return i;
    return -1;
}

int TWAVTag::FrameTypeCount(const QString &name) const
{
    return int(std::count_if(Frames.begin(), Frames.end(), [&](const auto &f) { return f->Name == name; }));
}

int TWAVTag::AddTextFrame(const QString &name, const QString &text)
{
    AddFrame(name)->SetAsText(text);
    return Count() - 1;
}

TWAVTagFrame *TWAVTag::AddBinaryFrame(const QString &name, TStream &stream, int64_t size)
{
    TPositionKeeper keep(stream);
    TWAVTagFrame *frame = AddFrame(name);
    // Takes the bytes from the stream's current position, without adding a terminator.
    frame->Stream.WriteBytes(stream.ReadBytes(size));
    // The format is not written to the file: after a load, an INFO item is a text frame whatever
    // it was before the save.
    frame->Format = TWAVTagFrameFormat::ffBinary;
    return frame;
}

// Changes the first frame of the name and leaves further ones alone. An empty text leaves a frame
// without bytes, which the next save removes.
void TWAVTag::SetTextFrameText(const QString &name, const QString &text)
{
    const int index = FrameExists(name);
    if (index >= 0)
        Frames[size_t(index)]->SetAsText(text);
    else
        AddTextFrame(name, text);
}

void TWAVTag::SetListFrameText(const QString &name, const QStringList &list)
{
    const int index = FrameExists(name);
    (index >= 0 ? Frames[size_t(index)].get() : AddFrame(name))->SetAsList(list);
}

QString TWAVTag::ReadFrameByNameAsText(const QString &name) const
{
    const int index = FrameExists(name);
    return index >= 0 ? Frames[size_t(index)]->GetAsText() : QString();
}

bool TWAVTag::ReadFrameByNameAsList(const QString &name, QStringList &list) const
{
    const int index = FrameExists(name);
    // Returning here leaves the caller's list as it was, while GetAsList clears it before reading.
    if (index < 0 || Frames[size_t(index)]->Format != TWAVTagFrameFormat::ffText)
        return false;
    return Frames[size_t(index)]->GetAsList(list);
}

void TWAVTag::RemoveEmptyFrames()
{
    // Runs backwards so that a deletion does not shift the frames still to be visited.
    for (int i = Count() - 1; i >= 0; --i)
        if (Frames[size_t(i)]->Stream.Bytes().isEmpty())
            DeleteFrame(i);
}

void TWAVTag::ReSetAlreadyParsedState()
{
    for (auto &f : Frames)
        f->AlreadyParsed = false;
}

bool TWAVTag::Assign(const TWAVTag &source)
{
    Clear();
    FileName = source.FileName;
    Loaded = source.Loaded;
    Size = source.Size;
    // Text is decoded and encoded again, binary bytes are copied as they are, and frames of
    // unknown format are not taken over.
    for (const auto &f : source.Frames) {
        if (f->Format == TWAVTagFrameFormat::ffText) {
            SetTextFrameText(f->Name, f->GetAsText());
        } else if (f->Format == TWAVTagFrameFormat::ffBinary) {
            TMemoryStream payload(f->Stream.Bytes());
            AddBinaryFrame(f->Name, payload, payload.Size());
        }
    }
    return true;
}

// The content decides, not the Loaded flag: a fixed part of zeros without history is not written,
// so clearing BEXT is enough to remove the chunk on a save. HaveCART works the same way.
bool TWAVTag::HaveBEXT() const
{
    return !BEXT.CodingHistoryBytes.isEmpty() || BEXT.BEXTChunk.count('\0') != BEXT.BEXTChunk.size();
}

bool TWAVTag::HaveCART() const
{
    return !CART.TagTextBytes.isEmpty() || CART.CARTChunk.count('\0') != CART.CARTChunk.size();
}

// An item of 5 bytes counts 14: its 8-byte header, the 5 bytes and a pad byte. CreateTagChunks
// must pad in the same way, because this sum becomes the size of its list.
uint32_t TWAVTag::CalculateTotalFramesSize() const
{
    uint32_t total = 0;
    for (const auto &f : Frames)
        total += uint32_t(RoundUpToEven(uint64_t(f->Stream.Bytes().size())) + kChunkHeaderSize);
    return total;
}

uint32_t TWAVTag::CalculateBEXTSize() const
{
    return variableChunkSize(TBEXT::kFixedSize, BEXT.CodingHistoryBytes);
}

uint32_t TWAVTag::CalculateCARTSize() const
{
    return variableChunkSize(TCART::kFixedSize, CART.TagTextBytes);
}

// Counts the fixed parts of bext and cart even when CreateTagChunks would leave those chunks out,
// so a tag without content gives 602 + 2048 + 28 = 2678.
uint32_t TWAVTag::CalculateTagSize() const
{
    return CalculateTotalFramesSize() + CalculateBEXTSize() + CalculateCARTSize() + 28;
}

// Writes nothing for a tag without content, and a save then only removes the old chunks. Empty
// frames should be gone beforehand, as a frame is written even if it has no bytes.
void TWAVTag::CreateTagChunks(TStream &stream) const
{
    if (!Frames.empty()) {
        QByteArray list("LIST");
        // The 4 is for the "INFO" type: a single item of 4 bytes makes 12 with its header, so the
        // list states 16.
        PutU32LE(list, CalculateTotalFramesSize() + 4);
        list += "INFO";
        for (const auto &f : Frames) {
            const QByteArray &payload = f->Stream.Bytes();
            list += frameID(f->Name);
            // States the length without the pad byte, which follows the payload but is no part of
            // it.
            PutU32LE(list, uint32_t(payload.size()));
            list += payload;
            if (payload.size() % 2)
                list += '\0';
        }
        stream.WriteBytes(list);
    }
    if (HaveBEXT()) {
        // The default version goes into a copy, so saving does not alter the tag in memory.
        QByteArray fixed = BEXT.BEXTChunk;
        // Version 0 would make UMID() give an empty text after the next load. The high byte is
        // already 0 here, so setting the low one is enough.
        if (BEXT.Version() == 0)
            fixed[TBEXT::kVersion] = 1;
        writeVariableChunk(stream, "bext", fixed, BEXT.CodingHistoryBytes, CalculateBEXTSize());
    }
    if (HaveCART()) {
        QByteArray fixed = CART.CARTChunk;
        // The default is as long as the field, so the offsets behind it do not move.
        if (CART.Version().isEmpty())
            fixed.replace(TCART::kVersion.offset, TCART::kVersion.length, kDefaultCartVersion);
        writeVariableChunk(stream, "cart", fixed, CART.TagTextBytes, CalculateCARTSize());
    }
}

int TWAVTag::LoadFromFile(const QString &fileName)
{
    // Comes before the file is opened, so that a failed open does not leave the previous file's
    // tags behind.
    Clear();
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(fileName, TFileMode::fmOpenRead);
    } catch (const EStreamError &) {
        return kWAVResultCannotOpen;
    }
    return LoadFromOpenFile(*file, fileName);
}

int TWAVTag::LoadFromOpenFile(TStream &file, const QString &fileName)
{
    Clear();
    const int result = LoadFromStream(file);
    // Set after the load, because LoadFromStream clears the name.
    if (result == kWAVResultOK)
        FileName = fileName;
    return result;
}

// Puts the stream back where it was after a success or when no container is found. An exception
// gives kWAVResultError with Loaded still false, though frames read up to then remain.
int TWAVTag::LoadFromStream(TStream &stream)
{
    const int64_t position = stream.Position();
    try {
        Clear();
        // Clear does not touch these flags, so without this they would still speak of the previous
        // load.
        BEXT.Loaded = CART.Loaded = EVNT.Loaded = false;
        FFileSize = stream.Size();
        const int64_t riffStart = LeadingID3v2TagSize(stream);
        stream.SetPosition(riffStart);
        const QByteArray marker = ReadChunkID(stream);
        if (marker != "RIFF" && marker != "RF64") {
            stream.SetPosition(position);
            return kWAVResultNotRIFF;
        }
        TChunk chunk;
        auto walker = TChunkWalker::Open(stream, riffStart);
        if (walker) {
            // Each item's length is bounded by the LIST chunk and the stream.
            walker->BoundByStreamOnly();
            for (const TChunk &list : infoLists(stream, riffStart)) {
                // The offset 4 skips the "INFO" type in front of the first item.
                TChunkWalker items = walker->Inside(list, 4);
                TChunk item;
                // An item that runs past its list ends that list only; the next list is still
                // read.
                while (items.Next(item) && item.EndsWithin(items.Limit())) {
                    TWAVTagFrame *frame = AddFrame(frameName(item.id));
                    frame->Stream.WriteBytes(infoValue(stream.ReadBytes(int64_t(item.size))));
                    frame->Format = TWAVTagFrameFormat::ffText;
                }
            }
        }
        // Each search starts again at riffStart, so the order of the chunks in the file does not
        // matter. The first chunk with the id is the one used.
        if (findChunk(stream, riffStart, "bext", chunk)) {
            readFixedAndRest(stream, chunk, BEXT.BEXTChunk, BEXT.CodingHistoryBytes);
            BEXT.Loaded = true;
        }
        if (findChunk(stream, riffStart, "cart", chunk)) {
            readFixedAndRest(stream, chunk, CART.CARTChunk, CART.TagTextBytes);
            CART.Loaded = true;
        }
        if (findChunk(stream, riffStart, "EVNT", chunk)) {
            // A cut chunk states an end beyond the file, and Read sizes its buffers by the end it
            // is given.
            EVNT.Read(stream, std::min<int64_t>(chunk.End(), FFileSize));
            EVNT.Loaded = true;
        }
        // Damaged stream facts stay zero: the tags read above are kept, as the writer, which
        // needs no facts, puts them there.
        try {
            readAttributes(stream, riffStart);
        } catch (const EContainerError &) {
        }
        Loaded = true;
        stream.SetPosition(position);
        return kWAVResultOK;
    } catch (const std::exception &) {
        return kWAVResultError;
    }
}

void TWAVTag::readAttributes(TStream &stream, int64_t riffStart)
{
    auto walker = TChunkWalker::Open(stream, riffStart);
    if (!walker)
        return;
    walker->BoundByStreamOnly();
    const bool rf64 = walker->Kind() == TContainerKind::ckRF64;
    // For RF64 the size and the sample count come from ds64, not from the data chunk found below.
    if (rf64 && walker->DS64().present) {
        SampleDataSize = walker->DS64().dataSize;
        SampleCount = walker->DS64().sampleCount;
    }
    bool haveFmt = false, haveData = false, haveFact = false;
    uint32_t factSize = 0;
    uint64_t dataSize = 0;
    TChunk chunk;
    // Stops at the data chunk, so a fact chunk behind the audio has no effect.
    while (!haveData && walker->Next(chunk)) {
        // Until the format is known nothing else is looked at: a fact or data chunk in front of
        // "fmt " counts as absent.
        if (!haveFmt) {
            if (chunk.id == "fmt ") {
                haveFmt = true;
                Attributes = ReadFmtChunk(stream, chunk.sizeField, true);
            }
        } else if (chunk.id == "fact") {
            haveFact = true;
            factSize = chunk.sizeField;
        } else if (chunk.id == "data") {
            haveData = true;
            // A cut file states more audio than it has, so only the bytes present count.
            dataSize = std::min<uint64_t>(chunk.size, uint64_t(stream.Size() - chunk.DataPosition()));
            SampleDataStartPosition = uint64_t(chunk.DataPosition());
        }
    }
    const uint16_t blockAlign = Attributes.BlockAlign;
    // Every division below is by a value from the file.
    if (!rf64) {
        // Leaves the play time and bit rate at 0; LoadFromStream goes on with the tags it has.
        if (blockAlign == 0)
            throw EContainerError(QStringLiteral("The wave format has a block alignment of 0"));
        SampleDataSize = dataSize;
        // With 16-bit stereo a block has 4 bytes, so 176400 bytes are 44100 samples.
        SampleCount = dataSize / blockAlign;
    }
    // Only RF64 can get here with an alignment of 0, and it is refused only if the fact test below
    // would divide by it.
    if (haveFact && blockAlign == 0)
        throw EContainerError(QStringLiteral("The wave format has a block alignment of 0"));
    if (haveFact && factSize / blockAlign >= 1)
        PlayTime = PlayTimeOf(SampleCount, Attributes.SamplesPerSec);
    else
        PlayTime = PlayTimeOf(SampleDataSize, Attributes.AvgBytesPerSec);
    // Bytes per second times 8 and divided by 1000 is a division by 125: 176400 gives 1411 kbit/s.
    BitRate = int32_t(Attributes.AvgBytesPerSec / 125);
}

int TWAVTag::SaveToFile(const QString &fileName)
{
    try {
        // Changes the tag itself, so empty frames are gone from it even if the save fails later.
        RemoveEmptyFrames();
        TMemoryStream newChunks;
        CreateTagChunks(newChunks);
        TFileReplaceOptions options;
        options.keepModificationTime = PreserveFileDateTime;
        TSplices splices;
        if (!QFileInfo::exists(fileName)) {
            // A missing file is treated as a container without chunks, so the new file goes
            // through the same planning and splicing.
            TMemoryStream empty(kEmptyRIFF);
            planChunks(empty, 0, newChunks.Bytes(), splices);
            ReplaceFileWith(
                fileName, [&](TFileStream &out) { WriteSpliced(empty, splices, out); }, options);
            return kWAVResultOK;
        }
        std::unique_ptr<TFileStream> source;
        try {
            // Opened for writing although only read: a read-only file is refused as by every save.
            source = std::make_unique<TFileStream>(fileName, TFileMode::fmOpenReadWrite);
        } catch (const EStreamError &) {
            return kWAVResultCannotOpenForSave;
        }
        const int64_t riffStart = LeadingID3v2TagSize(*source);
        // Has to pass before the planning, which relies on the chunk sizes to decide what to cut.
        int result = checkContainer(*source, riffStart);
        if (result == kWAVResultOK)
            result = planChunks(*source, riffStart, newChunks.Bytes(), splices);
        if (result != kWAVResultOK)
            return result;
        // Caught separately so that a target that cannot be replaced has its own result; other
        // failures fall to the outer catch.
        try {
            ReplaceFileWith(
                fileName, [&](TFileStream &out) { WriteSpliced(*source, splices, out); }, options);
        } catch (const EFileReplaceError &) {
            return kWAVResultCannotCreate;
        }
        return kWAVResultOK;
    } catch (const std::exception &) {
        return kWAVResultError;
    }
}

int TWAVTag::SaveToStream(TStream &stream)
{
    try {
        // The whole stream is the target, wherever the caller left its position.
        stream.SetPosition(0);
        RemoveEmptyFrames();
        if (stream.Size() == 0)
            stream.WriteBytes(kEmptyRIFF);
        else if (AutomaticallyFix) {
            // FixWAVEHeader takes the current position as the start of the container. It writes
            // its correction at once, so this stays in the stream even when a check below refuses
            // the save.
            stream.SetPosition(LeadingID3v2TagSize(stream));
            FixedOnSave = FixWAVEHeader(stream);
        }
        const int64_t riffStart = LeadingID3v2TagSize(stream);
        int result = checkContainer(stream, riffStart);
        TMemoryStream newChunks;
        CreateTagChunks(newChunks);
        TSplices splices;
        if (result == kWAVResultOK)
            result = planChunks(stream, riffStart, newChunks.Bytes(), splices);
        if (result != kWAVResultOK)
            return result;
        // The tag chunks change only here, after every refusal has had its chance.
        stream.Splice(splices);
        return kWAVResultOK;
    } catch (const std::exception &) {
        return kWAVResultError;
    }
}

// Adds up the chunks that are present, compares the sum with the stated size and corrects the
// header. All returns of fwrUnsupported and fwrFalse come before the first write, so only fwrTrue
// means a changed stream. The caller must place the stream at the container's start.
TFixWAVEResult FixWAVEHeader(TStream &stream)
{
    TPositionKeeper keep(stream);
    const int64_t riffStart = stream.Position();
    auto walker = TChunkWalker::Open(stream, riffStart);
    if (!walker || walker->Kind() == TContainerKind::ckAIFF)
        return TFixWAVEResult::fwrUnsupported;
    const bool rf64 = walker->Kind() == TContainerKind::ckRF64;
    const int64_t streamSize = stream.Size();
    // The stated size may be the very thing that is wrong (too small after an interrupted
    // recording), so the walk goes to the end of the stream; bytes that are no complete chunk
    // (a trailing tag of another format) end it and stay outside the container.
    walker->BoundByStreamOnly();
    // T: the container size the chunks present add up to.
    uint64_t total = 4;
    // The walk begins behind ds64, so the length of that chunk has to be added here.
    if (rf64 && walker->DS64().present)
        total += walker->FirstChunkPosition() - riffStart - kContainerHeaderSize;
    TWaveFmt fmt;
    bool dataFixed = false;
    int64_t dataStart = -1;
    uint64_t dataSize = 0, oldDataSize = 0;
    TChunk chunk;
    while (walker->Next(chunk)) {
        uint64_t size = chunk.size;
        // Only the first data chunk can be cut to fit and take its size from ds64.
        if (chunk.id == "data" && dataStart < 0) {
            dataStart = chunk.DataPosition();
            if (rf64 && walker->DS64().present)
                size = walker->DS64().dataSize;
            // Kept for scaling the sample count when the block size is unknown.
            oldDataSize = size;
            if (!FitsWithin(dataStart, size, streamSize)) {
                // If 1000000 bytes are stated but only 600000 follow, 600000 is the size from here
                // on.
                size = uint64_t(streamSize - dataStart);
                dataFixed = true;
            }
            dataSize = size;
        } else if (!chunk.EndsWithin(streamSize)) {
            break;
        } else if (chunk.id == "fmt ") {
            fmt = ReadFmtChunk(stream, chunk.sizeField, false);
        }
        // The next chunk starts at an even offset, so an odd size is followed by a pad byte. If
        // that byte is not 0, the layout is not the expected one and nothing is changed. Data cut
        // off by the end of the stream is exempt, as it has no pad byte.
        if (size % 2) {
            const int64_t padAt = chunk.DataPosition() + int64_t(size);
            uint8_t pad = 0;
            stream.SetPosition(padAt);
            ReadZeroFilled(stream, &pad, 1);
            if (pad != 0 && !(dataFixed && chunk.DataPosition() == dataStart))
                return TFixWAVEResult::fwrUnsupported;
            ++size;
        }
        total += kChunkHeaderSize + size;
    }
    // A cut data chunk is padded with zeros to whole blocks (and to an even size).
    uint64_t padding = 0;
    // With 4-byte blocks and 1001 bytes left, the loop counted 1002. The pad byte is taken off
    // again, 3 bytes complete the block, and both the data size and its share of the total become
    // 1004.
    if (dataFixed) {
        const uint64_t blockAlign = fmt.BlockAlign;
        // The outer remainder turns a full block into 0 when the data already ends on a block
        // boundary.
        padding = blockAlign ? (blockAlign - dataSize % blockAlign) % blockAlign : 0;
        total -= RoundUpToEven(dataSize) - dataSize; // counted above as a pad byte
        dataSize += padding;
        total += padding + (dataSize % 2);
    }
    const uint64_t stated = rf64 ? walker->DS64().riffSize : walker->SizeField();
    // Cut data needs its own size corrected even if the container size happens to agree.
    if (total == stated && !dataFixed)
        return TFixWAVEResult::fwrFalse;
    if (!rf64 && total > UINT32_MAX)
        return TFixWAVEResult::fwrUnsupported;
    QByteArray number;
    if (rf64) {
        if (!walker->DS64().present)
            return TFixWAVEResult::fwrUnsupported;
        PutU64LE(number, total);
        stream.SetPosition(riffStart + kRF64RiffSizeOffset);
    } else {
        PutU32LE(number, uint32_t(total));
        stream.SetPosition(riffStart + 4);
    }
    stream.WriteBytes(number);
    if (dataFixed) {
        number.clear();
        if (rf64) {
            PutU64LE(number, dataSize);
            stream.SetPosition(riffStart + kRF64DataSizeOffset);
            stream.WriteBytes(number);
            const uint64_t old = walker->DS64().sampleCount;
            // Whole blocks give the count when the block size is known. Otherwise the old count is
            // scaled: 1000 samples for 4000 bytes become 750 for 3000. Without an old size to
            // scale by, the old count stays.
            const uint64_t samples = fmt.BlockAlign ? dataSize / fmt.BlockAlign
                                     : oldDataSize  ? uint64_t(double(old) * double(dataSize) / double(oldDataSize))
                                                    : old;
            number.clear();
            PutU64LE(number, samples);
            stream.SetPosition(riffStart + kRF64SampleCountOffset);
        } else {
            PutU32LE(number, uint32_t(dataSize));
            // The 32-bit size field is the last part of the chunk header, right before the data.
            stream.SetPosition(dataStart - 4);
        }
        stream.WriteBytes(number);
        // Cut data reaches the end of the stream, so zeros appended there fall inside its chunk.
        stream.SetPosition(streamSize);
        // A data size still odd after the padding gets one more byte, which the container size
        // includes but the data size does not.
        stream.WriteBytes(QByteArray(int(padding + dataSize % 2), '\0'));
    }
    return TFixWAVEResult::fwrTrue;
}
