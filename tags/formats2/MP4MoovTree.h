#pragma once
// Atoms held in memory while an MP4 file's "moov" is rebuilt: a list of children parsed from
// bytes, with the track containers opened down to the sample tables, so that every chunk-offset
// table ("stco", "co64") can be checked and shifted, and "stco" widened to "co64", before any
// byte of the file is written. Every size is checked against the bytes it lives in.

#include "tags/formats2/MP4TagLibrary.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

struct TMP4Node {
    TAtomName Type{};
    // A leaf: its whole bytes as read, header included. A container: empty.
    QByteArray Raw;
    bool IsContainer = false;
    bool WideHeader = false; // a container read with a 16-byte header keeps it
    std::vector<TMP4Node> Children;
    QByteArray Tail; // bytes after a container's last child, too few for a header

    uint64_t Size() const;
    void AppendTo(QByteArray &out) const;
};

// The atoms in bytes [start, end): each child must fit, a size of 0 or below its header raises
// EMP4Corrupted. Bytes too few for a header at the end are returned in tail. With openTracks,
// "trak", "mdia", "minf" and "stbl" are opened into children. Every atom made counts against
// atomsLeft, shared by the calls of one save; past it EMP4WriteRefused is raised, so that a
// crafted "moov" of millions of tiny atoms cannot cost many times its size in memory.
std::vector<TMP4Node> ParseMP4Atoms(const QByteArray &bytes, qsizetype start, qsizetype end, bool openTracks,
                                    int &atomsLeft, QByteArray *tail = nullptr);

uint64_t MP4AtomsSize(const std::vector<TMP4Node> &atoms);
void AppendMP4Atoms(const std::vector<TMP4Node> &atoms, QByteArray &out);

// Atom header for an atom of the given whole size: 8 bytes, or 16 when wide or above 32 bits.
void AppendMP4AtomHeader(QByteArray &out, const char *type, uint64_t size, bool wide = false);
void AppendMP4AtomHeader(QByteArray &out, const TAtomName &type, uint64_t size, bool wide = false);

// Outcome of checking the chunk-offset tables for a shift.
enum class TMP4OffsetCheck {
    Ok,
    DamagedStco, // an "stco" whose entry count does not fit its size
    DamagedCo64, // likewise for "co64", or an entry that would leave the 64-bit range
};

// Checks every chunk-offset table of the tracks for a shift of delta bytes applied to the
// entries at or past from; an "stco" entry that would pass 2^32 - 1 turns its table into a
// "co64" (the atoms grow, so the caller computes delta again). Returns Ok when no table
// changed form and every table can take the shift.
TMP4OffsetCheck PrepareChunkOffsets(std::vector<TMP4Node> &moovChildren, int64_t from, int64_t delta, bool &widened);
// Adds delta to every entry at or past from; PrepareChunkOffsets has accepted the shift.
void ShiftChunkOffsets(std::vector<TMP4Node> &moovChildren, int64_t from, int64_t delta);
// Whether an entry of a chunk-offset table points into [from, to).
bool ChunkOffsetsWithin(std::vector<TMP4Node> &moovChildren, int64_t from, int64_t to);
