// Output devices, handles, the mixer and seeking of the playback layer. Devices run on SDL's
// dummy driver or on the no-sound device; both advance in real time.
#include "platform/bass/BassPlayback.h"
#include "tests/platform/ScopedDevices.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace qvbass;
using namespace std::chrono_literals;

namespace {

using qvtest::ScopedDevices;

OutputDeviceEntry device(const char *name, bool isDefault = false)
{
    return ScopedDevices::device(name, isDefault);
}

// Initialises a device for one test and frees it afterwards.
class ScopedOutput {
public:
    // Members are initialised in declaration order, so BassInit runs first and BassGetDevice then
    // reads the number it selected. That matters for -1, where the request is not the number of
    // the opened device. Swapping the two fields would read the number too early.
    explicit ScopedOutput(int device) : ok_(BassInit(device, 44100)), device_(BassGetDevice()) {}
    // BassFree works on the current device, so this one is selected again first. After a failed
    // init nothing is freed, as the number read then was not opened by this object.
    ~ScopedOutput()
    {
        if (ok_ && BassSetDevice(device_))
            BassFree();
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
    int device_;
};

// The handle supplies the format for the conversion, so it must still be valid; a stale one yields
// -1.
double seconds(HSTREAM h, int64_t bytes)
{
    return BassChannelBytes2Seconds(h, bytes);
}

// How often the process's thread of this name has gone to sleep so far; -1 without one.
long wakeUpsOfThread(const QString &name)
{
    // Each directory here is one thread of the process. Where /proc does not exist the list is
    // empty and the result is -1. A thread that ends between the listing and the open is skipped.
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromLatin1(comm.readAll()).trimmed() != name)
            continue;
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        // The prefix is 24 characters long, so mid(24) leaves the tab and the number. The line
        // with the nonvoluntary count does not start with it and is passed over.
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                return line.mid(24).trimmed().toLong();
    }
    return -1;
}

} // namespace

// An idle program keeps the no-sound device open: its clock sleeps until a stream comes instead
// of waking every tick, and a stream still plays in real time.
TEST(BassPlayback, TheNoSoundClockSleepsWithoutStreams)
{
    ScopedOutput out(0);
    ASSERT_TRUE(out.ok());
    // The clock's thread may start late on a loaded machine; once named, it soon goes to sleep.
    ASSERT_TRUE(qvtest::spinUntil([] { return wakeUpsOfThread(QStringLiteral("qv-nosound")) >= 0; }, 10s))
        << "the clock thread is named";
    // The condition is never true, so this simply lets 50 ms pass for the thread to settle before
    // the first count.
    qvtest::spinUntil([] { return false; }, 50ms);
    const long before = wakeUpsOfThread(QStringLiteral("qv-nosound"));
    qvtest::spinUntil([] { return false; }, 300ms);
    // A clock that kept ticking would add many sleeps in 300 ms; one is allowed for a late last
    // step.
    EXPECT_LE(wakeUpsOfThread(QStringLiteral("qv-nosound")) - before, 1);

    const HSTREAM h = BassStreamCreateFile(qvtest::fixture(QStringLiteral("play_loud.flac")), 0);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(BassChannelPlay(h, false));
    // Reaching 0.1 s shows that the sleeping clock was woken by the stream. The 3 s limit leaves
    // room for a loaded machine.
    ASSERT_TRUE(qvtest::spinUntil([&] { return seconds(h, BassChannelGetPosition(h)) >= 0.1; }, 3s));
    EXPECT_TRUE(BassStreamFree(h));
}

