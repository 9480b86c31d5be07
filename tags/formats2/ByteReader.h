#pragma once
// A bounded cursor over bytes read from a file: every length taken from the data is checked
// against what is left before it is used, so a damaged length raises instead of allocating.

#include "platform/base/uExceptions.h"
#include "tags/formats1/ByteOrder.h"

#include <QByteArray>
#include <cstdint>

class ETagFormatError : public EQvError {
public:
    using EQvError::EQvError;
    QString className() const override { return QStringLiteral("ETagFormatError"); }
};

class TByteReader {
public:
    explicit TByteReader(const QByteArray &bytes, qsizetype start = 0) : bytes_(bytes), pos_(start) {}
    // The bytes must outlive the reader.
    TByteReader(QByteArray &&, qsizetype = 0) = delete;

    qsizetype Position() const { return pos_; }
    qsizetype Remaining() const { return bytes_.size() - pos_; }
    bool AtEnd() const { return pos_ >= bytes_.size(); }

    uint8_t U8();
    uint16_t U16LE();
    uint16_t U16BE();
    uint32_t U32LE();
    uint32_t U32BE();
    uint64_t U64LE();
    uint64_t U64BE();
    // count bytes; raises when fewer are left (a length from the file that does not fit).
    QByteArray Bytes(uint64_t count);
    void Skip(uint64_t count);

private:
    const uint8_t *take(uint64_t count);

    const QByteArray &bytes_;
    qsizetype pos_;
};
