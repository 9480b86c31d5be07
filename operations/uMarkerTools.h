#pragma once
// File-name markers: short bracketed words such as "[FAKE 320]" at the start or end of a
// file's base name that record an analysis verdict. The tool only works on texts; renaming the
// file is the caller's work. The marker texts come from the message catalogue of the language
// current when the tool is made.

#include <QRegularExpression>
#include <QString>

#include <array>

enum TMarkerType { mtFake, mtReal, mtCorrupted };

class TMarkerTool {
public:
    TMarkerTool();

    // The name with every fake, real, corrupted and defective marker removed from both ends of
    // its base name (any letter case); folder and extension stay as they are.
    QString removeOldMarkers(const QString &fileName) const;
    // The name with one marker ("%s" of its text filled with value) added at the end or the
    // start of the base name. Existing markers stay: run removeOldMarkers first.
    QString AddSuffix(TMarkerType type, const QString &fileName, bool atEnd, const QString &value) const;

    // Patterns that match a marker text at the end / the start of a base name. Every character
    // of the text stands for itself, except that a blank matches one whitespace character and
    // "%s" zero to five digits.
    static QString MakeEndPattern(const QString &markerText);
    static QString MakeStartPattern(const QString &markerText);

    // Whether a file name has nothing before its extension (".mp3"): such a name would make a
    // hidden file, so callers do not rename to it.
    static bool HasEmptyBaseName(const QString &fileName);

private:
    void InitMasks();

    QRegularExpression MASK_FAKE, MASK_REAL, MASK_CORRUPT, MASK_DEFECTIVE;
    QRegularExpression MASK_FAKE2, MASK_REAL2, MASK_CORRUPT2, MASK_DEFECTIVE2;
};
