/*
 * Keeps one error code per thread, starting at BASS_OK, and translates FFmpeg's error values into
 * the same numbering, so that a failure on one thread does not change the code another thread
 * reads.
 */
#include "platform/bass/BassErrors.h"

extern "C" {
#include <libavutil/error.h>
}
#include <cerrno>

namespace qvbass {

namespace {
thread_local int lastError = BASS_OK;
}

int BassErrorGetCode()
{
    return lastError;
}

void BassSetErrorCode(int code)
{
    lastError = code;
}

int BassErrorFromAv(int averror)
{
    // AVERROR negates an errno value, so a plain positive errno ends up as BASS_ERROR_UNKNOWN.
    switch (averror) {
    case AVERROR(ENOENT):
    case AVERROR(EACCES):
    case AVERROR(EISDIR):
    case AVERROR(EPERM):
    case AVERROR(EIO): return BASS_ERROR_FILEOPEN;
    case AVERROR(ENOMEM): return BASS_ERROR_MEM;
    case AVERROR_INVALIDDATA:
    case AVERROR_STREAM_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_EOF: return BASS_ERROR_FILEFORM;
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_PATCHWELCOME: return BASS_ERROR_CODEC;
    default: return BASS_ERROR_UNKNOWN;
    }
}

} // namespace qvbass
