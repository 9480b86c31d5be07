#pragma once
// The audio engine: the one object the main window creates to play files on four output slots
// with fades, cross-fades, replay gain and end-of-song detection over the playback layer
// (platform/bass/BassPlayback.h); and, as class functions, the texts of the audio layer's error
// codes and the tags and stream facts of a file, read without playing it.
//
// Every operation of the object runs on the UI thread (the player bar, its 50 ms position
// timer, the settings dialog and the delayed-stop timers); none waits for the audio thread.

#include "core/uFileInfo.h"
#include "platform/bass/BassPlayback.h"
#include "platform/bass/BassStream.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// The four playback slots; the main window plays on idPrimary.
enum TDeviceId : int { idPrimary = 0, idSecondary = 1, idPrimaryPrelisten = 2, idSecondaryPrelisten = 3 };

enum TEngineState : int { ENGINE_STOP = 0, ENGINE_PLAY = 1, ENGINE_PAUSE = 2, ENGINE_SONG_END = 3 };

struct TBassDeviceInfo {
    QByteArray name;   // UTF-8
    QByteArray driver; // UTF-8
    bool enabled = false;
    bool initialized = false;
    bool isDefault = false;
};

class TBassAccess {
public:
    static constexpr int SlotCount = 4;
    static constexpr double NoTrackGain = -100.0;

    // Opens the stored output device ("Settings:AudioDeviceID1", found again by the name stored
    // beside it, "AudioDeviceName1", when the system numbers its devices anew) for idPrimary, falling back to
    // the default device and then to the no-sound device; takes the fading and continuous-play
    // options from the options object when there is one. Raises only when not even the no-sound
    // device opens.
    explicit TBassAccess(quintptr ParentHandle = 0);
    // Frees every stream and closes every device the engine opened; pending delayed stops die.
    ~TBassAccess();
    TBassAccess(const TBassAccess &) = delete;
    TBassAccess &operator=(const TBassAccess &) = delete;

    // Plays the file on the slot; resumes it when it is already active there. trackGain in dB,
    // -100 or less for none. startpos: 0 from the top; > 0 a date-time position; < 0 skips that
    // fraction of the song. Raises the text of "MSG_REPLAY_FAILED" when the file cannot be opened.
    void PlayFile(const QString &filename, double trackGain, TDeviceId slot, double startpos);
    void Play(TDeviceId slot);
    void Pause(TDeviceId slot);
    void Stop(TDeviceId slot, bool immediately);
    TEngineState GetEngineState(TDeviceId slot);
    bool GetIsChannelStopped(TDeviceId slot) const;
    QString getFileName(TDeviceId slot) const { return FFileNames[slot]; }
    qvbass::HSTREAM GetCurrentStream(TDeviceId slot) const { return FStreams[slot]; }

    // Positions and lengths in bytes of the decoded stream, and as days (seconds / 86400).
    int64_t GetSongLen(TDeviceId slot) const;
    int64_t GetSongPos(TDeviceId slot) const;
    void SetSongPos(int64_t bytes, TDeviceId slot);
    double SongPosToDT(int64_t bytes, TDeviceId slot) const;
    double GetSongLenDT(TDeviceId slot) const;
    double GetSongPosDT(TDeviceId slot) const;
    int64_t DTToSongPos(double days, TDeviceId slot) const;
    // Seeks; a point within the last second goes to one second before the end.
    void SetSongPosDT(double days, TDeviceId slot);

    // Peak levels: low word left, high word right, 0..32768.
    uint32_t GetLevel(TDeviceId slot) const;
    // Sample rate of the last stream started.
    int Samplerate() const { return FInfo.freq; }

    double getTrackGain(TDeviceId slot) const { return FTrackGain[slot]; }
    // Stores -100 (none) for a value above 50 or below -70; the volume is not recomputed.
    void setTrackGain(TDeviceId slot, double gain);
    // The linear factor of the slot's gain rule.
    double getAppliedTrackGain(TDeviceId slot) const;
    float GetmanualGain(TDeviceId slot) const { return FManualGain[slot]; }
    void SetmanualGain(TDeviceId slot, float gain);
    float Getpanning(TDeviceId slot) const { return FPanning[slot]; }
    void Setpanning(TDeviceId slot, float value);
    float GetChannelVolume(TDeviceId slot) const { return FChannelVolume[slot]; }
    void setChannelvolume(TDeviceId slot, float value);
    float CrossFader() const { return FCrossFader; }
    void setCrossFader(float value);
    // Our own master gain of the slot's device, 0..100; the system's mixer is never touched.
    int GetMainVolume(TDeviceId slot) const;
    void SetMainVolume(int value, TDeviceId slot);

