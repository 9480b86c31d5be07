#pragma once
// Output devices and playback: one opened SDL device per initialised output device (device 0,
// the no-sound device, runs on a clock of its own in real time), our own mixer in its callback
// adding up every playing stream of the device, and a table of stream handles.
//
// As with the decoding streams, operations that fail return false / 0 / -1 and leave their code
// in the calling thread's last error (platform/bass/BassErrors.h); a handle that is 0, freed or
// never made fails quietly with code 5. The current device is kept per thread: BassInit and
// BassSetDevice choose it, BassStreamCreateFile, BassGetInfo and BassFree act on it.

#include "platform/bass/BassOutputDevices.h"
#include "platform/bass/BassPlaybackChannel.h"
#include "platform/bass/BassStream.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace qvbass {

using HSTREAM = uint32_t;

// The sample format an opened output takes.
enum class BassSampleFormat { F32, S16, S32 };
// "F32", "S16" or "S32".
const char *BassSampleFormatName(BassSampleFormat format);

struct BassInfo {
    int freq = 0;  // output rate
    int chans = 0; // output channels
    BassSampleFormat format = BassSampleFormat::F32;
};

// Flags: enabled, default (the system's default device), initialised. Code 23 for a number
// the table does not hold. Asking for device 1 lists the system's devices again.
bool BassGetDeviceInfo(int device, BassDeviceInfo &info);
// Opens the device (-1: the system's default) at about that rate (the device may choose
// another) and makes it current. 23 no such device or it is gone, 14 already initialised,
// 3 the system would not open it.
bool BassInit(int device, int freq);
// Closes the current device and frees every stream on it.
bool BassFree();
// The current device; -1 (code 8) when none is initialised on this thread.
int BassGetDevice();
bool BassSetDevice(int device);
bool BassGetInfo(BassInfo &info);

// A playback stream of a file on the current device, stopped, volume 1, pan 0. Codes of
// BassStream::createFile, or 8 without a current device. BASS_STREAM_AUTOFREE frees the
// stream once it stops (at its end or by BassChannelStop).
HSTREAM BassStreamCreateFile(const QString &fileName, uint32_t flags);
bool BassStreamFree(HSTREAM handle);

bool BassChannelPlay(HSTREAM handle, bool restart);
bool BassChannelPause(HSTREAM handle);
bool BassChannelStop(HSTREAM handle);
// BASS_ACTIVE_STOPPED (also for a handle that is gone), PLAYING, STALLED or PAUSED.
int BassChannelIsActive(HSTREAM handle);
bool BassChannelGetInfo(HSTREAM handle, BassChannelInfo &info);
// Bytes of the decoded stream (channels x 4 per frame); -1 on failure.
int64_t BassChannelGetLength(HSTREAM handle);
// Bytes heard so far; -1 on failure.
int64_t BassChannelGetPosition(HSTREAM handle);
// Seeks by the container and decodes to the exact frame; code 7 past the decodable data.
bool BassChannelSetPosition(HSTREAM handle, int64_t bytes);
// -1 on failure.
double BassChannelBytes2Seconds(HSTREAM handle, int64_t bytes);
int64_t BassChannelSeconds2Bytes(HSTREAM handle, double seconds);
// Peak levels of the last mixed block (see PlaybackChannel::level); 0xFFFFFFFF on failure.
uint32_t BassChannelGetLevel(HSTREAM handle);
// BASS_ATTRIB_VOL (0..2) and BASS_ATTRIB_PAN (-1..1), clamped.
bool BassChannelSetAttribute(HSTREAM handle, uint32_t attribute, float value);
bool BassChannelGetAttribute(HSTREAM handle, uint32_t attribute, float &value);
// The volume moves linearly to the value over the time.
bool BassChannelSlideAttribute(HSTREAM handle, uint32_t attribute, float value, uint32_t milliseconds);

// The version of the playback library (SDL), one byte each from the highest: major, minor,
// patch, 0.
uint32_t BassGetVersion();
// Short names of the audio decoders the decoding library offers, sorted.
QStringList BassAudioDecoderNames();

} // namespace qvbass
