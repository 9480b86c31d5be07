/*
 * Draws an audio file's spectrogram: axes and labels, a column of coloured pixels for each FFT
 * frame, a curve of the presence counts per frequency bin and a line at the cut-off frequency.
 * TFileAnalyzer::saveSpectogram chooses the format and the source of the cut-off, and
 * TSpectrogram::Render opens the stream, fills the layout and runs the painter's steps. Their
 * order matters, as they share one layout and the analyzer's frames: CreateSpectrumBitmap sets the
 * margins and label positions the later steps read, and DrawFrames gathers the counts that
 * DrawPresence plots. A cancel is looked for between steps and before each frame.
 */
#include "engine/uSpectrogram.h"

#include "core/ResStrings.h"
#include "core/Tools.h"
#include "platform/base/uExceptions.h"
#include "core/uLogger.h"
#include "engine/BassAccess.h"
#include "engine/uColorTable.h"
#include "engine/uCutoffDetectors.h"
#include "engine/uFileAnalyzer.h"
#include "platform/files/FileReplace.h"
#include <QBuffer>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <exception>

using namespace qvbass;

namespace {

const QString LogSource = QStringLiteral("TFileAnalyzer");
const QString FontFamily = QStringLiteral("Arial");
// Serves both as the plot's background and as the key colour of the overlay: Render turns each
// overlay pixel of exactly this value transparent.
constexpr QRgb OpaqueBlack = 0xFF000000;
constexpr QRgb Transparent = 0;
constexpr QRgb White = 0xFFFFFFFF;
constexpr double MarkRadius = 5;
constexpr double LowestDecibel = -120;
constexpr double LegendStepDecibel = 10;
constexpr double HourSeconds = 3600;

void log(TLogLevel level, const QString &message)
{
    TLogger::writelogfile(LogSource, level, message);
}

QString number0(double v)
{
    return FormatText(QStringLiteral("%1.0n"), {v});
}

// A rendering on the UI thread keeps the window alive and lets a cancel request arrive.
void letUiEventsRun()
{
    // Does nothing without an application object or on a worker thread, where the UI thread's
    // events are not this thread's to run.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    // An exception from some unrelated event handler must not end the rendering. The events run
    // here may set the cancel flag, which is why callers test it right afterwards.
    try {
        QCoreApplication::processEvents();
    } catch (...) {
    }
}

int roundEven(double v)
{
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(v));
}

