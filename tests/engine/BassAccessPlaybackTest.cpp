// The audio engine object on real files: devices and their fallbacks, playing, fading,
// cross-fading, gains, positions and the end-of-song tests. Output goes to SDL's dummy driver,
// which plays in real time.
#include "core/ResStrings.h"
#include "platform/base/uExceptions.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "engine/BassAccess.h"
#include "tests/core/DbTestSupport.h"
#include "tests/platform/ScopedDevices.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <cmath>
#include <thread>

using namespace std::chrono_literals;
using qvtest::ScopedDevices;

namespace {

// The engine gives positions and lengths as fractions of a day. Multiplying by 86400 turns them
// into seconds, and dividing a number of seconds by it gives a start or seek position.
constexpr double SecondsPerDay = 86400.0;

QString fixture(const char *name)
{
    return qvtest::fixture(QString::fromLatin1(name));
}

// The default -99 is neither the no-sound device 0 nor the -1 for "no default device", so a
// missing entry cannot pass for a stored choice.
int storedDevice()
{
    return TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("AudioDeviceID1"), -99);
}

// Stands in for the choice of an earlier run, so it has to be called before the engine is
// constructed. Number and name are written together because the engine also looks for the device
// by its name.
void storeDevice(int device, const char *name)
{
    TRegistryEx::WriteInteger(QStringLiteral("Settings"), QStringLiteral("AudioDeviceID1"), device);
    TRegistryEx::WriteString(QStringLiteral("Settings"), QStringLiteral("AudioDeviceName1"), QString::fromUtf8(name));
}

// Gives each test a new engine on a database of its own, so gains, volumes and options set in one
// test do not reach the next.
class EngineTest : public ::testing::Test {
protected:
    double seconds(int64_t bytes)
    {
        return qvbass::BassChannelBytes2Seconds(engine->GetCurrentStream(idPrimary), bytes);
    }
    double posSeconds() { return engine->GetSongPosDT(idPrimary) * SecondsPerDay; }
    double lenSeconds() { return engine->GetSongLenDT(idPrimary) * SecondsPerDay; }
    // Takes a stream handle rather than a slot, so a test can go on watching a stream that its
    // slot has already let go, as during a cross-fade.
    float volumeOf(qvbass::HSTREAM stream)
    {
        float value = -1;
        qvbass::BassChannelGetAttribute(stream, qvbass::BASS_ATTRIB_VOL, value);
        return value;
    }

    // Must stay declared before the engine: members are built in this order and destroyed in
    // reverse, so the database is there for the engine's whole life.
    qvtest::ScopedDatabase db;
    std::unique_ptr<TBassAccess> engine = std::make_unique<TBassAccess>();
};

} // namespace

TEST(TBassAccessDevices, StoredDeviceOpensAndGoneDevicesFallBack)
{
    qvtest::ScopedDatabase db;
    // Ids follow the list order and start at 1, so the speakers are 1, the headphones 2 and HDMI
    // 3. Id 0 is left for the no-sound device.
    ScopedDevices stand(
        {ScopedDevices::device("Speakers", true), ScopedDevices::device("Headphones"), ScopedDevices::device("HDMI")});
    EXPECT_EQ(TBassAccess::GetDefaultDeviceId(), 1);
    const auto active = TBassAccess::GetActiveDevices();
    ASSERT_EQ(active.size(), 3u);
    // The list index starts at 0 and the ids at 1, so index 1 holds the device with id 2.
    EXPECT_EQ(active[1], std::make_pair(2, QStringLiteral("Headphones")));

    storeDevice(2, "Headphones");
    {
        // The block ends this engine before the device list changes, so each stage tests a fresh
        // start.
        TBassAccess engine;
        EXPECT_EQ(engine.DeviceID1(), 2);
        EXPECT_EQ(storedDevice(), 2);
        EXPECT_EQ(engine.DeviceCount(), 3);
        // The settings dialog's choice opens at once and is stored once open.
        engine.setDeviceID1(3);
        EXPECT_EQ(engine.DeviceID1(), 3);
        EXPECT_EQ(storedDevice(), 3);
    }
    // The headphones are unplugged: the default device takes over.
    stand.devices().erase(stand.devices().begin() + 1);
    // The engine above stored 3, so the headphones are stored anew. With them gone, id 2 belongs
    // to HDMI. A match by number alone would open HDMI, but the name is missing from the list and
    // the default device 1 is expected.
    storeDevice(2, "Headphones");
    {
        TBassAccess engine;
        EXPECT_EQ(engine.DeviceID1(), 1);
        // The fallback is written back too, so the stored number names the device that is really
        // open.
        EXPECT_EQ(storedDevice(), 1);
        EXPECT_EQ(engine.ActiveDeviceCount(), 2);
    }
    // No device and no default at all: the program starts on the no-sound device.
    stand.devices().clear();
    storeDevice(2, "Headphones");
    {
        TBassAccess engine;
        EXPECT_EQ(engine.DeviceID1(), 0);
        EXPECT_EQ(storedDevice(), 0);
        EXPECT_EQ(TBassAccess::GetDefaultDeviceId(), -1);
        engine.PlayFile(fixture("play_loud.flac"), -100, idPrimary, 0);
        // The position has to advance by itself, since nothing but the playing clock moves it. The
        // 3 s limit leaves time for a slow start.
        EXPECT_TRUE(qvtest::spinUntil([&] { return engine.GetSongPosDT(idPrimary) * SecondsPerDay > 0.2; }, 3s))
            << "the no-sound device plays in real time";
    }
}

