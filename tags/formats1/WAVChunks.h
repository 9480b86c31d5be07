#pragma once
// The broadcast chunks of a RIFF WAVE file: "bext" (fixed 602-byte part with typed fields and
// the coding history), "cart" (fixed 2048-byte part and the tag text) and "EVNT" (speech
// events, read only), with the fixed-field text encoding they share with the INFO items.

#include "platform/files/Stream.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

// A text in the ANSI code page when that keeps it whole; otherwise UTF-8, shortened by whole
// characters until it fits limit bytes (limit -1: no limit). The ANSI form is never shortened.
QByteArray EncodeFixedText(const QString &text, int limit);
// UTF-8; when that gives nothing (invalid UTF-8 or no bytes), the ANSI code page.
QString DecodeFixedText(const QByteArray &bytes);
// The field's bytes up to the first 0 byte (or all), decoded.
QString ReadFixedText(const char *field, int length);
// Copies at most length bytes, stopping after a copied 0 byte; the field is zeroed first by the caller.
void WriteFixedText(const QByteArray &bytes, char *field, int length);

struct TFixedField {
    int offset;
    int length;
};

class TBEXT {
public:
    static constexpr int kFixedSize = 602;
    static constexpr TFixedField kDescription{0, 256}, kOriginator{256, 32}, kOriginatorReference{288, 32},
        kOriginationDate{320, 10}, kOriginationTime{330, 8}, kUMID{348, 64}, kReserved{422, 180};
    static constexpr int kTimeReference = 338, kVersion = 346, kLoudnessValue = 412, kLoudnessRange = 414,
                         kMaxTruePeakLevel = 416, kMaxMomentaryLoudness = 418, kMaxShortTermLoudness = 420;

    QByteArray BEXTChunk = QByteArray(kFixedSize, '\0');
    QByteArray CodingHistoryBytes;
    bool Loaded = false;

    QString Text(TFixedField field) const;
    void SetText(TFixedField field, const QString &text);

    QString Description() const { return Text(kDescription); }
    void SetDescription(const QString &t) { SetText(kDescription, t); }
    QString Originator() const { return Text(kOriginator); }
    void SetOriginator(const QString &t) { SetText(kOriginator, t); }
    QString OriginatorReference() const { return Text(kOriginatorReference); }
    void SetOriginatorReference(const QString &t) { SetText(kOriginatorReference, t); }
    QString OriginationDate() const { return Text(kOriginationDate); }
    void SetOriginationDate(const QString &t) { SetText(kOriginationDate, t); }
    QString OriginationTime() const { return Text(kOriginationTime); }
    void SetOriginationTime(const QString &t) { SetText(kOriginationTime, t); }
    QString Reserved() const { return Text(kReserved); }
    void SetReserved(const QString &t) { SetText(kReserved, t); }
    uint64_t TimeReference() const;
    void SetTimeReference(uint64_t value);
    uint16_t Version() const { return word(kVersion); }
    void SetVersion(uint16_t v) { setWord(kVersion, v); }
    uint16_t LoudnessValue() const { return word(kLoudnessValue); }
    void SetLoudnessValue(uint16_t v) { setWord(kLoudnessValue, v); }
    uint16_t LoudnessRange() const { return word(kLoudnessRange); }
    void SetLoudnessRange(uint16_t v) { setWord(kLoudnessRange, v); }
    uint16_t MaxTruePeakLevel() const { return word(kMaxTruePeakLevel); }
    void SetMaxTruePeakLevel(uint16_t v) { setWord(kMaxTruePeakLevel, v); }
    uint16_t MaxMomentaryLoudness() const { return word(kMaxMomentaryLoudness); }
    void SetMaxMomentaryLoudness(uint16_t v) { setWord(kMaxMomentaryLoudness, v); }
    uint16_t MaxShortTermLoudness() const { return word(kMaxShortTermLoudness); }
    void SetMaxShortTermLoudness(uint16_t v) { setWord(kMaxShortTermLoudness, v); }
    // Two-digit upper-case hexadecimal bytes separated by blanks; empty for version 0.
    QString UMID() const;
    void SetUMID(const QString &text);
    QString CodingHistory() const;
    void SetCodingHistory(const QString &text);

    void Clear();
    bool Assign(const TBEXT &other);

private:
    uint16_t word(int offset) const;
    void setWord(int offset, uint16_t value);
};

struct TCART_TIMER {
    QString Usage;
    uint32_t Value = 0;
};

class TCART {
public:
    static constexpr int kFixedSize = 2048;
    static constexpr int kPostTimerCount = 8;
    static constexpr TFixedField kVersion{0, 4}, kTitle{4, 64}, kArtist{68, 64}, kCutID{132, 64}, kClientID{196, 64},
        kCategory{260, 64}, kClassification{324, 64}, kOutCue{388, 64}, kStartDate{452, 10}, kStartTime{462, 8},
        kEndDate{470, 10}, kEndTime{480, 8}, kProducerAppID{488, 64}, kProducerAppVersion{552, 64}, kUserDef{616, 64},
        kReserved{748, 276}, kURL{1024, 1024};
    static constexpr int kLevelReference = 680, kPostTimer = 684, kPostTimerSize = 64;