QString twoDigits(long long v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Painting with the layout's conventions: texts placed by their top-left corner, one font.
class TCanvas {
public:
    // The image must outlive the canvas. The metrics are taken from the font on this image, so
    // measured widths match the drawn ones.
    TCanvas(QImage &image, int pointSize, const char *failure) : FFont(FontFamily, pointSize), FMetrics(FFont, &image)
    {
        if (!FPainter.begin(&image))
            throw EQvError(QString::fromLatin1(failure));
        FPainter.setFont(FFont);
    }

    double width(const QString &text) const { return FMetrics.horizontalAdvance(text); }
    double height() const { return FMetrics.height(); }
    const QFontMetricsF &metrics() const { return FMetrics; }

    void text(double left, double top, const QString &text, QRgb colour)
    {
        FPainter.setPen(QColor::fromRgba(colour));
        // drawText expects the baseline, so the ascent is added to turn the top edge into one.
        FPainter.drawText(QPointF(left, top + FMetrics.ascent()), text);
    }
    void textCentredY(double left, double centreY, const QString &s, QRgb colour)
    {
        text(left, centreY - height() / 2, s, colour);
    }
    void line(double x1, double y1, double x2, double y2, QRgb colour)
    {
        FPainter.setPen(QColor::fromRgba(colour));
        FPainter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
    QPainter &painter() { return FPainter; }

private:
    QFont FFont;
    QFontMetricsF FMetrics;
    // Declared last and so destroyed first: painting ends before the font and metrics go.
    QPainter FPainter;
};

// The metrics of the images' font on an image, whose resolution the drawn images share.
QFontMetricsF imageFontMetrics(int pointSize)
{
    const QImage device(1, 1, QImage::Format_ARGB32);
    return QFontMetricsF(QFont(FontFamily, pointSize), &device);
}

// The one place where margins are computed, for the painter as well as for SpectrogramMargins, so
// a layout asked for in advance agrees with the drawn image.
void setMargins(TSpectrogramLayout &l, const QFontMetricsF &m, const TSpectrogramOptions &options)
{
    const double lh = m.height();
    l.MarginLeft = m.horizontalAdvance(QStringLiteral("100.000 ")) + 5;
    l.MarginRight = m.horizontalAdvance(QStringLiteral("99.999 ")) + 5;
    // At least 15 pixels even with a small font: a line height of 12 would give 14 and is raised
    // to 15, before the caller's extra margin.
    l.MarginTop = std::max(lh + 2, 15.0) + options.AddMarginTop;
    l.MarginBottom = lh + 5 + 2 + options.AddMarginBottom;
    const double legend = m.horizontalAdvance(QStringLiteral("-120")) + 8;
    // Both are distances from the right edge, and the colour bar fills the 10 pixels between them.
    // With a legend text width of 40 the bar runs from 50 to 40 pixels before the edge, and the
    // right margin grows by 50 to keep the plot clear of it.
    l.DBRight = legend;
    l.DBLeft = legend + 10;
    if (options.ShowLegende)
        l.MarginRight += legend + 10;
}

// One label of the dB scale: its text and where it is drawn.
struct TLegendLabel {
    QString Text;
    QRectF Rect;
};

// Used for drawing and for LegendLabelRects alike, so the reported rectangles are where the texts
// stand. The layout needs its size, margins and LogFrequency set before.
std::vector<TLegendLabel> LegendLabels(const TSpectrogramLayout &l, const QFontMetricsF &m)
{
    std::vector<TLegendLabel> labels;
    const double y0 = l.FrequencyToY(0);
    const double y1 = l.FrequencyToY(roundEven(l.LogFrequency));
    const auto add = [&](const QString &text, double left, double top) {
        labels.push_back({text, QRectF(left, top, m.horizontalAdvance(text), m.height())});
    };
    for (double d = LowestDecibel; d <= 0; d += LegendStepDecibel) {
        // The scale has 0 dB at the top (y1) and -120 at the bottom (y0). For -60 the quotient is
        // 0.5, so the label sits halfway down.
        const double y = y1 + std::trunc(d / LowestDecibel * (y0 - y1)) - 1;
        add(QString::number(int(d)), l.Width - l.DBRight + 2, y - m.height() / 2);
    }
    const QString unit = QStringLiteral("dB");
    add(unit, l.Width - l.MarginRight + 65 - m.horizontalAdvance(unit) / 2, y0 + 5);
    return labels;
}

QImage newImage(int width, int height, QRgb fill, const char *failure)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // QImage reports an invalid size or a failed allocation by a null image, not by an exception.
    if (image.isNull())
        throw EQvError(QString::fromLatin1(failure));
    // A new QImage has undefined pixels, so it is filled before anything is drawn on it.
    image.fill(fill);
    return image;
}

// Keeps references only: the analyzer, options, layout and colours must live as long as the
// painter. What it writes into the layout is therefore seen by Render and its caller.
class TSpectrogramPainter {
public:
    TSpectrogramPainter(TFileAnalyzer &analyzer, const TSpectrogramOptions &options, TSpectrogramLayout &layout,
                        const TColorList &colors)
        : FAnalyzer(analyzer), FOptions(options), FLayout(layout), FColors(colors)
    {
    }

    QImage CreateSpectrumBitmap(const TSpectrogramTitle &title);
    static QImage CreateOverlayBitmap(const TSpectrogramLayout &layout);
    void DrawFrames(QImage &image, BassStream &stream, std::int64_t start, std::int64_t stop);
    void DrawPresence(QImage &overlay);
    void DrawCutoff(QImage &image, int trigger);

private:
    void DrawTitle(TCanvas &c, double x0, double yt, const TSpectrogramTitle &title);
    void DrawFrequencyLabels(TCanvas &c, double x0);
    void DrawTimeLabels(TCanvas &c);
    void DrawLegend(TCanvas &c, double yt);

    TFileAnalyzer &FAnalyzer;
    const TSpectrogramOptions &FOptions;
    TSpectrogramLayout &FLayout;
    const TColorList &FColors;
};

QImage TSpectrogramPainter::CreateSpectrumBitmap(const TSpectrogramTitle &title)
{
    TSpectrogramLayout &l = FLayout;
    QImage image = newImage(l.Width, l.Height, FOptions.clWindow, "Cannot start scene");
    TCanvas c(image, FAnalyzer.FontSize(), "Cannot start scene");

    // Done before the first position is asked for below, so that all of them come from a finished
    // layout.
    setMargins(l, c.metrics(), FOptions);

    const double x0 = l.TimeToX(l.SecStart);
    const double x1 = l.TimeToX(l.SecStop);
    const double yb = l.FrequencyToY(0) + 1.1;
    const double yt = l.FrequencyToY(roundEven(l.LogFrequency));
    // This black also stands for silence: DrawFrames leaves the pixels of inaudible bins
    // untouched.
    c.painter().fillRect(QRectF(QPointF(x0, yt), QPointF(x1 + 1, yb)), QColor::fromRgba(OpaqueBlack));

    const QRgb ink = FOptions.clWindowText;
    c.line(x0 - 10, yb, x1 + 10, yb, ink);
    c.line(x1 + 10, yb, x1 + 6, yb - 4, ink);
    c.line(x1 + 10, yb, x1 + 6, yb + 4, ink);
    // The lower limit of 1 keeps the text inside the image when the top margin is small.
    c.text(x0 + 10, std::max(1.0, yt - c.height()), QStringLiteral("Hz"), ink);

    if (FOptions.ShowFilename)
        DrawTitle(c, x0, yt, title);
    DrawFrequencyLabels(c, x0);

    const double x = x0 - 1;
    c.line(x, l.FrequencyToY(0) + 11, x, yt - 10, ink);
    c.line(x, yt - 10, x - 4, yt - 6, ink);
    c.line(x, yt - 10, x + 4, yt - 6, ink);

    DrawTimeLabels(c);
    if (FOptions.ShowLegende)
        DrawLegend(c, yt);
    return image;
}

void TSpectrogramPainter::DrawTitle(TCanvas &c, double x0, double yt, const TSpectrogramTitle &title)
{
    QString name = title.Name;
    // Leaves the left margin free on both sides and 100 pixels more: a width of 1000 with x0 at 60
    // gives room for 780.
    const double room = FLayout.Width - 2 * x0 - 100;
    // "abcdefgh" becomes "abcd...", then "abc...", down to "..." alone. The loop runs only while
    // the name is longer than the three dots, so the count given to left() is never negative.
    const QString ellipsis = QStringLiteral("...");
    // Each pass drops one character of the name; a suffix wider than the room alone stops the
    // shortening once nothing of the name is left.
    while (c.width(name + title.Suffix) > room && name.size() > ellipsis.size())
        name = name.left(name.size() - 4) + ellipsis;
    const QString text = name + title.Suffix;
    c.text((FLayout.Width - c.width(text)) / 2, std::max(1.0, yt - c.height()), text, FOptions.clWindowText);
}

void TSpectrogramPainter::DrawFrequencyLabels(TCanvas &c, double x0)
{
    for (const int f : FrequencyLabelValues(FLayout.LogFrequency)) {
        const double y = FLayout.FrequencyToY(f);
        const QString text = number0(f);
        c.line(x0 - 1, y, x0 - 5, y, FOptions.clWindowText);
        // The text's width is subtracted so that all labels end 10 pixels left of the axis,
        // whatever their length.
        c.textCentredY(x0 - 10 - c.width(text), y, text, FOptions.clWindowText);
    }
}

void TSpectrogramPainter::DrawTimeLabels(TCanvas &c)
{
    const TSpectrogramLayout &l = FLayout;
    const double span = l.SecStop - l.SecStart;
    // Never below 1 for a span that is not negative, so the loop below always moves on.
    const int step = TimeLabelStep(span);
    const double yb0 = l.FrequencyToY(0) + 1;
    // A window from the song's start gets no label at zero but begins with the first step; a later
    // window is labelled from its own start, such as 30, 40, 50 for a step of 10.
    for (double t = l.SecStart == 0 ? step : l.SecStart; t < l.SecStop; t += step) {
        const QString label = TimeLabelText(t, FAnalyzer.SongLength());
        const double x = l.TimeToX(t);
        // Stops before a label would run into the right margin; the ones after it lie further
        // right still.
        if (x > l.Width - l.MarginRight - c.width(label) / 2 - 10)
            break;
        c.line(x, yb0 + 1, x, yb0 + 5, FOptions.clWindowText);
        c.text(x - c.width(label) / 2, yb0 + 5, label, FOptions.clWindowText);
    }
    c.text(l.TimeToX(l.SecStop) + 10, yb0 + 5, QStringLiteral("t"), FOptions.clWindowText);
    // Kept for DrawCutoff, which writes its frequency just right of this point.
    FLayout.PosXLabelFQPeak = l.TimeToX(l.SecStop);
}

void TSpectrogramPainter::DrawLegend(TCanvas &c, double yt)
{
    TSpectrogramLayout &l = FLayout;
    const double y0 = l.FrequencyToY(0);
    const double y1 = yt;
    // The number of rows with both ends included: from 20 to 420 there are 401.
    l.ColorCount = static_cast<int>(y0 - y1 + 1);
    // The top row takes the colour of 0 dB. With 401 rows the bottom one stands for 400 / 401 *
    // -120, about -119.7 dB.
    for (int y = static_cast<int>(y1); y <= static_cast<int>(y0); ++y)
        c.line(l.Width - l.DBLeft, y, l.Width - l.DBRight, y,
               DecibelToColor(FColors, (y - y1) / (y0 - y1 + 1) * LowestDecibel));
    for (const TLegendLabel &label : LegendLabels(l, c.metrics()))
        c.text(label.Rect.left(), label.Rect.top(), label.Text, FOptions.clWindowText);
}

QImage TSpectrogramPainter::CreateOverlayBitmap(const TSpectrogramLayout &layout)
{
    // Its black becomes transparent when it is saved or merged.
    return newImage(layout.Width, layout.Height, OpaqueBlack, "Cannot start scene (2)");
}

void TSpectrogramPainter::DrawFrames(QImage &image, BassStream &stream, std::int64_t start, std::int64_t stop)
{
    TAnalysisFrames &frames = FAnalyzer.Frames();
    const int bins = frames.NumberFFT;
    // The row of each bin is the same in every frame.
    std::vector<int> rowOfBin(static_cast<size_t>(bins));
    for (int k = 0; k < bins; ++k)
        rowOfBin[size_t(k)] = FLayout.FrequencyToY(frames.BinToFrequency(k));

    const bool fhg = FAnalyzer.AllowFHG();
    // Held by address, so a callback exchanged while UI events run is the one used in the next
    // pass.
    const auto *progress = &FAnalyzer.OnProgress();
    std::vector<float> frame(static_cast<size_t>(bins));
    std::int64_t position = start;
    while (position < stop) {
        if (*progress)
            (*progress)(position - start, stop - start);
        letUiEventsRun();
        // Tested right after the events, so a cancel among them stops the loop before another
        // frame is decoded.
        if (FAnalyzer.cancelled())
            break;
        // For an FFT request BASS returns the bytes of audio consumed, not the size of the
        // spectrum, so the result can advance the position.
        const std::int64_t got = stream.getData(frame.data(), FAnalyzer.datafft());
        if (got <= 0) {
            const int code = BassErrorGetCode();
            // The stream may end before the computed stop; that is a normal end, while any other
            // code is an error.
            if (code == BASS_ERROR_ENDED)
                break;
            throw EQvError(QStringLiteral("Could not get data from channel: ") + TBassAccess::BassErrorMessage(code));
        }
        // The stream is decoded as mono, so all counts and cut-offs go to channel 0.
        frames.CountPresence(frame, 0);
        frames.AddFrameCutoff(0, fhg ? GetFrameCutoffFHG(frame, bins, frames.SampleRate, 0, 1)
                                     : frames.GetFrameCutoff(frame, 0));
        // Each frame at its own time, so the columns match the time labels.
        const int x = FLayout.TimeToX(stream.bytesToSeconds(position));
        // Advanced before the bounds test, so that a frame falling outside the image still moves
        // the time on for the next one.
        position += got;
        if (x < 0 || x >= image.width())
            continue;
        // Runs from the highest bin down, so where several audible bins share a row the lowest one
        // is written last and its colour stays.
        for (int k = bins - 1; k >= 0; --k) {
            const float v = frame[size_t(k)];
            const int y = rowOfBin[size_t(k)];
            // The cast to QRgb relies on the 32-bit format that newImage gives the image.
            if (v >= AudibleLevel && y >= 0 && y < image.height())
                reinterpret_cast<QRgb *>(image.scanLine(y))[x] = DecibelToColor(FColors, ToDecibel(v));
        }
    }
}

void TSpectrogramPainter::DrawPresence(QImage &overlay)
{
    TAnalysisFrames &frames = FAnalyzer.Frames();
    const int bins = frames.NumberFFT;
    auto &counts = frames.Counter(0);
    // Smooths the counts in place, so the flag below records that the analyzer no longer holds the
    // raw ones.
    SmoothCounter(counts, bins);
    frames.IsSmoothed = true;
    // Only the first bins entries belong to the current FFT size, so the rest of the counter is
    // left out.
    const std::uint32_t peak = *std::max_element(counts.begin(), counts.begin() + bins);
    // A file without one audible bin has no curve to scale.
    if (peak == 0)
        return;

    const TSpectrogramLayout &l = FLayout;
    const double plotWidth = l.Width - l.MarginLeft - l.MarginRight;
    // The highest count reaches the right edge of the plot. With a plot width of 800 and a left
    // margin of 60, a bin with half the peak count lies at 460.
    const auto curveX = [&](int bin) {
        return double(roundEven(counts[size_t(bin)] / double(peak) * plotWidth + l.MarginLeft));
    };
    QPolygonF curve;
    // Starts at the right end of the bottom line, so the curve is joined to the axis by its first
    // stroke.
    curve << QPointF(l.Width - l.MarginRight, l.FrequencyToY(0));
    for (int k = 0; k < bins; ++k)
        curve << QPointF(curveX(k), l.FrequencyToY(frames.BinToFrequency(k)));

    TCanvas c(overlay, FAnalyzer.FontSize(), "Cannot start scene (2)");
    c.painter().setPen(QColor::fromRgba(White));
    c.painter().drawPolyline(curve);

    const QString sample = QStringLiteral("999");
    const double tw = c.width(sample);
    const double th = c.height();
    // Turns a mark's frequency into a bin index: with bins 21.5 Hz wide, 16000 Hz falls into bin
    // 744.
    const double bw = frames.GetBinWidth();
    c.painter().setBrush(QColor::fromRgba(White));
    for (const TBitrateMark &mark : BitrateMarks) {
        // Marks above the last bin sit at the curve's zero.
        const int k = static_cast<int>(mark.Frequency / bw);
        const std::uint32_t count = k < bins ? counts[size_t(k)] : 0;
        const double x = l.MarginLeft + roundEven(count / double(peak) * plotWidth);
        const double y = l.FrequencyToY(frames.BinToFrequency(k));
        c.painter().drawEllipse(QPointF(x, y), MarkRadius, MarkRadius);
        // In the right fifth of the image the label goes to the left of its mark, moved by the
        // width of three digits, so that it does not run off the edge.
        const bool right = x > 0.8 * l.Width;
        const QString label = QString::fromLatin1(mark.Label);
        const double dx = right ? -5 - tw : 5;
        double dy = right ? 2 : -2 - th;
        if (label == QLatin1String("192"))
            dy = right ? 5 : -15;
        c.text(x + dx, y + dy, label, White);
    }
}

void TSpectrogramPainter::DrawCutoff(QImage &image, int trigger)
{
    const TSpectrogramLayout &l = FLayout;
    TCanvas c(image, FAnalyzer.FontSize(), "Cannot start scene");
    // Comes after DrawFrames, so the line lies on top of the frame columns instead of being
    // painted over.
    const double y = l.FrequencyToY(trigger);
    c.textCentredY(l.PosXLabelFQPeak + 2, y, number0(trigger), FOptions.clWindowText);
    c.line(l.TimeToX(l.SecStart), y, l.TimeToX(l.SecStop), y, FOptions.clHighLight);
}

// Encoded in memory, written beside the target and renamed into place: a failed or cancelled
// write never leaves a half image under the name.
void saveImage(const QImage &image, const QString &fileName, const char *format)
{
    // A buffer has no file name from which Qt could take the format, so without a given one the
    // suffix is passed: "a.bmp" is written as "bmp".
    const QByteArray suffix = QFileInfo(fileName).suffix().toLatin1();
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format ? format : suffix.constData()))
        throw EQvError(QStringLiteral("The image could not be written to ") + fileName);
    ReplaceFileWith(fileName, [&encoded](TFileStream &file) { file.WriteBytes(encoded); });
}

} // namespace

