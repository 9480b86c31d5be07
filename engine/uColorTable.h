#pragma once
// The process-wide spectrogram colour table: entry 0 is the colour of 0 dB, the last entry the
// colour of -120 dB. The loaders replace the whole table at once; a renderer takes a snapshot
// when it starts, so a table loaded meanwhile never changes an image half-way.

#include <QRgb>
#include <QString>
#include <memory>
#include <vector>

using TColorList = std::vector<QRgb>;

class TColorTable {
public:
    // A colour file must be at least this high; its first column is the table, top to bottom.
    static constexpr int MinColorFileHeight = 100;
    static constexpr int DefaultColorCount = 256;

    // The table in force now (empty until a loader ran).
    static std::shared_ptr<const TColorList> Snapshot();
    // Fills the table from column 0 of a bitmap, top row first. A file that cannot be read or
    // is too low raises and leaves the table as it was.
    static void LoadFromFile(const QString &fileName);
    // Fills the table with the built-in colours: yellow at 0 dB through red and purple to blue.
    static void LoadDefaults();
    static TColorList DefaultColors();
};

// The colour of a level: dB clamped to [-120, 0], entry Trunc(dB / -120 x (size - 1)).
// An empty table gives opaque black, the colour of an unheard bin.
QRgb DecibelToColor(const TColorList &colors, double dB);
// The same over the current table.
QRgb DecibelToColor(double dB);
