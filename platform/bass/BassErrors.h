#pragma once
// Error codes of the audio layer and the calling thread's last error.
// The numbering is that of the error-text table (TBassAccess::BassErrorMessage), so that
// callers can put any code straight into a message.

namespace qvbass {

enum BassErrorCode : int {
    BASS_OK = 0,
    BASS_ERROR_MEM = 1,       // out of memory
    BASS_ERROR_FILEOPEN = 2,  // missing or unreadable file
    BASS_ERROR_DRIVER = 3,    // the output device could not be opened
    BASS_ERROR_HANDLE = 5,    // no channel has this handle (0, freed, or never made)
    BASS_ERROR_INIT = 8,      // the output device has not been initialised
    BASS_ERROR_ALREADY = 14,  // the output device is initialised already
    BASS_ERROR_DEVICE = 23,   // no such output device, or it is gone
    BASS_ERROR_NOPLAY = 24,   // the channel is not playing
    BASS_ERROR_ILLPARAM = 20, // a request the stream cannot serve
    BASS_ERROR_POSITION = 7,  // a position beyond the decodable data
    BASS_ERROR_FILEFORM = 41, // unknown container, no audio, or nothing decodable
    BASS_ERROR_CODEC = 44,    // no decoder for the stream
    BASS_ERROR_ENDED = 45,    // the stream has ended
    BASS_ERROR_UNKNOWN = -1,
};

// The last error of the calling thread (each thread keeps its own).
int BassErrorGetCode();
void BassSetErrorCode(int code);

// Maps an FFmpeg error value to one of the codes above.
int BassErrorFromAv(int averror);

} // namespace qvbass