// Fills in only the size and margins. The time span and LogFrequency keep their defaults, so a
// caller must set them before asking for positions that depend on them.
TSpectrogramLayout SpectrogramMargins(int width, int height, int pointSize, const TSpectrogramOptions &options)
{
    TSpectrogramLayout layout;
    layout.Width = width;
    layout.Height = height;
    setMargins(layout, imageFontMetrics(pointSize), options);
    return layout;
}

std::vector<QRectF> LegendLabelRects(const TSpectrogramLayout &layout, int pointSize)
{
    std::vector<QRectF> rects;
    for (const TLegendLabel &label : LegendLabels(layout, imageFontMetrics(pointSize)))
        rects.push_back(label.Rect);
    return rects;
}

std::vector<int> FrequencyLabelValues(double logFrequency)
{
    // Below 24000 the labels are a fixed list that ends at 22000 instead of the next regular step,
    // 22500.
    if (logFrequency < 24000)
        return {2500, 5000, 7500, 10000, 12500, 15000, 17500, 20000, 22000};
    // A limit belongs to the coarser step: 29999 still gives steps of 2500, while 30000 gives
    // 5000, so 5000, 10000 and on up to 30000 itself.
    const int step = logFrequency < 30000 ? 2500 : logFrequency < 50000 ? 5000 : 10000;
    std::vector<int> labels;
    for (int f = step; f <= logFrequency; f += step)
        labels.push_back(f);
    return labels;
}

