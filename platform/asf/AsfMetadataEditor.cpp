/*
 * Reads an ASF header into memory, offers its attributes for listing and editing, and writes the
 * result back. Both Open calls end in load, which parses the header, puts the derived attributes
 * first in attributes_ and the stored ones after them. Flush lays the edited list out in a copy of
 * the header, tries to keep the old size through Padding, then overwrites the header in place or
 * replaces the whole file, and closes the editor. The parsed objects and pictures share the block
 * in headerBytes_; overwritten_ remembers the bytes changed there, so that a save can still tell
 * whether the file is the one that was read.
 */
#include "platform/asf/AsfMetadataEditor.h"

#include "platform/files/FileReplace.h"
#include "platform/files/FileStream.h"
#include "platform/files/RegularFile.h"

#include <QFile>
#include <QSet>

#include <algorithm>

#include <unistd.h>

namespace qv::asf {

namespace {

// File Properties payload offsets (from the object's start).
constexpr int FpFileSize = 40;
constexpr int FpPlayDuration = 64;
constexpr int FpPreroll = 80;
constexpr int FpFlags = 88;
constexpr int FpMaxBitrate = 100;
// The smallest size that covers the last field read here: the 4-byte maximum bitrate at offset 100
// ends at 104.
constexpr int FpObjectSize = 104;
constexpr uint32_t FlagBroadcast = 0x01;
constexpr uint32_t FlagSeekable = 0x02;
// Preroll is stored in milliseconds, durations in 100-ns units.
constexpr uint64_t HundredNsPerMs = 10000;
// Upper limit, 1 MiB, for the buffer that carries the data behind the header into a new file.
constexpr int64_t CopyBlockSize = 1 << 20;

// Only Qword takes 8 bytes; Dword and Bool are both laid out in 4, from the low half of value.
TAsfAttribute derived(const QString &name, TAsfDataType type, uint64_t value)
{
    TAsfAttribute a;
    a.name = name;
    a.type = type;
    a.readOnly = true;
    if (type == TAsfDataType::Qword)
        putU64(a.value, value);
    else
        putU32(a.value, uint32_t(value));
    return a;
}

// The count is in UTF-16 units, hence the doubling: a count of 4 reads 8 bytes. The text ends at
// the first 0 unit, so stored padding or a terminator does not get into the QString. A count that
// runs past the object throws from the reader.
QString readCounted(TAsfReader &r)
{
    const QByteArray b = r.bytes(int64_t(r.u16()) * 2);
    QString s = QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
    const int zero = s.indexOf(QChar(0));
    return zero >= 0 ? s.left(zero) : s;
}

} // namespace

// Used twice: load drops stored attributes with these names, and AddAttribute refuses them. The
// set is wider than what readDerivedAttributes supplies; Stridable, for example, is reserved
// without a derived value. The comparison is case-sensitive.
bool isReadOnlyAttributeName(const QString &name)
{
    static const QSet<QString> names = {"Duration",
                                        "Bitrate",
                                        "Seekable",
                                        "Stridable",
                                        "Broadcast",
                                        "Is_Protected",
                                        "Is_Trusted",
                                        "Signature_Name",
                                        "HasAudio",
                                        "HasImage",
                                        "HasScript",
                                        "HasVideo",
                                        "CurrentBitrate",
                                        "OptimalBitrate",
                                        "HasAttachedImages",
                                        "Can_Skip_Backward",
                                        "Can_Skip_Forward",
                                        "NumberOfFrames",
                                        "FileSize",
                                        "HasArbitraryDataStream",
                                        "HasFileTransferStream",
                                        "WM/ContainerFormat"};
    return names.contains(name);
}

bool TAsfMetadataEditor::Open(const QString &fileName)
{
    Close();
    // Close leaves the last error standing, so that a failed load or Flush can still report it; a
    // new attempt has to clear it here.
    lastError_.clear();
    QFile f(fileName);
    if (!OpenRegularFile(f, QIODevice::ReadOnly, &lastError_))
        return false;
    if (!load(f))
        return false;
    // Set only after a successful load, since Flush takes a non-empty name as its permission to
    // write. The file itself need not stay open, because the header has been read into
    // headerBytes_.
    fileName_ = fileName;
    return true;
}

// fileName_ stays empty after Close, which is what makes Flush refuse for a device.
bool TAsfMetadataEditor::Open(QIODevice &device)
{
    Close();
    lastError_.clear();
    return load(device);
}

// Fills the editor's state in a fixed order. The eight derived attributes take indices 0 to 7, and
// stored ones follow from 8. An EAsfError at any step empties the editor again, so no half-read
// header remains visible.
bool TAsfMetadataEditor::load(QIODevice &device)
{
    try {
        fileSize_ = device.size();
        if (!device.seek(0))
            throw EAsfError(QStringLiteral("Cannot read the file"));
        const QByteArray prefix = device.read(HeaderObjectPrefixSize);
        if (prefix.size() < HeaderObjectPrefixSize)
            throw EAsfError(QStringLiteral("Not an ASF file"));
        TAsfReader r(prefix, 0, prefix.size());
        if (r.guid() != guids::Header)
            throw EAsfError(QStringLiteral("Not an ASF file"));
        const uint64_t size = r.u64();
        // The size comes from the file and decides how much is read into memory, so it is bounded
        // first: at least the fixed prefix, at most the file's length and MaxHeaderSize. Comparing
        // unsigned keeps a huge value from turning negative.
        if (size < uint64_t(HeaderObjectPrefixSize) || size > uint64_t(fileSize_) || size > uint64_t(MaxHeaderSize))
            throw EAsfError(QStringLiteral("ASF header size outside the file"));
        // The whole header in one read into one buffer (it may hold large pictures).
        if (!device.seek(0))
            throw EAsfError(QStringLiteral("Cannot read the file"));
        headerBytes_ = device.read(int64_t(size));
        if (headerBytes_.size() != int64_t(size))
            throw EAsfError(QStringLiteral("Cannot read the ASF header"));
        header_ = parseHeader(headerBytes_);
        // readDerivedAttributes uses this object without testing for null, so the check has to
        // come before it.
        if (!header_.find(guids::FileProperties))
            throw EAsfError(QStringLiteral("ASF header without File Properties"));
        // Pictures are requested in their stored layout because layOutPicturesInPlace converts
        // them itself, at their place in headerBytes_.
        std::vector<TAsfAttribute> stored = readAttributes(header_, foreign_, TPictureValues::AsStored);
        readDerivedAttributes();
        readCodecList();
        layOutPicturesInPlace(stored);
        // Stored copies of derived names are shadowed by the derived values and dropped on saving.
        for (auto &a : stored)
            if (!isReadOnlyAttributeName(a.name))
                attributes_.push_back(std::move(a));
    } catch (const EAsfError &e) {
        lastError_ = QString::fromStdString(e.what());
        Close();
        return false;
    }
    open_ = true;
    return true;
}

// Each picture's stored value is turned into the memory layout where it stands in the header
// as read, so that no picture is copied: its longer head takes the PictureHeadGrowth bytes before
// the value, which belong to the picture's own record (its name alone is 20 bytes, its length
// fields at least 4 more), so neither another value nor another picture's head is touched. The
// block is written where it stands although the header's objects share it: this load made
// every slice of it, the metadata objects that change are never read again (a save builds
// them anew), and headerAsRead still knows what the file held.
void TAsfMetadataEditor::layOutPicturesInPlace(std::vector<TAsfAttribute> &attributes)
{
    // A plain data() call would detach the array while slices share it; the heads would then go
    // into a new copy and the slices would not see them.
    char *block = const_cast<char *>(headerBytes_.constData());
    // Addresses are compared as integers because a value may lie in another allocation, where
    // ordering raw pointers has no defined meaning.
    const auto blockStart = reinterpret_cast<uintptr_t>(block);
    for (auto &a : attributes) {
        if (!isPictureAttribute(a))
            continue;
        const TStoredPictureParts parts = storedPictureParts(a.value);
        const auto valueStart = reinterpret_cast<uintptr_t>(a.value.constData());
        // A value copied out of the header (never the case for a sound one) is laid out by copying.
        if (valueStart < blockStart + PictureHeadGrowth
            || valueStart + uintptr_t(a.value.size()) > blockStart + uintptr_t(headerBytes_.size())) {
            a.value = pictureFileToMemory(a.value);
            continue;
        }
        // The converted value begins PictureHeadGrowth bytes before the stored one. The lower
        // bound tested above keeps this offset from going negative.
        const auto from = qsizetype(valueStart - blockStart) - PictureHeadGrowth;
        // The old bytes must be saved before the head is written over them; headerAsRead compares
        // the file with them.
        overwritten_.emplace_back(from, headerBytes_.mid(from, PictureHeaderSize));
        writePictureMemoryHead(block + from, parts.type, parts.count);
        // Only the start moves. The end stays at textsEnd + count bytes past the stored value's
        // start, so the texts and the image data are used where they are.
        a.value = SharedSlice(headerBytes_, from, qsizetype(PictureHeadGrowth + parts.textsEnd + parts.count));
    }
    // Attributes need not come in the order of their place in the header, but headerAsRead walks
    // the records by ascending offset.
    std::sort(overwritten_.begin(), overwritten_.end());
}

// Compares piecewise, taking overwritten ranges from their saved bytes. With a 100-byte header and
// one 10-byte record at 40, bytes 0 to 39 and 50 to 99 are compared with headerBytes_, and 40 to
// 49 with the record. Without records, the last comparison covers everything.
bool TAsfMetadataEditor::headerAsRead(const QByteArray &header) const
{
    if (header.size() != headerBytes_.size())
        return false;
    qsizetype at = 0;
    const auto same = [&](qsizetype from, qsizetype to, const char *expected) {
        return std::memcmp(header.constData() + from, expected, size_t(to - from)) == 0;
    };
    for (const auto &[from, original] : overwritten_) {
        if (!same(at, from, headerBytes_.constData() + at) || !same(from, from + original.size(), original.constData()))
            return false;
        at = from + original.size();
    }
    return same(at, header.size(), headerBytes_.constData() + at);
}

// Leaves lastError_ alone, because load and Flush set it just before calling this. fileSize_ also
// stays, and the next load replaces it.
void TAsfMetadataEditor::Close()
{
    open_ = false;
    fileName_.clear();
    headerBytes_.clear();
    overwritten_.clear();
    header_ = {};
    attributes_.clear();
    foreign_ = {};
    codecs_.clear();
    audioFormat_ = {};
}

// Also fills audioFormat_. Damage in the objects read here throws and so makes the whole load
// fail, unlike damage in the codec list.
void TAsfMetadataEditor::readDerivedAttributes()
{
    const TAsfObject *fp = header_.find(guids::FileProperties);
    // readU64At does not check bounds, so this test is what covers the fixed offsets below.
    if (fp->bytes.size() < FpObjectSize)
        throw EAsfError(QStringLiteral("ASF File Properties too short"));
    const QByteArray &f = fp->bytes;
    const uint64_t fileSize = readU64At(f, FpFileSize);
    const uint64_t playDuration = readU64At(f, FpPlayDuration);
    const uint64_t preroll = readU64At(f, FpPreroll);
    const uint32_t flags = TAsfReader(f, FpFlags, FpFlags + 4).u32();
    const uint32_t maxBitrate = TAsfReader(f, FpMaxBitrate, FpMaxBitrate + 4).u32();

    bool hasAudio = false, hasVideo = false;
    uint64_t streamBitrates = 0;
    for (const auto &o : header_.objects) {
        if (o.id != guids::StreamProperties)
            continue;
        TAsfReader s(o.bytes, ObjectHeaderSize, o.bytes.size());
        const TAsfGuid type = s.guid();
        // Passes over a 16-byte GUID and an 8-byte field to reach the length of the type-specific
        // data.
        s.skip(16 + 8);
        const uint32_t specificLength = s.u32();
        s.skip(4 + 2 + 4);
        if (type == guids::VideoMedia)
            hasVideo = true;
        if (type == guids::AudioMedia) {
            // WAVEFORMATEX: format tag, channels, sample rate, average bytes per second, block
            // alignment, bits per sample.
            if (specificLength >= 12) {
                // The 12 bytes required are 2 + 2 + 4 + 4, up to the byte rate; the bits per
                // sample need 16. A shorter block still counts as audio but gives no format.
                s.skip(2);
                const uint16_t channels = s.u16();
                const uint32_t sampleRate = s.u32();
                // Bytes per second become bits: 16000 gives 128000. The rates of several audio
                // streams add up, while the format is taken from the first one alone.
                streamBitrates += uint64_t(s.u32()) * 8;
                if (!hasAudio) {
                    audioFormat_.channels = channels;
                    audioFormat_.sampleRate = sampleRate;
                    if (specificLength >= 16) {
                        s.skip(2);
                        audioFormat_.bitsPerSample = s.u16();
                    }
                }
            }
            hasAudio = true;
        }
    }
    // The sum of the per-stream records wins. If it is 0 or the object is absent, the audio
    // streams' byte rates are used, and after them the File Properties maximum.
    uint64_t bitrate = 0;
    if (const auto *sb = header_.find(guids::StreamBitrateProperties)) {
        TAsfReader b(sb->bytes, ObjectHeaderSize, sb->bytes.size());
        const uint16_t count = b.u16();
        for (int i = 0; i < count; ++i) {
            b.skip(2);
            bitrate += b.u32();
        }
    }
    if (bitrate == 0)
        bitrate = streamBitrates ? streamBitrates : maxBitrate;
    const bool isProtected = header_.find(guids::ContentEncryption) || header_.find(guids::ExtendedContentEncryption);
    // The stored play duration includes the preroll. A preroll of 3000 ms is 30000000 units, so a
    // play duration of 1830000000 leaves 1800000000, which is 180 seconds. A preroll that is not
    // smaller gives 0 instead of wrapping around.
    const uint64_t prerollUnits = preroll * HundredNsPerMs;

    attributes_.push_back(
        derived("Duration", TAsfDataType::Qword, playDuration > prerollUnits ? playDuration - prerollUnits : 0));
    attributes_.push_back(derived("Bitrate", TAsfDataType::Dword, bitrate));
    attributes_.push_back(derived("Seekable", TAsfDataType::Bool, (flags & FlagSeekable) ? 1 : 0));
    attributes_.push_back(derived("Broadcast", TAsfDataType::Bool, (flags & FlagBroadcast) ? 1 : 0));
    attributes_.push_back(derived("Is_Protected", TAsfDataType::Bool, isProtected ? 1 : 0));
    attributes_.push_back(derived("HasAudio", TAsfDataType::Bool, hasAudio ? 1 : 0));
    attributes_.push_back(derived("HasVideo", TAsfDataType::Bool, hasVideo ? 1 : 0));
    attributes_.push_back(derived("FileSize", TAsfDataType::Qword, fileSize));
}

void TAsfMetadataEditor::readCodecList()
{
    const TAsfObject *cl = header_.find(guids::CodecList);
    if (!cl)
        return;
    // A damaged list only costs the codec names; the object itself is kept as it is.
    try {
        TAsfReader r(cl->bytes, ObjectHeaderSize, cl->bytes.size());
        r.skip(16);
        const uint32_t count = r.u32();
        // The count comes from the file, so nothing is reserved for it; a count that is too high
        // ends with the reader throwing at the object's end. Entries completed before that remain
        // listed.
        for (uint32_t i = 0; i < count; ++i) {
            TAsfCodecInfo info;
            const uint16_t type = r.u16();
            info.type = type == 1 ? TAsfCodecType::Video : type == 2 ? TAsfCodecType::Audio : TAsfCodecType::Unknown;
            info.name = readCounted(r);
            info.description = readCounted(r);
            // This length is in bytes, unlike the two counted texts before it, so it is not
            // doubled.
            r.skip(r.u16());
            codecs_.push_back(std::move(info));
        }
    } catch (const EAsfError &) {
    }
}

bool TAsfMetadataEditor::GetAttributeCount(int &count) const
{
    if (!open_)
        return false;
    count = int(attributes_.size());
    return true;
}

// Several attributes may share a name, so all matches are returned, in ascending order. The
// indices hold until a deletion before them shifts the list.
std::vector<int> TAsfMetadataEditor::GetAttributeIndices(const QString &name) const
{
    std::vector<int> out;
    if (!open_)
        return out;
    for (size_t i = 0; i < attributes_.size(); ++i)
        if (attributes_[i].name == name)
            out.push_back(int(i));
    return out;
}

bool TAsfMetadataEditor::GetAttributeByIndex(int index, TAsfAttribute &attribute) const
{
    if (!open_ || index < 0 || index >= int(attributes_.size()))
        return false;
    attribute = attributes_[size_t(index)];
    return true;
}

// Appends without looking for an existing attribute of that name, so duplicates are possible and
// earlier indices stay valid. index is written only on success.
bool TAsfMetadataEditor::AddAttribute(const QString &name, TAsfDataType type, const QByteArray &value, int *index)
{
    if (!open_ || name.isEmpty() || isReadOnlyAttributeName(name) || !isKnownType(uint16_t(type)))
        return false;
    TAsfAttribute a;
    a.name = name;
    a.type = type;
    a.value = value;
    // A negative result means the type has no fixed size, and the length is then not checked here.
    const int size = fixedValueSize(type);
    if (size >= 0 && value.size() != size)
        return false;
    if (type == TAsfDataType::String) {
        if (value.size() % 2)
            return false;
        // With an even length, the last two bytes are exactly the last UTF-16 unit. An empty value
        // becomes a single 0 unit.
        if (!value.endsWith(QByteArray(2, '\0')))
            a.value.append(2, '\0');
    }
    if (isPictureAttribute(a)) {
        try {
            // The converted bytes are discarded; the call serves as a check that throws for a
            // damaged picture. The attribute keeps the memory layout.
            pictureMemoryToFile(value);
        } catch (const EAsfError &) {
            return false;
        }
    }
    attributes_.push_back(std::move(a));
    if (index)
        *index = int(attributes_.size()) - 1;
    return true;
}

bool TAsfMetadataEditor::DeleteAttribute(int index)
{
    if (!open_ || index < 0 || index >= int(attributes_.size()) || attributes_[size_t(index)].readOnly)
        return false;
    // Later attributes move down by one, so a caller deleting several by index should start with
    // the highest.
    attributes_.erase(attributes_.begin() + index);
    return true;
}

bool TAsfMetadataEditor::GetCodecInfo(int index, TAsfCodecInfo &info) const
{
    if (!open_ || index < 0 || index >= int(codecs_.size()))
        return false;
    info = codecs_[size_t(index)];
    return true;
}

TAsfHeader TAsfMetadataEditor::headerWithAttributes() const
{
    // Works on a copy, so header_ still describes the file as read and the header can be built
    // more than once.
    TAsfHeader h = header_;
    writeAttributes(h, attributes_, foreign_);
    return h;
}

QByteArray TAsfMetadataEditor::finishHeader(TAsfHeader h, int64_t fitInto, int64_t tail)
{
    // Positive when the header has grown. fitInto 0 asks for no fitting and leaves Padding as it
    // is.
    const int64_t delta = serializedHeaderSize(h) - fitInto;
    if (fitInto > 0 && delta != 0) {
        // Let the first Padding object (top level, else in the Header Extension) take up the change.
        for (auto *list : {&h.objects, &h.extensionObjects}) {
            auto pad =
                std::find_if(list->begin(), list->end(), [](const TAsfObject &o) { return o.id == guids::Padding; });
            if (pad == list->end())
                continue;
            // Padding gives up what the header gained: with 5300 bytes to fit into 5000, a
            // 1024-byte object shrinks to 724. A header that lost 200 bytes makes it grow to 1224.
            const int64_t newSize = pad->bytes.size() - delta;
            if (newSize == 0) {
                // The position is taken before erase invalidates the iterator. extensionIndex must
                // follow the shift, from 3 to 2 when position 1 goes, or serializeHeader would
                // rebuild the wrong object as the Header Extension.
                const int removed = int(pad - list->begin());
                list->erase(pad);
                if (list == &h.objects && h.extensionIndex > removed)
                    --h.extensionIndex;
            } else if (newSize >= ObjectHeaderSize) {
                pad->bytes = makeObject(guids::Padding, QByteArray(newSize - ObjectHeaderSize, '\0'));
            } else {
                // An object cannot be smaller than its own 24-byte header, so a remainder of 1 to
                // 23 or below 0 cannot be used, and the other list is tried.
                continue;
            }
            break;
        }
    }
    // The size the header takes does not depend on the file size written into it.
    const int64_t newFileSize = serializedHeaderSize(h) + tail;
    // Patching detaches the bytes from the block they share, so the objects in header_ keep the
    // old file size.
    for (auto &o : h.objects)
        if (o.id == guids::FileProperties && o.bytes.size() >= FpObjectSize)
            patchU64(o.bytes, FpFileSize, uint64_t(newFileSize));
    return serializeHeader(h);
}

bool TAsfMetadataEditor::Flush()
{
    if (!open_ || fileName_.isEmpty()) {
        lastError_ = QStringLiteral("No file open");
        return false;
    }
    bool ok = false;
    try {
        // The attributes are laid out once; a Padding object may then let the header keep its size.
        const TAsfHeader h = headerWithAttributes();
        // Everything behind the old header; it is carried over unchanged, whatever size the new
        // header has.
        const int64_t tail = fileSize_ - header_.size;
        const QByteArray rewritten = finishHeader(h, 0, tail);
        QByteArray fitted = rewritten;
        if (rewritten.size() != header_.size && (h.find(guids::Padding) || h.findInExtension(guids::Padding)))
            fitted = finishHeader(h, header_.size, tail);
        // A header of the old size can be written over the old one without moving the data.
        // Otherwise the unfitted version is used, which keeps its Padding for later edits.
        ok = fitted.size() == header_.size ? writeInPlace(fitted) : writeWholeFile(rewritten);
    } catch (const std::exception &e) {
        lastError_ = QString::fromStdString(e.what());
        ok = false;
    }
    // Closes after failure as well, so the file must be opened again before another try.
    Close();
    return ok;
}

// The header must be exactly header_.size bytes, which Flush has checked; any other length would
// not meet the start of the data.
bool TAsfMetadataEditor::writeInPlace(const QByteArray &header)
{
    TFileStream f(fileName_, TFileMode::fmOpenReadWrite);
    // Refuse when the file changed since it was read: the header would no longer fit its data.
    if (f.Size() != fileSize_ || !headerAsRead(f.ReadBytes(header_.size))) {
        lastError_ = QStringLiteral("The file changed since it was opened");
        return false;
    }
    // One verified write: a failure leaves the old header, never one half new.
    OverwriteVerified(f, 0, header);
    f.FlushToDisk();
    return true;
}

// Never fits into Padding, leaves the editor open, and reports failure by throwing instead of
// through lastError_.
void TAsfMetadataEditor::WriteRewrittenFile(QIODevice &source, TStream &target) const
{
    writeRewritten(source, target, finishHeader(headerWithAttributes(), 0, fileSize_ - header_.size));
}

void TAsfMetadataEditor::writeRewritten(QIODevice &source, TStream &target, const QByteArray &header) const
{
    target.WriteBytes(header);
    // Besides checking the source, reading the old header leaves it positioned at the first byte
    // to copy. The new header is already in the target by then, so the target is complete only if
    // this method returns.
    if (source.size() != fileSize_ || !source.seek(0) || !headerAsRead(source.read(header_.size)))
        throw EAsfError(QStringLiteral("The file changed since it was opened"));
    int64_t left = fileSize_ - header_.size;
    // Small files get a buffer no larger than their tail. With nothing behind the header it is
    // empty and the loop does not run.
    std::vector<char> block(size_t(std::clamp<int64_t>(left, 0, CopyBlockSize)));
    while (left > 0) {
        const int64_t got = source.read(block.data(), std::min<int64_t>(left, int64_t(block.size())));
        // 0 means an early end and a negative value a read error; without this exit, left would
        // never reach 0.
        if (got <= 0)
            throw EAsfError(QStringLiteral("The original file ended early"));
        target.WriteBuffer(block.data(), got);
        left -= got;
    }
}

bool TAsfMetadataEditor::writeWholeFile(const QByteArray &header)
{
    QFile source(fileName_);
    // Opened for writing although only read: a read-only file is refused as by a write in place.
    if (!OpenRegularFile(source, QIODevice::ReadWrite, &lastError_))
        return false;
    // source has to stay open until the callback has copied from it. Exceptions are left to Flush,
    // which turns them into lastError_.
    ReplaceFileWith(fileName_, [&](TFileStream &newFile) { writeRewritten(source, newFile, header); });
    return true;
}

} // namespace qv::asf