TEST(BassOutputDevices, NumbersStayWithNamesAndGoneDevicesAreDisabled)
{
    // Real devices are numbered from 1 in list order, as 0 is the no-sound device. With three
    // entries, 4 is the first number out of range.
    ScopedDevices stand({device("Speakers"), device("Headphones", true), device("HDMI")});
    BassDeviceInfo info;
    ASSERT_TRUE(BassGetDeviceInfo(1, info));
    EXPECT_EQ(info.name, "Speakers");
    EXPECT_EQ(info.flags, BASS_DEVICE_ENABLED);
    ASSERT_TRUE(BassGetDeviceInfo(2, info));
    EXPECT_EQ(info.flags, BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT);
    EXPECT_FALSE(BassGetDeviceInfo(4, info));
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_DEVICE);
    ASSERT_TRUE(BassGetDeviceInfo(0, info));
    EXPECT_EQ(info.name, NoSoundDeviceName);
    EXPECT_EQ(info.flags & BASS_DEVICE_ENABLED, BASS_DEVICE_ENABLED);

    // The system lists them in another order, without the headphones, with a new device.
    stand.devices() = {device("HDMI"), device("USB"), device("Speakers", true)};
    // Numbers follow the names, not the new order: Speakers is now listed last but stays 1, and
    // HDMI, now first, stays 3. Headphones keeps 2 with no flags set, and the new USB gets the
    // next number, 4.
    ASSERT_TRUE(BassGetDeviceInfo(1, info));
    EXPECT_EQ(info.name, "Speakers");
    EXPECT_EQ(info.flags, BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT);
    ASSERT_TRUE(BassGetDeviceInfo(2, info));
    EXPECT_EQ(info.name, "Headphones");
    EXPECT_EQ(info.flags, 0u);
    ASSERT_TRUE(BassGetDeviceInfo(3, info));
    EXPECT_EQ(info.name, "HDMI");
    ASSERT_TRUE(BassGetDeviceInfo(4, info));
    EXPECT_EQ(info.name, "USB");
    EXPECT_EQ(DefaultOutputDevice(), 1);

    // A device that is gone keeps its number but cannot be opened by it.
    EXPECT_FALSE(BassInit(2, 44100));
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_DEVICE);
    {
        // The inner scope ends before the last check, so the device is freed by then and its init
        // flag must be cleared.
        ScopedOutput out(3);
        ASSERT_TRUE(out.ok()) << BassErrorGetCode();
        ASSERT_TRUE(BassGetDeviceInfo(3, info));
        EXPECT_EQ(info.flags & BASS_DEVICE_INIT, BASS_DEVICE_INIT);
        // A second init is refused and leaves the first in place, so the destructor of out still
        // has a device to free.
        EXPECT_FALSE(BassInit(3, 44100));
        EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_ALREADY);
    }
    ASSERT_TRUE(BassGetDeviceInfo(3, info));
    EXPECT_EQ(info.flags & BASS_DEVICE_INIT, 0u);
}

TEST(BassPlayback, SdlDummyDeviceOpensAndPlaysInRealTime)
{
    BassDeviceInfo info;
    ASSERT_TRUE(BassGetDeviceInfo(1, info)) << "SDL's dummy driver lists one device";
    EXPECT_EQ(info.flags & BASS_DEVICE_ENABLED, BASS_DEVICE_ENABLED);
    // -1 asks for the default device; the number reported afterwards is the real one, here 1.
    ScopedOutput out(-1);
    ASSERT_TRUE(out.ok()) << BassErrorGetCode();
    EXPECT_EQ(BassGetDevice(), 1);
    BassInfo output;
    ASSERT_TRUE(BassGetInfo(output));
    EXPECT_GT(output.freq, 0);
    EXPECT_EQ(output.chans, 2);

    const HSTREAM h = BassStreamCreateFile(qvtest::fixture(QStringLiteral("flac_16.flac")), BASS_STREAM_AUTOFREE);
    ASSERT_NE(h, 0u) << BassErrorGetCode();
    EXPECT_EQ(BassChannelIsActive(h), BASS_ACTIVE_STOPPED);
    ASSERT_TRUE(BassChannelPlay(h, true));
    // The bounds are wide around 600 ms: a slow start may lose some time, but a stream decoded as
    // fast as possible would run far beyond 1.5 s.
    std::this_thread::sleep_for(600ms);
    const double heard = seconds(h, BassChannelGetPosition(h));
    EXPECT_GT(heard, 0.2);
    EXPECT_LT(heard, 1.5);
}