int TimeLabelStep(double span)
{
    // The number of parts aimed at, more for longer spans; a span of exactly 1800 seconds still
    // counts as 15.
    const int parts = span > 1800 ? 20 : span > 600 ? 15 : 10;
    for (const int unit : {10, 5, 2}) {
        // Takes the coarsest unit that does not round to zero. A span of 240 gives 24 seconds a
        // part, 2.4 tens, so a step of 20. A span of 30 gives 3 seconds, 0.3 tens but 0.6 fives,
        // so a step of 5.
        if (const int step = roundEven(span / parts / unit) * unit)
            return step;
    }
    // Reached for short spans: 8 seconds give 0.8 a part, which rounds to zero in each unit. A
    // step of 0 would keep the loop in DrawTimeLabels from ending.
    return 1;
}

QString TimeLabelText(double seconds, double songLength)
{
    // Fractions are cut off, not rounded: 59.9 seconds read as 00:59. Negative times read as zero.
    const auto total = static_cast<long long>(std::max(0.0, seconds));
    const QString minutesSeconds = twoDigits(total / 60 % 60) + QLatin1Char(':') + twoDigits(total % 60);
    // The song's length decides on the hours, not the time itself, so all labels of an image have
    // one form: 3725 seconds read as 01:02:05, and 30 seconds in the same song as 00:00:30.
    return songLength >= HourSeconds ? twoDigits(total / 3600 % 24) + QLatin1Char(':') + minutesSeconds
                                     : minutesSeconds;
}