TEST(TBassAccessDevices, StoredDeviceIsFoundByNameWhenTheNumbersChange)
{
    qvtest::ScopedDatabase db;
    {
        ScopedDevices stand({ScopedDevices::device("Speakers", true), ScopedDevices::device("Headphones")});
        TBassAccess engine;
        // Has to store the name along with the number, because the second half of the test can
        // find the headphones again only by that name.
        engine.setDeviceID1(2);
    }
    // The next start lists the headphones first.
    ScopedDevices stand({ScopedDevices::device("Headphones"), ScopedDevices::device("Speakers", true)});
    TBassAccess engine;
    // Number 2 is now the speakers, which are also the default. Matching by number and falling
    // back to the default would both give 2, so only a match by name gives 1.
    EXPECT_EQ(engine.DeviceID1(), 1);
    EXPECT_EQ(storedDevice(), 1);
}

TEST(TBassAccessDevices, VersionTextAndStoredOptions)
{
    // Each byte is one part of the version: 0x02, 0x04, 0x11 and 0x00 read as 2, 4, 17 and 0.
    EXPECT_EQ(TBassAccess::FormatVersion(0x02041100), QStringLiteral("2.4.17.0"));
    EXPECT_TRUE(TBassAccess::GetBassVersion().startsWith(QStringLiteral("2.")));

    qvtest::ScopedDatabase db;
    TSettings settings;
    settings.UseCrossfading = false;
    settings.PlayNextSong = false;
    // The constructor reads its options through this global pointer, so it must be set before the
    // engine is created.
    Settings = &settings;
    {
        TBassAccess engine;
        EXPECT_FALSE(engine.useFading());
        EXPECT_FALSE(engine.continuousplaying());
        // The device that was opened is also written into the settings object.
        EXPECT_EQ(settings.AudioDeviceID, engine.DeviceID1());
    }
    // Cleared before the second engine is made: without a settings object both options count as
    // switched on. It also keeps the pointer from outliving the local object.
    Settings = nullptr;
    TBassAccess engine;
    EXPECT_TRUE(engine.useFading());
    EXPECT_TRUE(engine.continuousplaying());
}

