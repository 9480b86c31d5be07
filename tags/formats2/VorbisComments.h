#pragma once
// The Vorbis comment list that native FLAC (the VORBIS_COMMENT block) and Ogg Vorbis, Opus and
// Theora (the comment header after its identification) share: a vendor text and NAME=value
// items, every length 32-bit little-endian. One parser and one builder serve both libraries;
// what differs (the Ogg identification, framing bit and padding, which items FLAC leaves out)
// stays with each library.

#include "platform/files/Stream.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

struct TVorbisCommentItem {
    // Upper-cased ASCII letters when read; empty when the item began with "=".
    QString Name;
    QByteArray Value;
};

struct TVorbisCommentList {
    QString Vendor;
    // The count the list declares, also counting items that were dropped or not reached.
    uint32_t DeclaredCount = 0;
    std::vector<TVorbisCommentItem> Items;
    // False when a length ran past the data (or was negative): Items holds those read before.
    bool Complete = false;
};

// Makes count bytes available at the stream's position (an Ogg packet fetches further pages);
// false when the data ends first.
using TEnsureBytes = std::function<bool(uint64_t count)>;

// What a read does with the items after the count.
enum class TVorbisItems {
    // Not read: the list ends after the count (complete, with no items).
    Skip,
    // Walked through by their lengths, as far as they reach, and not kept.
    Check,
    Keep,
};

// Reads vendor, count and items from the stream's position, which is left after the last item
// read. Items without "=" are dropped; zero-length items are skipped.
TVorbisCommentList ReadVorbisComments(TStream &stream, const TEnsureBytes &ensure,
                                      TVorbisItems items = TVorbisItems::Keep);
// The same over a whole body held in memory.
TVorbisCommentList ReadVorbisComments(const QByteArray &body);

// Vendor length and UTF-8 text, the item count and each item as length + NAME=value, names
// upper-cased (ASCII letters) when asked.
QByteArray BuildVorbisComments(const QString &vendor, const std::vector<TVorbisCommentItem> &items,
                               bool upperCaseNames);
// The same appended to out, with room reserved for bytesToFollow more bytes behind the list.
void AppendVorbisComments(QByteArray &out, const QString &vendor, const std::vector<TVorbisCommentItem> &items,
                          bool upperCaseNames, qsizetype bytesToFollow);

// A comment's name upper-cased (ASCII letters only) and its value's bytes; false when the
// item has no "=".
bool SplitCommentItem(QByteArray item, QString &name, QByteArray &value);