TSpectrogramTitle SpectrogramTitle(const QString &fileName)
{
    IMusicFileInfo info;
    try {
        info = TBassAccess::GetTagInfo(fileName);
    } catch (const std::exception &) {
        return {}; // the image is worth more than its title
    }
    // The audio layer could not open the file: no facts to show.
    if (!info || info->SampleRate() <= 0)
        return {};
    const QFileInfo file(fileName);
    const QString extension = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    // The name and the rest are kept apart because DrawTitle shortens only the name; the extension
    // and audio facts stay whole. For "a.b.mp3" the name is "a.b".
    return {file.completeBaseName(), extension
                                         + FormatText(QStringLiteral(" [%1.0nkbps@%1.0nHz/%1.0nbit]"),
                                                      {info->Bitrate(), info->SampleRate(), info->bps()})};
}

QString OverlayFileName(const QString &imageFileName)
{
    const QString stem = RemoveFileExt(imageFileName);
    // The extension is whatever follows the stem: "a.png" becomes "a-overlay.png", and a name
    // without extension just gets the ending.
    return stem + QStringLiteral("-overlay") + imageFileName.mid(stem.size());
}

TSpectrogram::TSpectrogram(TFileAnalyzer &analyzer, const TSpectrogramOptions &options)
    : FAnalyzer(analyzer), FOptions(options)
{
}