TEST_F(EngineTest, NonAudioFileRaisesReplayFailedWithItsCode)
{
    qvtest::ScratchDir dir;
    QFile text(dir.file(QStringLiteral("notes.mp3")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The name promises an MP3 but the bytes are no audio, so the failure has to come from the
    // content.
    text.write(QByteArray(5000, 'x'));
    text.close();
    // The message names the file without its folder, followed by the error code.
    const QString expected = FormatText(TResourceManager::LoadString(QStringLiteral("MSG_REPLAY_FAILED")),
                                        {QStringLiteral("notes.mp3"), qvbass::BASS_ERROR_FILEFORM});
    // The failed start has to get rid of the previous stream in both modes, and each mode stops it
    // in its own way.
    for (bool fading : {true, false}) {
        SCOPED_TRACE(fading);
        engine->setUseFading(fading);
        engine->PlayFile(fixture("play_loud.flac"), -100, idPrimary, 0);
        // The handle is fetched before the failing call, since afterwards the slot reports 0 and
        // the old stream could no longer be watched.
        const qvbass::HSTREAM previous = engine->GetCurrentStream(idPrimary);
        try {
            engine->PlayFile(text.fileName(), -100, idPrimary, 0);
            ADD_FAILURE() << "no exception";
        } catch (const EQvError &e) {
            EXPECT_EQ(e.message().toStdString(), expected.toStdString());
        }
        // The slot is left empty, in the same state that a song played to its end reaches, not in
        // the stopped state.
        EXPECT_EQ(engine->GetCurrentStream(idPrimary), 0u);
        EXPECT_EQ(engine->GetEngineState(idPrimary), ENGINE_SONG_END);
        // The previous stream does not play on out of reach: faded and stopped, or stopped at once.
        EXPECT_TRUE(qvtest::spinUntil(
            [&] { return qvbass::BassChannelIsActive(previous) == qvbass::BASS_ACTIVE_STOPPED; }, 4s));
        engine->Stop(idPrimary, true);
    }
}

TEST_F(EngineTest, TrackGainRules)
{
    // 50 is still accepted, while 50.5 and -70.5 below are not. A rejected value is replaced by
    // -100, which stands for "no gain known", and is not clamped to the nearest limit.
    engine->setTrackGain(idPrimary, 50);
    EXPECT_EQ(engine->getTrackGain(idPrimary), 50);
    for (double outside : {50.5, -70.5}) {
        engine->setTrackGain(idPrimary, outside);
        EXPECT_EQ(engine->getTrackGain(idPrimary), -100);
    }
    // The loop left the track gain at -100, so the pre-amplification for songs without a gain
    // applies: -6 dB is a factor of about 0.501.
    engine->setPreAmpNonReplayGain(-6);
    EXPECT_NEAR(engine->getAppliedTrackGain(idPrimary), std::pow(10, -6 / 20.0), 1e-9);
    // With a known gain the other pre-amplification counts: -3 + 1 = -2 dB, a factor of about
    // 0.794. The -6 dB set before plays no part any more.
    engine->setTrackGain(idPrimary, -3);
    engine->setPreAmpReplayGain(1);
    EXPECT_NEAR(engine->getAppliedTrackGain(idPrimary), std::pow(10, -2 / 20.0), 1e-9);
    // With replay gain switched off neither the track gain nor a pre-amplification counts. The
    // manual gain alone remains: 4 dB, about 1.585.
    engine->setApplyReplayGain(false);
    engine->SetmanualGain(idPrimary, 4);
    EXPECT_NEAR(engine->getAppliedTrackGain(idPrimary), std::pow(10, 4 / 20.0), 1e-9);
    engine->Setpanning(idPrimary, 1.5f);
    EXPECT_EQ(engine->Getpanning(idPrimary), 1.0f);
}

TEST_F(EngineTest, TwelveDecibelsAtFullVolumeClampTo2)
{
    // Without fading the volume has its final value at once. A fade-in would make the exact
    // comparisons below depend on timing.
    engine->setUseFading(false);
    engine->PlayFile(fixture("play_loud.flac"), -100, idPrimary, 0);
    const qvbass::HSTREAM stream = engine->GetCurrentStream(idPrimary);
    EXPECT_FLOAT_EQ(volumeOf(stream), 0.8f); // the primary slot's channel volume
    // 12 dB is a factor of about 3.98, which is limited to 2 before the slot's 0.8 is applied,
    // giving 1.6.
    engine->SetmanualGain(idPrimary, 12);
    EXPECT_EQ(engine->GetMainVolume(idPrimary), 100);
    EXPECT_FLOAT_EQ(volumeOf(stream), 2.0f * 0.8f);
    engine->SetMainVolume(25, idPrimary);
    // The limit applies to the product of main volume and gain: 0.25 × 3.98 is about 0.995, below
    // 2, so nothing is cut and the result is about 0.796. Limiting the gain first would give only
    // 0.4.
    EXPECT_NEAR(volumeOf(stream), 0.25 * std::pow(10, 12 / 20.0) * 0.8, 1e-5);
    engine->setCrossFader(0.5f);
    EXPECT_NEAR(volumeOf(stream), 0.25 * std::pow(10, 12 / 20.0) * 0.8 * 0.5, 1e-5);
}

TEST_F(EngineTest, PositionsSeekingAndStartPositions)
{
    engine->PlayFile(fixture("play_loud.flac"), -100, idPrimary, -0.25);
    EXPECT_NEAR(lenSeconds(), 20.0, 0.01);
    // The tolerance of 0.3 s covers the song playing on between the call and the reading.
    EXPECT_NEAR(posSeconds(), 5.0, 0.3) << "a start of -0.25 skips the first quarter";

    engine->SetSongPosDT(19.6 / SecondsPerDay, idPrimary);
    EXPECT_NEAR(posSeconds(), 19.0, 0.3) << "a point in the last second goes one second before the end";
    engine->SetSongPosDT(8.0 / SecondsPerDay, idPrimary);
    EXPECT_NEAR(posSeconds(), 8.0, 0.3);
    // SetSongPos takes the engine's own position unit, so the day fraction is converted for the
    // same slot first.
    engine->SetSongPos(engine->DTToSongPos(2.0 / SecondsPerDay, idPrimary), idPrimary);
    EXPECT_NEAR(posSeconds(), 2.0, 0.3);

    // A positive start is a point in time as a day fraction, here 12.5 s, whereas a negative one
    // is a share of the length.
    engine->PlayFile(fixture("play_quiet_end.flac"), -100, idPrimary, 12.5 / SecondsPerDay);
    EXPECT_NEAR(posSeconds(), 12.5, 0.3);
    EXPECT_EQ(engine->Samplerate(), 44100);
}

TEST_F(EngineTest, PlayingTheActiveFileResumesIt)
{
    qvtest::ScratchDir dir;
    // The two copies have the same content and differ only in the case of their names, which needs
    // a file system that tells case apart.
    const QString lower = dir.copyIn(fixture("play_loud.flac"), QStringLiteral("song.flac"));
    const QString upper = dir.copyIn(fixture("play_loud.flac"), QStringLiteral("SONG.flac"));
    engine->PlayFile(lower, -100, idPrimary, 6.0 / SecondsPerDay);
    const qvbass::HSTREAM first = engine->GetCurrentStream(idPrimary);
    engine->Pause(idPrimary);
    EXPECT_EQ(engine->GetEngineState(idPrimary), ENGINE_PAUSE);
    // The start position 0 is not applied to a resumed song: it keeps its stream and goes on from
    // about 6 s.
    engine->PlayFile(lower, -100, idPrimary, 0);
    EXPECT_EQ(engine->GetCurrentStream(idPrimary), first);
    EXPECT_EQ(engine->GetEngineState(idPrimary), ENGINE_PLAY);
    EXPECT_GE(posSeconds(), 5.9);
    // Another name, even one differing only in case, is another file.
    engine->PlayFile(upper, -100, idPrimary, 0);
    EXPECT_NE(engine->GetCurrentStream(idPrimary), first);
    EXPECT_EQ(engine->getFileName(idPrimary), upper);
    EXPECT_LT(posSeconds(), 1.0);
}

TEST_F(EngineTest, ChangingSongsCrossFadesAndStopFadesOut)
{
    engine->PlayFile(fixture("play_440.mp3"), -100, idPrimary, 0);
    const qvbass::HSTREAM first = engine->GetCurrentStream(idPrimary);
    // The first song has to be near its full 0.8 before the change. Otherwise a volume below 0.5
    // could still belong to its fade-in.
    ASSERT_TRUE(qvtest::spinUntil([&] { return volumeOf(first) > 0.79f; }, 2s)) << "faded in within 0.5 s";
    // The clock starts before the call, so the measured time includes the whole fade. The check
    // for 2400 ms leaves 100 ms of play.
    const auto started = std::chrono::steady_clock::now();
    engine->PlayFile(fixture("play_1500.mp3"), -100, idPrimary, 0);
    const qvbass::HSTREAM second = engine->GetCurrentStream(idPrimary);
    ASSERT_NE(second, first);
    ASSERT_TRUE(qvtest::spinUntil([&] { return volumeOf(first) < 0.5f; }, 3s));
    EXPECT_EQ(qvbass::BassChannelIsActive(first), qvbass::BASS_ACTIVE_PLAYING) << "both play during the fade";
    EXPECT_GT(volumeOf(second), 0.2f);
    ASSERT_TRUE(
        qvtest::spinUntil([&] { return qvbass::BassChannelIsActive(first) == qvbass::BASS_ACTIVE_STOPPED; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2400ms) << "a 2.5 s cross-fade";
    // The comparison is exact on purpose: the fade has to end on the target volume itself, not
    // just near it.
    EXPECT_TRUE(qvtest::spinUntil([&] { return volumeOf(second) == 0.8f; }, 1s));

    // Stopping empties the slot at once while the stream still sounds, so the fade-out can be
    // followed only through the handle saved earlier.
    engine->Stop(idPrimary, false);
    EXPECT_EQ(engine->GetEngineState(idPrimary), ENGINE_STOP);
    EXPECT_EQ(engine->GetCurrentStream(idPrimary), 0u);
    EXPECT_TRUE(engine->getFileName(idPrimary).isEmpty());
    EXPECT_EQ(qvbass::BassChannelIsActive(second), qvbass::BASS_ACTIVE_PLAYING) << "fading out";
    EXPECT_TRUE(
        qvtest::spinUntil([&] { return qvbass::BassChannelIsActive(second) == qvbass::BASS_ACTIVE_STOPPED; }, 2s));
}

TEST_F(EngineTest, SecondarySlotStopsAtOnceEvenWithFading)
{
    engine->PlayFile(fixture("play_loud.flac"), -100, idSecondary, 0);
    const qvbass::HSTREAM stream = engine->GetCurrentStream(idSecondary);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(engine->GetEngineState(idSecondary), ENGINE_PLAY);
    engine->Stop(idSecondary, false);
    EXPECT_EQ(qvbass::BassChannelIsActive(stream), qvbass::BASS_ACTIVE_STOPPED);
    // Asks for the error of the BassChannelIsActive call just above, so no other BASS call may
    // come between. An invalid handle shows that the stream was freed, not merely stopped.
    EXPECT_EQ(qvbass::BassErrorGetCode(), qvbass::BASS_ERROR_HANDLE);
}

TEST_F(EngineTest, LoudSongEndsForContinuousPlayWithFewerThan3Point5SecondsLeft)
{
    // Starts with 4.5 s left of 20, so the song should count as ended after a little more than one
    // second.
    engine->PlayFile(fixture("play_loud.flac"), -100, idPrimary, 15.5 / SecondsPerDay);
    double remainingAtEnd = -1;
    ASSERT_TRUE(qvtest::spinUntil(
        [&] {
            // Read before the state, so the kept value belongs to the moment just before the
            // engine reported the end.
            const double remaining = lenSeconds() - posSeconds();
            if (engine->GetEngineState(idPrimary) != ENGINE_SONG_END)
                return false;
            remainingAtEnd = remaining;
            return true;
        },
        5s));
    EXPECT_LT(remainingAtEnd, 3.5);
    EXPECT_GT(remainingAtEnd, 3.0);
    EXPECT_EQ(engine->GetEngineState(idPrimary), ENGINE_SONG_END) << "it stays ended";
}

TEST_F(EngineTest, QuietStretchInTheLast15SecondsEndsTheSong)
{
    // Leaves one second of loud audio before the quiet stretch, so the engine has to notice the
    // change while playing.
    engine->PlayFile(fixture("play_quiet_end.flac"), -100, idPrimary, 20.0 / SecondsPerDay);
    double endedAt = -1;
    ASSERT_TRUE(qvtest::spinUntil(
        [&] {
            const double at = posSeconds();
            if (engine->GetEngineState(idPrimary) != ENGINE_SONG_END)
                return false;
            endedAt = at;
            return true;
        },
        5s));
    // The quiet stretch starts at 21 s and must last more than half a second.
    EXPECT_GT(endedAt, 21.4);
    // Half a second of quiet puts the earliest end at about 21.5 s. The upper bound leaves some
    // 0.8 s for noticing it.
    EXPECT_LT(endedAt, 22.3);

    // Without continuous play only the real end counts.
    engine->setContinuousplaying(false);
    // From 20.5 s the 1.5 s of watching reach about 22 s, past the point where the quiet stretch
    // would end the song in continuous play.
    engine->PlayFile(fixture("play_quiet_end.flac"), -100, idPrimary, 20.5 / SecondsPerDay);
    // Here running out of time is the success: the state must not leave ENGINE_PLAY during the
    // whole wait.
    ASSERT_FALSE(qvtest::spinUntil([&] { return engine->GetEngineState(idPrimary) != ENGINE_PLAY; }, 1500ms));
}