    bool applyReplayGain() const { return FapplyReplayGain; }
    void setApplyReplayGain(bool value);
    float preAmpReplayGain() const { return FpreAmpReplayGain; }
    void setPreAmpReplayGain(float value);
    float preAmpNonReplayGain() const { return FpreAmpNonReplayGain; }
    void setPreAmpNonReplayGain(float value);

    void SetAttribute(uint32_t attribute, float value, TDeviceId slot);
    // Plays a file once on the slot's device beside whatever plays there; it frees itself.
    void Inject(TDeviceId slot, const QString &filename, double replayGain);

    // The device of slot 0..3; writing opens it for that slot.
    int DeviceID1() const { return FDeviceIDs[0]; }
    void setDeviceID1(int device) { InitDevice(idPrimary, device); }
    int DeviceId2() const { return FDeviceIDs[1]; }
    void setDeviceId2(int device) { InitDevice(idSecondary, device); }
    int DeviceId3() const { return FDeviceIDs[2]; }
    void setDeviceId3(int device) { InitDevice(idPrimaryPrelisten, device); }
    int DeviceId4() const { return FDeviceIDs[3]; }
    void setDeviceId4(int device) { InitDevice(idSecondaryPrelisten, device); }

    bool useFading() const { return FuseFading; }
    void setUseFading(bool value) { FuseFading = value; }
    bool continuousplaying() const { return Fcontinuousplaying; }
    void setContinuousplaying(bool value) { Fcontinuousplaying = value; }
    bool useAudoSenseEnd() const { return FuseAudoSenseEnd; }
    void setUseAudoSenseEnd(bool value) { FuseAudoSenseEnd = value; }
    int FadingDurationMS() const { return FFadingDurationMS; }
    void setFadingDurationMS(int value) { FFadingDurationMS = value; }
    int FadingCropEndMS() const { return FFadingCropEndMS; }
    void setFadingCropEndMS(int value) { FFadingCropEndMS = value; }
    int FadingAutoSenseEndMS() const { return FFadingAutoSenseEndMS; }
    void setFadingAutoSenseEndMS(int value) { FFadingAutoSenseEndMS = value; }
    int FadingAudoSenseLevel() const { return FFadingAudoSenseLevel; }
    void setFadingAudoSenseLevel(int value) { FFadingAudoSenseLevel = value; }
    int QuickFadingDuration() const { return FQuickFadingDuration; }
    void setQuickFadingDuration(int value) { FQuickFadingDuration = value; }
    quintptr ParentHandle() const { return FHandle; }
    void setParentHandle(quintptr value) { FHandle = value; }
    // Beat detection does not run: these are only stored.
    int BPMRefreshTime() const { return FBPMRefreshTime; }
    void setBPMRefreshTime(int value) { FBPMRefreshTime = value; }
    int MaxBPM() const { return FMaxBPM; }
    void setMaxBPM(int value) { FMaxBPM = value; }
    int MinBPM() const { return FMinBPM; }
    void setMinBPM(int value) { FMinBPM = value; }
    bool CalcBPMOnPlayback() const { return FCalcBPMOnPlayback; }
    void setCalcBPMOnPlayback(bool value) { FCalcBPMOnPlayback = value; }
    std::function<void(float bpm, TDeviceId slot)> OnBPMDetected;

    // Devices from 1 upward that the playback layer knows / of those, the enabled ones.
    int DeviceCount() const;
    int ActiveDeviceCount() const;
    // (device number, name) of every enabled device from 1 upward.
    static std::vector<std::pair<int, QString>> GetActiveDevices();
    // The first device from 1 upward flagged default; -1 when none.
    static int GetDefaultDeviceId();
    // False when the device is unknown; the default device also becomes FDefaultDeviceID.
    bool GetDeviceInfo(int device, TBassDeviceInfo &info);
    void LogDevices();
    // The playback library's version, "a.b.c.d".
    static QString GetBassVersion();
    // A version number as four decimal numbers joined by ".", one per byte from the highest.
    static QString FormatVersion(uint32_t version);

    // The English text of an error code of the audio layer, followed by " (Code: n)".
    static QString BassErrorMessage(int code);

    // Tags and stream facts of a file: the audio layer's, then the tag front's tags, which
    // replace them whenever the front can open the file. Exceptions of either reach the caller.
    static IMusicFileInfo GetTagInfo(const QString &filename);
    // Tags and stream facts from the audio layer alone; info receives the stream's channel
    // information. A file the layer cannot open gives an empty record, no error.
    static IMusicFileInfo GetTagInfoOld(const QString &filename, qvbass::BassChannelInfo &info);