TSpectrogram::~TSpectrogram() = default;

void TSpectrogram::Render(const QString &imageFileName, double secStart, const TTriggerSource &trigger,
                          QStringList &saved)
{
    // Qt needs a QGuiApplication for fonts and text painting, so a plain core application is
    // refused before any work is done.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw EQvError(QStringLiteral("Spectrogram images need a GUI application object"));
    const QString fileName = FAnalyzer.filename();
    log(TLogLevel::DEBUG, QStringLiteral("Creating spectogram for ") + fileName + QStringLiteral("..."));
    // Asked for before the stream is opened and the counters are reset, as the source may have to
    // measure the file first. Without a source the value is -1.
    const int triggerHz = trigger ? trigger() : -1;
    // A cancelled rendering stops at its next step and draws nothing more: the program may be
    // on its way out, and the fonts its texts need go with the application object.
    if (FAnalyzer.cancelled())
        return;
    // Held until the end, because the painter keeps only a reference to these colours.
    const std::shared_ptr<const TColorList> colors = TColorTable::Snapshot();

    std::unique_ptr<BassStream> stream = FAnalyzer.OpenStream(BASS_SAMPLE_MONO);
    if (FAnalyzer.ChannelCount() < 1)
        throw EQvError(QStringLiteral("Unsupported channelcount (") + QString::number(FAnalyzer.ChannelCount())
                       + QLatin1Char(')'));
    const TAnalysisWindow window = FAnalyzer.SetAnalysisWindow(*stream, secStart, 0);
    FAnalyzer.ChooseFftSize();
    log(TLogLevel::DEBUG, FormatText(QStringLiteral("Analysis timeslot set to %1.2n - %1.2n. Full songlength: %1.2n"),
                                     {FAnalyzer.SecStart(), FAnalyzer.SecStop(), FAnalyzer.SongLength()}));
    // The time axis ends at the capped song length, and so does the drawing.
    const std::int64_t stop = std::min(window.Stop, stream->secondsToBytes(FAnalyzer.SongLength()));

    // Starts from an empty layout, so nothing of an earlier rendering remains. The margins are
    // still missing here and follow in CreateSpectrumBitmap.
    FLayout = TSpectrogramLayout{};
    FLayout.Width = FAnalyzer.ImageWidth();
    FLayout.Height = FAnalyzer.ImageHeight();
    FLayout.SecStart = FAnalyzer.SecStart();
    FLayout.SecStop = FAnalyzer.SecStop();
    FLayout.LogFrequency = FAnalyzer.LogFrequency();

    TAnalysisFrames &frames = FAnalyzer.Frames();
    // The sample rate and bin count must be in place before DrawFrames, which sizes its buffer and
    // maps bins to rows by them.
    frames.SampleRate = FAnalyzer.SampleRate();
    frames.NumberFFT = FAnalyzer.NumberFFT();
    frames.DecodedChannelCount = 1;
    frames.ResetCounters();

    TSpectrogramPainter painter(FAnalyzer, FOptions, FLayout, *colors);
    const TSpectrogramTitle title =
        FOptions.ShowFilename ? SpectrogramTitle(FAnalyzer.filename()) : TSpectrogramTitle{};
    QImage image;
    QImage overlay;
    std::exception_ptr failure;
    if (!FAnalyzer.cancelled()) {
        image = painter.CreateSpectrumBitmap(title);
        overlay = TSpectrogramPainter::CreateOverlayBitmap(FLayout);
        try {
            painter.DrawFrames(image, *stream, window.Start, stop);
            if (!FAnalyzer.cancelled())
                painter.DrawPresence(overlay);
            if (!FAnalyzer.cancelled())
                painter.DrawCutoff(image, triggerHz);
        } catch (...) {
            // Held back instead of thrown on, so that the progress still ends, the stream is
            // closed and the image drawn so far is saved; it is thrown again at the very end. A
            // failure while creating the two bitmaps is not caught here and leaves at once.
            failure = std::current_exception();
        }
    }
    if (const TOnMP3Progress &progress = FAnalyzer.OnProgress()) {
        try {
            // Tells the listener that the rendering is over, also after a cancel or a failure.
            // What the listener throws is dropped so that the saving below still happens.
            progress(-1, -1);
        } catch (...) {
        }
    }
    stream.reset();

    // Read once, so that the saving and the closing log line agree even if a cancel arrives in
    // between.
    const bool cancelled = FAnalyzer.cancelled();
    if (!cancelled) {
        log(TLogLevel::DEBUG, QStringLiteral("Saving spectogram to ") + imageFileName);
        for (int y = 0; y < overlay.height(); ++y) {
            auto *over = reinterpret_cast<QRgb *>(overlay.scanLine(y));
            auto *under = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < overlay.width(); ++x) {
                // The background has to become transparent before the merge test below; otherwise
                // the overlay's black would cover the whole spectrogram.
                if (over[x] == OpaqueBlack)
                    over[x] = Transparent;
                if (FOptions.MergeBitrateInfo && over[x] != Transparent)
                    under[x] = over[x];
            }
        }
        // Other extensions are left to the image writers' own choice by suffix.
        const char *format = FAnalyzer.saveAsPng() ? "PNG" : FAnalyzer.saveAsJpeg() ? "JPEG" : nullptr;
        try {
            saveImage(image, imageFileName, format);
            // Noted only after the write has succeeded. The separate overlay is not listed, and if
            // writing it fails the image still counts as saved.
            saved << imageFileName;
            if (FOptions.SaveSeparateBitrateInfo)
                saveImage(overlay, OverlayFileName(imageFileName), format);
        } catch (const std::exception &e) {
            TLogger::LogException(LogSource, QStringLiteral("Could not save file ") + imageFileName, e);
        }
    }
    log(TLogLevel::DEBUG, QStringLiteral("Save spectogram for ") + fileName
                              + (cancelled ? QStringLiteral(" cancelled.") : QStringLiteral(" done.")));
    if (failure)
        std::rethrow_exception(failure);
}

