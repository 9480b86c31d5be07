/*
 * Keeps a record's path, title and upper-case copies in step, packs digests, and works out the
 * damage verdicts when asked. FUpperTexts holds the upper-case name directly followed by the tail,
 * split at FUpperNameLength, so whoever changes one part rebuilds the whole text and the split
 * with it. Path changes pass through storeFilePath, which also counts them for nameChanges. A
 * loader fills name, title and upper case in one step with setLoadedTexts, while single edits go
 * through setFilePath and setTitle. isCorrupted joins the separate verdicts, unless the user has
 * overruled them.
 */
#include "core/uFileInfo.h"

#include "core/uSettings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <type_traits>

namespace {

constexpr double SecondsPerDay = 86400.0;
// A decoded length further than this from the declared one marks a damaged file.
constexpr double MaxLengthDifferenceSeconds = 1.9;
// Absorbs the rounding of day fractions, so that a difference of exactly 1.9 s stays clean.
constexpr double LengthDifferenceSlackSeconds = 1e-6;
// A share of clipped samples above this is clipping whatever the count.
constexpr double ClippingShareLimit = 0.1;

// Relaxed order is enough for a bare counter; it publishes no record data to other threads.
std::atomic<std::uint64_t> gNameChanges{0};

// The text as UTF-16: a view of it where it is, else of a copy made into held.
QStringView utf16Of(QAnyStringView text, QString &held)
{
    return text.visit([&](auto view) -> QStringView {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            return view;
        } else {
            // The returned view points into held, so the caller must keep held alive and unchanged
            // while using it.
            held = view.toString();
            return held;
        }
    });
}

} // namespace

qsizetype TTextMemory::JoinedLength(std::span<const qsizetype> lengths)
{
    qsizetype length = 0;
    for (const qsizetype part : lengths)
        length += part;
    // Lengths 5, 2 and 7 give 14 characters plus 2 zeros between them, so 16; the last closing
    // zero is not counted.
    return length == 0 ? 0 : length + qsizetype(lengths.size()) - 1;
}

std::uint64_t TFileInfo::nameChanges()
{
    return gNameChanges.load(std::memory_order_relaxed);
}

void TFileInfo::setFilename(const QString &value)
{
    setFilePath(TFilePath::of(value, FPath.folder()));
}

void TFileInfo::storeFilePath(const TFilePath &value)
{
    gNameChanges.fetch_add(1, std::memory_order_relaxed);
    FPath = value;
}

void TFileInfo::setFilePath(const TFilePath &value)
{
    storeFilePath(value);
    // The tail is a view into FUpperTexts, found through FUpperNameLength, so both members must
    // stay untouched until it has been copied into texts.
    const QStringView tail = upperTail(); // of the texts still held
    QString texts;
    texts.reserve(filenameOnlyView().size() + tail.size());
    AppendLinguisticUpper(texts, filenameOnlyView());
    const int nameLength = int(texts.size());
    texts.append(tail);
    FUpperTexts = std::move(texts);
    FUpperNameLength = nameLength;
}

void TFileInfo::setLoadedFilePath(const TFilePath &value, QString upperTexts, int upperNameLength)
{
    storeFilePath(value);
    FUpperTexts = std::move(upperTexts);
    FUpperNameLength = upperNameLength;
}

void TFileInfo::setUpperTail(QStringView text)
{
    // Built in a new string because the name part is read from the old FUpperTexts; its length
    // does not change, so FUpperNameLength stays valid.
    QString texts;
    texts.reserve(FUpperNameLength + text.size());
    texts.append(UpperFilenameOnlyView());
    AppendLinguisticUpper(texts, text);
    FUpperTexts = std::move(texts);
}

QStringView TFileInfo::extensionView() const
{
    const QStringView name = filenameOnlyView();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives ".gz", and ".hidden" gives the whole name.
    return dot < 0 ? QStringView() : name.mid(dot);
}

QStringView TFileInfo::pathOnlyView() const
{
    const QStringView folder = folderWithDelimiterView();
    if (folder.size() <= 1) // a bare name has no folder; "/a.mp3" lies in the root "/"
        return folder;
    return folder.chopped(1);
}

void TFileInfo::assign(const TFileInfo &source)
{
    FName = source.FName;
    FDate = source.FDate;
    FSize = source.FSize;
    FAttr = source.FAttr;
    FExistingStatus = source.FExistingStatus;
    storeFilePath(source.FPath);
    // The tail stays this record's own: only the name's upper case comes from the source, so a
    // title set here survives.
    const QStringView tail = upperTail();
    QString texts;
    texts.reserve(source.FUpperNameLength + tail.size());
    texts.append(source.UpperFilenameOnlyView()).append(tail);
    FUpperTexts = std::move(texts);
    FUpperNameLength = source.FUpperNameLength;
}

