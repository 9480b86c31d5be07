/*
 * Converts CHAP and CTOC frames between their raw payload and their fields plus nested sub-frames.
 * Parse reads the frame's Stream from the start and fills the fields, then the sub-frame list;
 * SetData goes the other way and replaces the payload. Changes to fields or child lists stay out
 * of the payload until SetData runs, which SetAllFrameDataStreams does for a whole list of frames.
 */
#include "tags/formats1/ID3v2Chapters.h"

#include "platform/files/CodePages.h"
#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ID3v2Library.h"

namespace {

QByteArray elementIDBytes(const QString &id)
{
    return StringToWindows1252(id) + QByteArray(1, '\0');
}

// The sub-frames that follow the fields, read with the tag's version and checks. Nesting
// beyond the limit is kept as raw payload only.
void parseSubFrames(TID3v2FrameWithSubFrames &frame)
{
    TID3v2Frames &list = *frame.SubFrames;
    list.Clear();
    TMemoryStream &s = frame.Stream;
    if (!list.Root || list.NestingLevel > kMaxSubFrameNesting)
        return;
    // Stops at the end of the payload or at the first frame LoadFrame rejects; frames loaded
    // before that stay.
    while (s.Position() < s.GetSize() && list.LoadFrame(s)) {
    }
}

// The sub-frames in the frame header format of the tag's version at this moment.
QByteArray subFrameBytes(TID3v2FrameWithSubFrames &frame)
{
    TMemoryStream out;
    frame.SubFrames->WriteAllFrames(out);
    return out.Bytes();
}

} // namespace

void TID3v2FrameCHAP::Parse()
{
    // A read that throws ends parsing silently: fields already assigned keep their new values, the
    // later ones their old.
    try {
        Stream.SetPosition(0);
        ElementID = ReadEncodedString(Stream, kEncodingLatin1);
        StartTime = ReadBigEndianZeroFilled(Stream, 4);
        EndTime = ReadBigEndianZeroFilled(Stream, 4);
        StartOffset = ReadBigEndianZeroFilled(Stream, 4);
        EndOffset = ReadBigEndianZeroFilled(Stream, 4);
        parseSubFrames(*this);
    } catch (const std::exception &) {
    }
    Stream.SetPosition(0);
}

void TID3v2FrameCHAP::SetData()
{
    // The order must mirror Parse. With ID "ch1" the sub-frames start at byte 20: 4 for the ID and
    // its zero, 16 for the numbers.
    SetPayload(elementIDBytes(ElementID) + U32BEBytes(StartTime) + U32BEBytes(EndTime) + U32BEBytes(StartOffset)
               + U32BEBytes(EndOffset) + subFrameBytes(*this));
}

void TID3v2FrameCTOC::Parse()
{
    try {
        Stream.SetPosition(0);
        ElementID = ReadEncodedString(Stream, kEncodingLatin1);
        uint8_t head[2] = {};
        ReadZeroFilled(Stream, head, 2);
        CTOCFlags = head[0];
        ChildElementIDs.clear();
        for (int i = 0; i < head[1]; ++i)
            ChildElementIDs << ReadEncodedString(Stream, kEncodingLatin1);
        parseSubFrames(*this);
    } catch (const std::exception &) {
    }
    Stream.SetPosition(0);
}

void TID3v2FrameCTOC::SetData()
{
    // Count byte and loop share this limit: 300 children uncapped would store 44, and the
    // remaining IDs would be read as sub-frames.
    const qsizetype count = std::min<qsizetype>(ChildElementIDs.size(), kMaxCTOCEntries);
    QByteArray payload = elementIDBytes(ElementID);
    payload.append(char(CTOCFlags)).append(char(count));
    for (qsizetype i = 0; i < count; ++i)
        payload += elementIDBytes(ChildElementIDs.at(i));
    SetPayload(payload + subFrameBytes(*this));
}

void TID3v2FrameCTOC::SetFlagBits(bool topLevelBit, bool orderedBit)
{
    // Replaces the whole byte, dropping other bits that Parse read; both true gives 3.
    CTOCFlags = uint8_t((topLevelBit ? 2 : 0) + (orderedBit ? 1 : 0));
}

bool TID3v2FrameCTOC::AddChapter(const QString &elementID)
{
    ChildElementIDs << elementID;
    return true;
}

bool TID3v2FrameCTOC::DeleteChapter(const QString &elementID)
{
    // Removes every entry equal to the ID, as AddChapter allows duplicates.
    return ChildElementIDs.removeAll(elementID) > 0;
}

int TID3v2Frames::FindChapterElementID(const QString &chapterElementID) const
{
    for (int i = 0; i < FrameCount(); ++i) {
        const auto *chap = dynamic_cast<const TID3v2FrameCHAP *>(Frames[i].get());
        if (chap && FrameIDEqualsString(chap->ID, QStringLiteral("CHAP")) && chap->ElementID == chapterElementID)
            return i;
    }
    return -1;
}

void TID3v2Frames::SetAllFrameDataStreams()
{
    for (auto &frame : Frames) {
        if (auto *chap = dynamic_cast<TID3v2FrameCHAP *>(frame.get())) {
            // Nested frames go first, because SetData serialises them into this frame's payload.
            chap->SubFrames->SetAllFrameDataStreams();
            chap->SetData();
        } else if (auto *ctoc = dynamic_cast<TID3v2FrameCTOC *>(frame.get())) {
            ctoc->SubFrames->SetAllFrameDataStreams();
            ctoc->SetData();
        }
    }
}