TEST(BassPlayback, StaleAndZeroHandlesFailQuietlyWithCode5)
{
    ScopedOutput out(0);
    ASSERT_TRUE(out.ok());
    const HSTREAM h = BassStreamCreateFile(qvtest::fixture(QStringLiteral("flac_16.flac")), 0);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(BassStreamFree(h));
    // Three kinds of bad handle: zero, one that was valid until it was freed, and an arbitrary
    // number. Each must give the same results and the same code.
    for (HSTREAM stale : {HSTREAM(0), h, HSTREAM(12345)}) {
        EXPECT_FALSE(BassChannelPlay(stale, true));
        EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_HANDLE);
        EXPECT_EQ(BassChannelIsActive(stale), BASS_ACTIVE_STOPPED);
        EXPECT_EQ(BassChannelGetPosition(stale), -1);
        EXPECT_EQ(BassChannelGetLength(stale), -1);
        EXPECT_EQ(BassChannelBytes2Seconds(stale, 0), -1.0);
        EXPECT_EQ(BassChannelGetLevel(stale), 0xFFFFFFFFu);
        EXPECT_FALSE(BassStreamFree(stale));
        EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_HANDLE);
    }
}

TEST(BassPlayback, NonAudioFileAndMissingDeviceFail)
{
    // No device is open yet, so even a good file is refused with the init code. This needs earlier
    // tests to have freed theirs, and out must not move above it.
    EXPECT_EQ(BassStreamCreateFile(qvtest::fixture(QStringLiteral("flac_16.flac")), 0), 0u);
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_INIT);
    ScopedOutput out(0);
    qvtest::ScratchDir dir;
    QFile text(dir.file(QStringLiteral("notes.mp3")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The name says mp3 but the content is no audio, so the refusal must come from looking at the
    // data. Closing the file flushes it before it is opened for reading.
    text.write(QByteArray(4000, 'x'));
    text.close();
    EXPECT_EQ(BassStreamCreateFile(text.fileName(), 0), 0u);
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(BassStreamCreateFile(dir.file(QStringLiteral("missing.mp3")), 0), 0u);
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_FILEOPEN);
}