    // GetTagInfo in two halves, for a reader that opens the file's stream elsewhere anyway (the
    // import's analysis), so that the file is decoded from one open: the tag front's half, then
    // the stream's facts. CompleteTagInfo (GetFrontTagInfo's record, its front, the facts) gives
    // the record GetTagInfo gives.
    struct TFrontTagRead {
        bool durationKnown = false;
        // An MPEG file by the front: its header's facts apply when the front found an ID3v2
        // tag, or else when the stream is MPEG audio.
        bool mpegSource = false;
        bool mpegTagLoaded = false;
        bool mpegVBR = false;
        int mpegChannelMode = -1; // -1: not known
        QString mpegVendor;
    };
    // What an open stream tells of its file; a stream that did not open tells what an empty
    // record holds.
    struct TStreamFacts {
        int bitrate = 0;
        int sampleRate = 0;
        double duration = 0;
        int channelmode = 0;
        int bps = 0;
        bool mpegStream = false;
    };
    // The front's half; false (record untouched) when the front cannot open the file, whose tags
    // then come from the audio layer alone: use GetTagInfo.
    static bool GetFrontTagInfo(const QString &filename, TMusicFileInfo &record, TFrontTagRead &front);
    static TStreamFacts StreamFacts(const qvbass::BassStream *stream);
    static void CompleteTagInfo(TMusicFileInfo &record, const TFrontTagRead &front, const TStreamFacts &facts);
    // A gain text ("-6.54 dB", "+3,2 dB") in dB; -100 when it holds no number.
    static double ParseReplayGain(const QString &text);

    // The last error code of a stream the engine failed to describe (0 while none failed).
    static int LastInfoError();

private:
    template <class T>
    using PerSlot = std::array<T, SlotCount>;

    void InitDevice(TDeviceId slot, int device);
    bool initSlotDevice(TDeviceId slot, int device);
    void storeDevice(TDeviceId slot, int device);
    // The device now listed under the stored name, when the stored number names another one.
    int deviceByStoredName(int device, const QString &name);
    void SelectDevice(int device);
    void StartPlayback(TDeviceId slot, const QString &filename, double trackGain, double startpos);
    qvbass::HSTREAM createStream(const QString &filename, const char *attempt);
    [[noreturn]] void failOpen(TDeviceId slot, const QString &filename, const char *attempt, int code);
    void applyStartPosition(TDeviceId slot, double startpos, const QString &logPrefix);
    void ApplyVolume(TDeviceId slot, int slideMs);
    void RefreshVolume(TDeviceId slot);
    double gainRule(TDeviceId slot, double trackGain) const;
    float crossFaderFactor(TDeviceId slot) const;
    void ScheduleStop(qvbass::HSTREAM stream, int delayMs, TDeviceId slot);
    void UpdateEngineState(TDeviceId slot);
    void detectSongEnd(TDeviceId slot);

    PerSlot<TEngineState> FEngineStates{};
    PerSlot<qvbass::HSTREAM> FStreams{};
    PerSlot<QString> FFileNames;
    int FFadingDurationMS = 2500;
    bool FuseFading = true;
    int FFadingCropEndMS = 1000;
    int FFadingAutoSenseEndMS = 15000;
    bool FuseAudoSenseEnd = true;
    int FFadingAudoSenseLevel = 25;
    int FQuickFadingDuration = 500;
    double FLastPosDTBelowLevel = 0;
    double FLevelSum = 0;
    int FLevelCount = 0;
    PerSlot<double> FTrackGain{NoTrackGain, NoTrackGain, NoTrackGain, NoTrackGain};
    bool FapplyReplayGain = true;
    float FpreAmpReplayGain = 0;
    float FpreAmpNonReplayGain = 0;
    quintptr FHandle = 0;
    bool Fcontinuousplaying = true;
    PerSlot<float> FBPM{};
    int FBPMRefreshTime = 10;
    qvbass::BassChannelInfo FInfo;
    PerSlot<float> FChannelVolume{0.8f, 0.8f, 1.0f, 1.0f};
    bool FCalcBPMOnPlayback = false;
    PerSlot<int> FDeviceIDs{-2, -2, -2, -2};
    PerSlot<float> FManualGain{};
    int FDefaultDeviceID = 0;
    float FCrossFader = 1.0f;
    PerSlot<float> FTargetVolume{1.0f, 1.0f, 1.0f, 1.0f};
    PerSlot<float> FTargetGain{};
    PerSlot<float> FPanning{};
    TDeviceId FBPMdeviceid = idPrimary;
    int FMaxBPM = 180;
    int FMinBPM = 50;

    std::map<int, float> FMasterGain; // by device number; 1 when not set
    std::set<int> FOpenedDevices;     // devices this engine initialised, closed with it
    // The delayed stops' timers live on this object, so they die with the engine.
    std::unique_ptr<QObject> FTimerContext;
};
