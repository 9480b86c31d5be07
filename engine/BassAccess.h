#pragma once
// The audio engine. For now: the texts of the audio layer's error codes and the tags and stream
// facts of a file, read without playing it.

#include "core/uFileInfo.h"
#include "platform/bass/BassStream.h"

#include <QString>

class TBassAccess {
public:
    // The English text of an error code of the audio layer, followed by " (Code: n)".
    static QString BassErrorMessage(int code);

    // Tags and stream facts of a file: the audio layer's, then the tag front's tags, which
    // replace them whenever the front can open the file. Exceptions of either reach the caller.
    static IMusicFileInfo GetTagInfo(const QString &filename);
    // Tags and stream facts from the audio layer alone; info receives the stream's channel
    // information. A file the layer cannot open gives an empty record, no error.
    static IMusicFileInfo GetTagInfoOld(const QString &filename, qvbass::BassChannelInfo &info);
    // A gain text ("-6.54 dB", "+3,2 dB") in dB; -100 when it holds no number.
    static double ParseReplayGain(const QString &text);

    // The last error code of a stream the engine failed to describe (0 while none failed).
    static int LastInfoError();
};