TEST(BassPlayback, StatesLevelsAndAutoFree)
{
    ScopedOutput out(0);
    ASSERT_TRUE(out.ok());
    const HSTREAM h = BassStreamCreateFile(qvtest::fixture(QStringLiteral("play_loud.flac")), BASS_STREAM_AUTOFREE);
    ASSERT_NE(h, 0u);
    // A stream that was never started cannot be paused.
    EXPECT_FALSE(BassChannelPause(h));
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_NOPLAY);
    ASSERT_TRUE(BassChannelPlay(h, false));
    // A volume of 0.1 makes the level check below telling: if the volume were applied, about 1638
    // would be read instead of 16384.
    ASSERT_TRUE(BassChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.1f));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(BassChannelIsActive(h), BASS_ACTIVE_PLAYING);
    // Half scale, before the volume.
    const uint32_t level = BassChannelGetLevel(h);
    // The low word holds the left channel and the high word the right. Full scale is 32768, so
    // half is 16384.
    EXPECT_NEAR(double(level & 0xFFFF), 16384, 200);
    EXPECT_NEAR(double(level >> 16), 16384, 200);

    ASSERT_TRUE(BassChannelPause(h));
    EXPECT_EQ(BassChannelIsActive(h), BASS_ACTIVE_PAUSED);
    const int64_t paused = BassChannelGetPosition(h);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(BassChannelGetPosition(h), paused);
    // False resumes instead of restarting. After a restart the position would be near 0.1 s, below
    // the roughly 0.2 s reached before the pause.
    ASSERT_TRUE(BassChannelPlay(h, false));
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(BassChannelGetPosition(h), paused);

    // Playing into the end: the stream stops and frees itself.
    const int64_t length = BassChannelGetLength(h);
    ASSERT_TRUE(BassChannelSetPosition(h, length - BassChannelSeconds2Bytes(h, 0.1)));
    // A freed handle also reads as stopped, so this wait ends either way; the failing play below
    // is what proves the stream was freed.
    ASSERT_TRUE(qvtest::spinUntil([&] { return BassChannelIsActive(h) == BASS_ACTIVE_STOPPED; }, 3s));
    EXPECT_FALSE(BassChannelPlay(h, true));
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST(BassPlayback, VolumeSlidesLinearlyAndAttributesClamp)
{
    ScopedOutput out(0);
    const HSTREAM h = BassStreamCreateFile(qvtest::fixture(QStringLiteral("play_loud.flac")), 0);
    ASSERT_NE(h, 0u);
    float value = -1;
    // Out-of-range values are accepted and clamped, 3 to 2 for the volume and 1.5 to 1 for the
    // pan, while an unknown attribute is an error.
    ASSERT_TRUE(BassChannelSetAttribute(h, BASS_ATTRIB_VOL, 3.0f));
    ASSERT_TRUE(BassChannelGetAttribute(h, BASS_ATTRIB_VOL, value));
    EXPECT_FLOAT_EQ(value, 2.0f);
    ASSERT_TRUE(BassChannelSetAttribute(h, BASS_ATTRIB_PAN, 1.5f));
    ASSERT_TRUE(BassChannelGetAttribute(h, BASS_ATTRIB_PAN, value));
    EXPECT_FLOAT_EQ(value, 1.0f);
    EXPECT_FALSE(BassChannelSetAttribute(h, 99, 1.0f));
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_ILLPARAM);

    ASSERT_TRUE(BassChannelSetAttribute(h, BASS_ATTRIB_VOL, 1.0f));
    ASSERT_TRUE(BassChannelPlay(h, false));
    ASSERT_TRUE(BassChannelSlideAttribute(h, BASS_ATTRIB_VOL, 0.0f, 600));
    // Halfway through the 600 ms the volume should be near 0.5. The bounds 0.8 and 0.2 match 120
    // ms and 480 ms, which leaves slack for the scheduler.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(BassChannelGetAttribute(h, BASS_ATTRIB_VOL, value));
    EXPECT_GT(value, 0.2f);
    EXPECT_LT(value, 0.8f);
    ASSERT_TRUE(
        qvtest::spinUntil([&] { return BassChannelGetAttribute(h, BASS_ATTRIB_VOL, value) && value == 0.0f; }, 2s));
    // A paused slide waits with its channel.
    ASSERT_TRUE(BassChannelSlideAttribute(h, BASS_ATTRIB_VOL, 1.0f, 200));
    ASSERT_TRUE(BassChannelPause(h));
    // The wait is longer than the 200 ms slide, so a slide that ran on during the pause would have
    // reached 1.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(BassChannelGetAttribute(h, BASS_ATTRIB_VOL, value));
    EXPECT_EQ(value, 0.0f);
    EXPECT_TRUE(BassStreamFree(h));
}

TEST(BassPlayback, FreeingTheDeviceFreesItsStreams)
{
    HSTREAM h;
    {
        ScopedOutput out(0);
        h = BassStreamCreateFile(qvtest::fixture(QStringLiteral("play_loud.flac")), 0);
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(BassChannelPlay(h, false));
    }
    // The handle outlives its device here. The state of a stale handle is stopped, and the error
    // code tells it from a stream that merely ended.
    EXPECT_EQ(BassChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BassGetDevice(), -1);
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_INIT);
}

namespace {

constexpr int CompareFrames = 4096;

// Frames of the first channel from a position, decoded either way.
std::vector<float> firstChannel(BassStream &s, int frames)
{
    const int chans = s.info().chans;
    std::vector<float> all(size_t(frames) * chans);
    // The length is in bytes, 4 per float, and shares one argument with the format flag. For 4096
    // stereo frames that is 8192 floats or 32768 bytes. The read moves the stream on, so each call
    // needs a fresh position.
    const int64_t got = s.getData(all.data(), BASS_DATA_FLOAT | uint32_t(all.size() * 4));
    EXPECT_EQ(got, int64_t(all.size() * 4));
    std::vector<float> left(static_cast<size_t>(frames));
    // Samples are interleaved, so frame i starts at i * chans.
    for (int i = 0; i < frames; ++i)
        left[size_t(i)] = all[size_t(i) * chans];
    return left;
}

// The shift (in frames, within ±range) at which the seek's samples best match the reference
// decoded from `range` frames earlier, and the mean difference there.
std::pair<int, double> bestLag(const std::vector<float> &seeked, const std::vector<float> &reference, int range)
{
    // The start value is above any real mean, so the first lag always replaces it. On a tie the
    // lowest lag stays.
    std::pair<int, double> best{0, 1e9};
    for (int lag = -range; lag <= range; ++lag) {
        double diff = 0;
        // The reference starts range frames early, so index i + range is the same moment and lag
        // shifts it. The highest index is CompareFrames + 2 * range - 1, which sets the length the
        // reference must have.
        for (int i = 0; i < CompareFrames; ++i)
            diff += std::fabs(seeked[size_t(i)] - reference[size_t(i + range + lag)]);
        if (diff / CompareFrames < best.second)
            best = {lag, diff / CompareFrames};
    }
    return best;
}

} // namespace

