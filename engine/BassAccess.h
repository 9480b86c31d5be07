#pragma once
// The audio engine. For now it holds the texts of the audio layer's error codes.

#include <QString>

class TBassAccess {
public:
    // The English text of an error code of the audio layer, followed by " (Code: n)".
    static QString BassErrorMessage(int code);
};
