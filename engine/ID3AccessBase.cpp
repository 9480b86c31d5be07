/*
 * Turns track, disc and year texts into numbers and back, for the tag record that concrete readers
 * derive from. Parsing never raises: text without a usable number yields a fallback value. Most
 * parsers are stateless, but the track parser also stores the album's track count in the record,
 * and the formatters obey the record's settings flags.
 */
#include "engine/ID3AccessBase.h"

namespace {

// Lies below MinValidTrackGain, so isValidGain refuses this "no gain" value.
constexpr double NoMP3Gain = -100.0;
constexpr float MinValidTrackGain = -95.0f;
constexpr float MaxValidTrackGain = 100.0f;
constexpr int YearDigits = 4;

// Index of the first character of text that is one of separators, or -1.
qsizetype firstOf(const QString &text, QStringView separators)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (separators.contains(text.at(i)))
            return i;
    }
    return -1;
}

bool toInteger(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

} // namespace

// Switching this off does not bring FIncludeTrackCount back; the caller must set it again.
void TID3AccessBase::setUserdefinedTrackCount(bool value)
{
    FUserdefinedTrackCount = value;
    if (value)
        FIncludeTrackCount = false;
}

int TID3AccessBase::ParseYear(const QString &text)
{
    int year = 0;
    // A full date works too: "2004-05-01" is cut to "2004".
    return toInteger(text.left(YearDigits), year) ? year : 0;
}

int TID3AccessBase::ParseTrackNumber(const QString &text)
{
    // Reset first, so a text without a total cannot keep the previous file's count.
    FAlbumTrackCount = 0;
    QString kept;
    for (const QChar c : text.trimmed()) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringView(u" -./:\\").contains(c))
            kept += c;
    }
    const qsizetype cut = firstOf(kept, u" /\\:-.");
    int number = 0;
    if (!toInteger(cut < 0 ? kept : kept.left(cut), number))
        return 0;
    // For "3/12" the cut is at 1, giving number 3 and total "12".
    const QString total = cut < 0 ? QString() : kept.mid(cut + 1);
    int count = 0;
    if (!total.isEmpty() && toInteger(total, count))
        FAlbumTrackCount = count;
    return number;
}

int TID3AccessBase::ParseNumber(const QString &text)
{
    const qsizetype cut = firstOf(text, u"/ \\");
    int number = 0;
    return toInteger(cut < 0 ? text : text.left(cut), number) ? number : 0;
}

int TID3AccessBase::ParseTotal(const QString &text, bool wholeTextAllowed)
{
    if (text.trimmed().isEmpty())
        return 1;
    const qsizetype cut = firstOf(text, u"/ \\");
    if (cut < 0 && !wholeTextAllowed)
        return 1;
    int total = 0;
    if (!toInteger(cut < 0 ? text : text.mid(cut + 1), total) || total <= 0)
        return 1;
    // Never below 1, and FormatDiscNumber leaves a total of 1 out.
    return total;
}

int TID3AccessBase::ParseInteger(const QString &text)
{
    int value = 0;
    return toInteger(text, value) ? value : 0;
}

QString TID3AccessBase::FormatDiscNumber(int number, int total) const
{
    if (FSupressZeroValues && number == 0)
        return {};
    QString text = QString::number(number);
    if (FIncludeDiscCount && total > 1)
        text += QLatin1Char('/') + QString::number(total);
    return text;
}

QString TID3AccessBase::FormatTrackNumber(int number, int total) const
{
    if (FSupressZeroValues && number == 0)
        return {};
    QString text = QString::number(number);
    // Both flags are tested because setIncludeTrackCount can switch its flag on again after a
    // user-defined count was chosen.
    if (!FUserdefinedTrackCount && FIncludeTrackCount && total > 0)
        text += QLatin1Char('/') + QString::number(total);
    return text;
}

bool TID3AccessBase::isValidGain(float trackGain, float /*albumGain*/)
{
    return trackGain >= MinValidTrackGain && trackGain <= MaxValidTrackGain;
}

double TID3AccessBase::getMP3Gain() const
{
    return NoMP3Gain;
}
