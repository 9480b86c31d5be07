#pragma once
// The "Xtra" atom of MP4 files: Windows Media attributes as named fields, each holding one or
// more typed values (text, integer, date-time, GUID, or kept as raw bytes).

#include "platform/files/Stream.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <vector>

constexpr uint16_t kXtraTypeText = 8;
constexpr uint16_t kXtraTypeInteger = 19;
constexpr uint16_t kXtraTypeDateTime = 21;
constexpr uint16_t kXtraTypeGUID = 72;

class TMP4Xtra;
class TMP4Tag;

class TMP4XtraProperty {
public:
    explicit TMP4XtraProperty(TMP4Xtra *parent) : Parent(parent) {}
    TMP4XtraProperty(const TMP4XtraProperty &) = delete;
    TMP4XtraProperty &operator=(const TMP4XtraProperty &) = delete;

    uint16_t PropType = 0;
    TMemoryStream Data;
    TMP4Xtra *Parent;
    bool AlreadyParsed = false;

    int Index() const;
    bool IsValid() const { return PropType != 0 && !Data.Bytes().isEmpty(); }
    QString GetAsText();
    // Value bytes of length 1, 2, 4 or 8, little-endian; other lengths give false.
    bool GetAsInteger(int64_t &value);
    bool GetAsDateTime(QDateTime &value);
    bool GetAsGUID(QUuid &value);

    // Type 8, UTF-16 little-endian without the ending zero (the writer adds it).
    void SetAsText(const QString &value);
    // Type 19, 8 bytes little-endian.
    void SetAsInteger(int64_t value);
    // Type 21: 100-nanosecond units since 1601-01-01 00:00 UTC, to whole milliseconds.
    void SetAsDateTime(const QDateTime &value);
    // Type 72, the GUID's in-memory order.
    void SetAsGUID(const QUuid &value);
    void Clear();
    void Assign(const TMP4XtraProperty &source);
    // A text whose value does not end in a zero character gets one when written.
    bool NeedsEndingZero() const;

private:
    void set(uint16_t type, const QByteArray &bytes);
};

class TMP4Xtra {
public:
    explicit TMP4Xtra(TMP4Tag *parent) : Parent(parent) {}
    TMP4Xtra(const TMP4Xtra &) = delete;
    TMP4Xtra &operator=(const TMP4Xtra &) = delete;

    QString Name;
    std::vector<std::unique_ptr<TMP4XtraProperty>> Properties;
    TMP4Tag *Parent;
    bool AlreadyParsed = false;

    TMP4XtraProperty *AddProperty();
    void Clear() { Properties.clear(); }
    void Assign(const TMP4Xtra &source);
    // Several properties: joined by ";" with multipleValues, else empty.
    QString GetAsText(bool multipleValues);
    bool GetAsInteger(int64_t &value);
    bool GetAsDateTime(QDateTime &value);
    QUuid GetAsGUID();
    // Replaces every property: one text per part split at ";" with multipleValues, else one.
    void SetAsText(const QString &value, bool multipleValues);
    // These write the first property, adding one when there is none.
    void SetAsInteger(int64_t value);
    void SetAsDateTime(const QDateTime &value);
    void SetAsGUID(const QUuid &value);
    // Value bytes of the (valid) properties, with the ending zeros the writer adds.
    uint32_t GetTotalSize(bool onlyValid) const;
    int GetTotalValidCount() const;
    void ReSetAlreadyParsedState();

private:
    TMP4XtraProperty &firstOrNew() { return Properties.empty() ? *AddProperty() : *Properties.front(); }
};

// The whole "Xtra" atom (header and records) of the fields that hold a valid property; empty
// when none does.
QByteArray BuildXtraAtom(const std::vector<std::unique_ptr<TMP4Xtra>> &xtras);

// Parses the content of an "Xtra" atom (after its header) into fields appended to xtras.
// Raises ETagFormatError when a length in it runs past the atom.
void ParseXtraAtom(const QByteArray &content, TMP4Tag *parent, std::vector<std::unique_ptr<TMP4Xtra>> &xtras);