namespace {

constexpr char HexDigits[] = "0123456789abcdef";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Capital digits are refused because text() writes small ones, and the value would then read
    // back changed.
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QString TDigestText::text() const
{
    if (!FPacked)
        return FOther.text();
    QString digits(2 * Bytes, Qt::Uninitialized);
    QChar *out = digits.data();
    for (unsigned char byte : FBytes) {
        *out++ = QLatin1Char(HexDigits[byte >> 4]);
        *out++ = QLatin1Char(HexDigits[byte & 0xF]);
    }
    return digits;
}

bool TDigestText::setHex(QByteArrayView digits)
{
    if (digits.size() != 2 * Bytes)
        return false;
    // Decoded into a local array first, so that a bad digit halfway leaves the earlier value
    // whole.
    std::array<unsigned char, Bytes> bytes;
    for (int i = 0; i < Bytes; ++i) {
        const int high = hexValue(digits[2 * i]);
        const int low = hexValue(digits[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // The digits "4f" give 4 << 4 | 15, which is 79.
        bytes[size_t(i)] = static_cast<unsigned char>(high << 4 | low);
    }
    FBytes = bytes;
    FOther = TSharedText();
    FPacked = true;
    return true;
}

void TDigestText::set(const QString &value)
{
    // Only Latin-1 texts can be digits: anything else is kept as it is.
    if (value.size() == 2 * Bytes && setHex(value.toLatin1()))
        return;
    FOther = TSharedText(value);
    FPacked = false;
}

void TMusicFileInfo::setTitle(const QString &value)
{
    FTitle = value;
    setUpperTail(value);
}

void TMusicFileInfo::setLoadedTexts(const TSharedText &folder, QAnyStringView name, QAnyStringView title,
                                    TTextMemory &memory)
{
    enum { Name, Title, Upper };
    if (UpperIsAsciiUpper({name, title})) {
        // All but a few records: the upper case is written beside the texts, with no call into
        // the locale.
        const qsizetype nameLength = name.size();
        // For "a.mp3" and "Hi" the lengths are 5, 2 and 7, and the third text is "A.MP3HI". Only
        // in this branch does the upper case keep the length of its source, so nameLength also
        // serves as the split.
        auto texts = memory.makeTogether<3>({nameLength, title.size(), nameLength + title.size()},
                                            [&](const std::array<char16_t *, 3> &at) {
                                                WriteAscii(name, at[Name]);
                                                WriteAscii(title, at[Title]);
                                                WriteAsciiUpper(name, at[Upper]);
                                                WriteAsciiUpper(title, at[Upper] + nameLength);
                                            });
        FTitle = std::move(texts[Title]);
        setLoadedFilePath(TFilePath(folder, std::move(texts[Name])), std::move(texts[Upper]), int(nameLength));
        return;
    }
    QString heldName;
    QString heldTitle;
    const QStringView nameText = utf16Of(name, heldName);
    const QStringView titleText = utf16Of(title, heldTitle);
    QString upper;
    AppendLinguisticUpper(upper, nameText);
    // Upper-casing can change a text's length, so the split is measured on the result, not taken
    // from nameText.
    const int upperNameLength = int(upper.size());
    AppendLinguisticUpper(upper, titleText);
    auto texts = memory.makeTogether<3>({nameText.size(), titleText.size(), upper.size()},
                                        [&](const std::array<char16_t *, 3> &at) {
                                            std::copy_n(nameText.utf16(), nameText.size(), at[Name]);
                                            std::copy_n(titleText.utf16(), titleText.size(), at[Title]);
                                            std::copy_n(upper.utf16(), upper.size(), at[Upper]);
                                        });
    FTitle = std::move(texts[Title]);
    setLoadedFilePath(TFilePath(folder, std::move(texts[Name])), std::move(texts[Upper]), upperNameLength);
}

const TAlbumTexts &TMusicFileInfo::albumTexts() const
{
    // Getters return references into the block, so a record without one needs an empty block that
    // outlives the call.
    static const TAlbumTexts none;
    const TAlbumTexts *texts = FAlbumTexts.constData();
    return texts ? *texts : none;
}

TAlbumTexts &TMusicFileInfo::editAlbumTexts()
{
    if (!FAlbumTexts)
        FAlbumTexts = new TAlbumTexts;
    return *FAlbumTexts; // a block shared with other records is copied first
}

int TMusicFileInfo::EstimatedBitrate() const
{
    // Without a claimed bitrate there is nothing to cap. Claimed 320 and estimated 192 give 192;
    // claimed 128 and estimated 160 give 128; an unknown -1 stays -1.
    if (FBitrate <= 0)
        return FEstimatedBitrate;
    return std::min(FBitrate, FEstimatedBitrate);
}

bool TMusicFileInfo::isCorruptedLength() const
{
    // Written as a negation so that NaN is turned away along with 0 and the unmeasured -1.
    if (!(FActualDuration > 0))
        return false;
    // Lengths are in days: 240 s declared and 237 s decoded differ by 3 s, which is over the
    // limit.
    const double differenceSeconds = std::abs(FActualDuration - FDuration) * SecondsPerDay;
    return differenceSeconds > MaxLengthDifferenceSeconds + LengthDifferenceSlackSeconds;
}

bool TMusicFileInfo::isCorruptedSilence() const
{
    // Without an options object (developer programs) the option-driven verdicts are off.
    if (!Settings || Settings->MaxSilenceMS <= 0)
        return false;
    // An unmeasured -1 becomes -1000 and cannot exceed the positive limit; 2.5 s exceeds a limit
    // of 2000.
    return FMaxSilenceSec * 1000.0 > Settings->MaxSilenceMS;
}

bool TMusicFileInfo::hasClipping() const
{
    if (!Settings || !Settings->AnalyzeClipping)
        return false;
    // Either test suffices, so a short file with few clipped samples can still fail by its share.
    return FClippingCount > Settings->ClippingLevel || FClippingPercentage > ClippingShareLimit;
}

bool TMusicFileInfo::isCorrupted() const
{
    // The user's flag outranks every test below, including the hole, which does not depend on the
    // options.
    if (falsePositive())
        return false;
    return isCorruptedLength() || isCorruptedSilence() || hasClipping() || FHasHole;
}
