/*
 * Loads a file's tags and stream facts through TBassAccess into the fields of a read-only record.
 * setFileName calls ReadTagInfo, which takes the tag half alone when asked and able, else both
 * halves, and then copies the result; an exception marks the record invalid.
 */
#include "engine/uId3AccessBass.h"

#include "engine/BassAccess.h"

QString TID3AccessBass::LastError() const
{
    return QString::number(TBassAccess::LastInfoError());
}

int TID3AccessBass::LeadingYear(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype n = t.size();
    // The separators are looked up in the text as given, so leading blanks shift them by one
    // or two; the number below stops at the separator anyway.
    for (const QChar separator : {QLatin1Char(' '), QLatin1Char('-'), QLatin1Char('/')}) {
        // The smallest index wins: "2003-05-01" is cut from 10 characters to 4. An index of 0 or 1
        // does not cut, which leaves a leading sign in place, and -1 for a missing separator fails
        // the same test.
        const qsizetype p = text.indexOf(separator);
        if (p > 1 && p < n)
            n = p;
    }
    const QString head = t.left(n);
    qsizetype i = 0;
    while (i < head.size() && head.at(i) == QLatin1Char(' '))
        ++i;
    const qsizetype start = i;
    if (i < head.size() && (head.at(i) == QLatin1Char('+') || head.at(i) == QLatin1Char('-')))
        ++i;
    while (i < head.size() && head.at(i) >= QLatin1Char('0') && head.at(i) <= QLatin1Char('9'))
        ++i;
    // The conversion fails on an empty text, a lone sign or a number too large for int, so
    // "unknown" and "99999999999" both give 0.
    bool ok = false;
    const int year = head.mid(start, i - start).toInt(&ok);
    return ok ? year : 0;
}

IMusicFileInfo TID3AccessBass::ReadTagInfo(const QString &filename)
{
    // Cleared first, so that a failing read does not leave the previous file's facts behind.
    FPendingStreamFacts.reset();
    if (FStreamFactsLater) {
        auto record = std::make_shared<TMusicFileInfo>();
        TBassAccess::TFrontTagRead front;
        if (TBassAccess::GetFrontTagInfo(filename, *record, front)) {
            FPendingStreamFacts = front;
            return record;
        }
    }
    return TBassAccess::GetTagInfo(filename);
}

void TID3AccessBass::setFileName(const QString &value)
{
    FFileName = value;
    try {
        const IMusicFileInfo info = ReadTagInfo(value);
        FValidMusicFile = true;
        FTitle = info->title();
        FArtist = info->artist();
        FAlbum = info->Album();
        FAlbumArtist = info->AlbumArtist();
        FTrackNumber = info->number();
        FGenre = info->Genre();
        FComment = info->comment();
        FDuration = info->Duration();
        FSampleRate = info->SampleRate();
        FBitrate = info->Bitrate();
        FChannelMode = info->Channelmode();
        FVendor = info->vendor();
        FIsVBR = info->isVBR();
        FReplayGainTrack = float(info->trackgain());
        FReplayGainAlbum = float(info->albumgain());
        FPictureCount = info->PictureCount();
        FBPM = info->bpm();
        FComposer = info->Composer();
        FConductor = info->Conductor();
        FYear = LeadingYear(info->year());
    } catch (const std::exception &) {
        // The other fields keep the values of an earlier read, so test ValidMusicFile before using
        // them.
        FValidMusicFile = false;
    }
}