// Seeking by the container lands on the same samples as decoding there from the top, forward
// and back; codecs whose timestamps are coarser land within a few milliseconds.
TEST(BassStreamSeek, LandsOnTheFrameTheTimestampsPlace)
{
    struct Case {
        const char *file;
        int tolerance; // frames
    };
    constexpr int Coarse = 2048; // about 46 ms
    const Case cases[] = {{"flac_16.flac", 0}, {"mp3_128.mp3", 0}, {"mp3_v0.mp3", 0},   {"vorbis.ogg", 0},
                          {"opus.opus", 0},    {"wavpack.wv", 0},  {"wav_16.wav", 0},   {"alac.m4a", 0},
                          {"tta.tta", 0},      {"aiff.aiff", 0},   {"aac.m4a", Coarse}, {"wma.wma", Coarse},
                          {"dts.dts", Coarse}};
    // The search must reach further than the largest tolerance, or a seek that lands too far off
    // could not be measured as such.
    constexpr int Range = 4096;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        auto seeking = BassStream::createFile(qvtest::fixture(QString::fromUtf8(c.file)));
        auto decoding = BassStream::createFile(qvtest::fixture(QString::fromUtf8(c.file)));
        ASSERT_TRUE(seeking && decoding);
        const int64_t frameBytes = seeking->info().chans * 4;
        // The order matters: 27.77 is a forward seek from 20.3, and 4.1 then goes back.
        for (double at : {20.3, 27.77, 4.1}) {
            SCOPED_TRACE(at);
            if (at == 4.1 && c.tolerance > 0)
                continue; // coarse timestamps are checked on forward seeks only
            const int64_t bytes = seeking->secondsToBytes(at);
            ASSERT_TRUE(seeking->seek(bytes)) << BassErrorGetCode();
            // The position reports the requested place, also for the coarse codecs whose samples
            // may be slightly off.
            EXPECT_EQ(seeking->position(), bytes);
            ASSERT_TRUE(decoding->setPosition(bytes - Range * frameBytes));
            // The two reads may run in either order, which is harmless because they use separate
            // streams.
            const auto [lag, diff] = bestLag(firstChannel(*seeking, CompareFrames),
                                             firstChannel(*decoding, CompareFrames + 2 * Range), Range);
            EXPECT_LE(std::abs(lag), c.tolerance);
            EXPECT_LT(diff, c.tolerance == 0 ? 1e-5 : 1e-3);
        }
    }
}

TEST(BassStreamSeek, PastTheEndFailsWithCode7)
{
    auto s = BassStream::createFile(qvtest::fixture(QStringLiteral("flac_16.flac")));
    ASSERT_TRUE(s);
    // The fixture must be shorter than 45 s for this to lie past its end.
    EXPECT_FALSE(s->seek(s->secondsToBytes(45)));
    EXPECT_EQ(BassErrorGetCode(), BASS_ERROR_POSITION);
    // Usable afterwards.
    ASSERT_TRUE(s->seek(s->secondsToBytes(1)));
    std::vector<float> buffer(1024);
    EXPECT_GT(s->getData(buffer.data(), BASS_DATA_FLOAT | uint32_t(buffer.size() * 4)), 0);
}