    // The fixed text fields under the common tag names the front gives them ("CART Title" ...).
    struct TNamedText {
        const char *name;
        TFixedField field;
    };
    static constexpr TNamedText kNamedTexts[] = {
        {"CART Version", kVersion},
        {"CART Title", kTitle},
        {"CART Artist", kArtist},
        {"CART CutID", kCutID},
        {"CART ClientID", kClientID},
        {"CART Category", kCategory},
        {"CART Classification", kClassification},
        {"CART OutCue", kOutCue},
        {"CART StartDate", kStartDate},
        {"CART StartTime", kStartTime},
        {"CART EndDate", kEndDate},
        {"CART EndTime", kEndTime},
        {"CART ProducerAppID", kProducerAppID},
        {"CART ProducerAppVersion", kProducerAppVersion},
        {"CART UserDef", kUserDef},
        {"CART URL", kURL},
        {"CART Reserved", kReserved},
    };

    QByteArray CARTChunk = QByteArray(kFixedSize, '\0');
    QByteArray TagTextBytes;
    bool Loaded = false;

    QString Text(TFixedField field) const;
    void SetText(TFixedField field, const QString &text);

    QString Version() const { return Text(kVersion); }
    void SetVersion(const QString &t) { SetText(kVersion, t); }
    QString Title() const { return Text(kTitle); }
    void SetTitle(const QString &t) { SetText(kTitle, t); }
    QString Artist() const { return Text(kArtist); }
    void SetArtist(const QString &t) { SetText(kArtist, t); }
    QString CutID() const { return Text(kCutID); }
    void SetCutID(const QString &t) { SetText(kCutID, t); }
    QString ClientID() const { return Text(kClientID); }
    void SetClientID(const QString &t) { SetText(kClientID, t); }
    QString Category() const { return Text(kCategory); }
    void SetCategory(const QString &t) { SetText(kCategory, t); }
    QString Classification() const { return Text(kClassification); }
    void SetClassification(const QString &t) { SetText(kClassification, t); }
    QString OutCue() const { return Text(kOutCue); }
    void SetOutCue(const QString &t) { SetText(kOutCue, t); }
    QString StartDate() const { return Text(kStartDate); }
    void SetStartDate(const QString &t) { SetText(kStartDate, t); }
    QString StartTime() const { return Text(kStartTime); }
    void SetStartTime(const QString &t) { SetText(kStartTime, t); }
    QString EndDate() const { return Text(kEndDate); }
    void SetEndDate(const QString &t) { SetText(kEndDate, t); }
    QString EndTime() const { return Text(kEndTime); }
    void SetEndTime(const QString &t) { SetText(kEndTime, t); }
    QString ProducerAppID() const { return Text(kProducerAppID); }
    void SetProducerAppID(const QString &t) { SetText(kProducerAppID, t); }
    QString ProducerAppVersion() const { return Text(kProducerAppVersion); }
    void SetProducerAppVersion(const QString &t) { SetText(kProducerAppVersion, t); }
    QString UserDef() const { return Text(kUserDef); }
    void SetUserDef(const QString &t) { SetText(kUserDef, t); }
    QString Reserved() const { return Text(kReserved); }
    void SetReserved(const QString &t) { SetText(kReserved, t); }
    QString URL() const { return Text(kURL); }
    void SetURL(const QString &t) { SetText(kURL, t); }
    uint32_t LevelReference() const;
    void SetLevelReference(uint32_t value);
    QByteArray PostTimer() const { return CARTChunk.mid(kPostTimer, kPostTimerSize); }
    void SetPostTimer(const QByteArray &bytes);
    bool GetPostTimer(int index, TCART_TIMER &timer) const;
    bool SetPostTimer(int index, const TCART_TIMER &timer);
    void ClearPostTimer(int index);
    QString TagText() const;
    void SetTagText(const QString &text);

    void Clear();
    bool Assign(const TCART &other);
};

struct TSPEVENT {
    uint16_t EventID = 0;
    uint16_t ParamType = 0;
    uint32_t StreamNumber = 0;
    uint64_t AudioStreamOffset = 0;
    uint32_t wParam = 0;
    uint32_t lParam = 0;
    QByteArray TOKENDATA;
    QByteArray BOOKMARK;
};

class TEVNT {
public:
    std::vector<TSPEVENT> SPEVENTS;
    bool Loaded = false;
    void Clear() { SPEVENTS.clear(); }
    // Reads the events from the stream's position up to end; every length is bounded by end.
    void Read(TStream &stream, int64_t end);
};