int TFileAnalyzer::saveSpectogram(const QString &imageFileName, bool separateChannels, double secStart, double secStop,
                                  int defaultTriggerFQ)
{
    // Every image is the unified mono one; the window always runs to the song's end.
    Q_UNUSED(separateChannels);
    Q_UNUSED(secStop);
    // Lets a cancel that is already waiting take effect before any work begins.
    letUiEventsRun();
    if (FCancelled)
        return 0;
    const QString suffix = QFileInfo(imageFileName).suffix();
    FsaveAsPng = suffix.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    FsaveAsJpeg = suffix.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0
                  || suffix.compare(QLatin1String("jpeg"), Qt::CaseInsensitive) == 0;
    // The rendering chooses its own FFT size, so the guard below puts the analyzer's former one
    // back on every way out, exceptions included.
    const std::uint32_t savedFft = FDataFFT;
    auto restoreFft = qScopeGuard([&] { setDatafft(savedFft); });
    // The flag is left as it is: a cancel that arrives from here on must still stop the image.
    FSavedImages.clear();

    TSpectrogram spectrogram(*this, FImageOptions);
    // Declared after the spectrogram and so run before it is destroyed: the layout is still there
    // to copy, also when Render throws.
    auto keepLayout = qScopeGuard([&] { FImageLayout = spectrogram.Layout(); });
    // -1 stands for the file's cached cut-off (measured and stored when missing); any other
    // value is drawn as given, a negative one as not measured.
    const TTriggerSource trigger = [this, defaultTriggerFQ] {
        return defaultTriggerFQ == -1 ? GetCachedTriggerFrequency() : defaultTriggerFQ;
    };
    spectrogram.Render(imageFileName, secStart, trigger, FSavedImages);
    // 1 when the image was written, 0 when the rendering was cancelled or the file could not be
    // saved, which Render only logs.
    return int(FSavedImages.size());
}
