#pragma once
// The silence report of one import run: a text file in the folder "Silence" of the
// application-data folder, named after the run's start time, made only when the first
// silence arrives. UTF-16 little-endian without a byte-order mark, lines ended by CR LF.

#include <QDateTime>
#include <QString>

class TSilenceReport {
public:
    static constexpr const char16_t *Header = u"Filename\tPosition(s)\tDuration(s)\r\n";

    // Creates the folder "Silence" when missing; the report file waits for the first text.
    explicit TSilenceReport(const QDateTime &runStart = QDateTime::currentDateTime());

    const QString &FileName() const { return FFileName; }

    // Appends the text unchanged, after the header when the file is new. Raises EQvError when
    // the file cannot be written.
    void Append(const QString &text) const;

private:
    QString FFileName;
};
