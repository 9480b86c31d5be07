#pragma once
// Spectrogram images of one file: time runs left to right, frequency bottom to top, and every
// audible FFT bin of every frame becomes one pixel coloured by its level. A second, transparent
// overlay carries the presence curve (how often each frequency was audible) with marks at the
// typical cut-offs of common MP3 bitrates; it is merged into the image or written beside it.
//
// Rendering runs on the calling thread (QImage and QPainter are safe off the UI thread) and
// reads a snapshot of the colour table, so a worker never blocks the UI for a whole decode.
// Text needs a QGuiApplication (the offscreen platform serves).

#include <QRectF>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TFileAnalyzer;

struct TSpectrogramOptions {
    bool ShowLegende = true;
    bool ShowFilename = true;
    bool MergeBitrateInfo = false;       // copy the overlay onto the image
    bool SaveSeparateBitrateInfo = true; // write the overlay as NAME-overlay.EXT
    int AddMarginTop = 0;
    int AddMarginBottom = 0;
    QRgb clWindowText = 0xFFFFFFFF; // text and axes
    QRgb clWindow = 0xFF191919;     // background
    QRgb clHighLight = 0xFFFFFFFF;  // cut-off line
};

// Where the last image put things: margins in pixels, the axes in seconds and Hz.
struct TSpectrogramLayout {
    int Width = 0;
    int Height = 0;
    double MarginLeft = 0;
    double MarginRight = 0;
    double MarginTop = 0;
    double MarginBottom = 0;
    double DBLeft = 0;  // legend columns, as distances from the right edge
    double DBRight = 0;
    double PosXLabelFQPeak = 0;
    int ColorCount = 0; // height of the drawn legend
    double SecStart = 0;
    double SecStop = 0;
    double LogFrequency = 22050;

    int TimeToX(double seconds) const;
    int FrequencyToY(double hz) const;
};

// The margins and the legend's columns of an image of the given size drawn with a font of
// pointSize points; the axes keep their default ranges. An image read back from a file is laid
// out so, whatever it shows.
TSpectrogramLayout SpectrogramMargins(int width, int height, int pointSize, const TSpectrogramOptions &options);
// Where the dB scale's labels and its unit are drawn in an image of that layout.
std::vector<QRectF> LegendLabelRects(const TSpectrogramLayout &layout, int pointSize);

// The cut-off to draw in Hz (negative: not measured); asked once, before decoding starts.
using TTriggerSource = std::function<int()>;

// The bitrates whose typical cut-offs the overlay marks.
struct TBitrateMark {
    int Frequency;
    const char *Label;
};
inline constexpr TBitrateMark BitrateMarks[] = {
    {20100, "320"}, {19400, "256"}, {18670, "192"}, {17250, "160"}, {16540, "128"}};

// Frequencies labelled on an axis reaching logFrequency Hz: multiples of 2500, 5000 or 10000
// Hz on axes from 24 kHz up, else a fixed list up to 22 kHz.
std::vector<int> FrequencyLabelValues(double logFrequency);
// Seconds between time labels: about 10, 15 or 20 labels by the span, in round steps.
int TimeLabelStep(double span);
// "NN:SS", or "HH:NN:SS" when the song lasts an hour or more.
QString TimeLabelText(double seconds, double songLength);

// The title of a file's image, in two parts so that only the name is shortened to fit: the
// file name without folder and extension, and the extension with the stream facts of the
// file's tag information. Both stay empty when those facts cannot be read.
struct TSpectrogramTitle {
    QString Name;
    QString Suffix;
};
TSpectrogramTitle SpectrogramTitle(const QString &fileName);

// The overlay of NAME.EXT is NAME-overlay.EXT.
QString OverlayFileName(const QString &imageFileName);

class TSpectrogram {
public:
    TSpectrogram(TFileAnalyzer &analyzer, const TSpectrogramOptions &options);
    ~TSpectrogram();
    TSpectrogram(const TSpectrogram &) = delete;
    TSpectrogram &operator=(const TSpectrogram &) = delete;

    // Decodes the analyzer's file from secStart to its end, capped at Settings.MaxSongLenSpectrum
    // minutes, and saves the image (PNG or JPEG by the name's extension) and, by the options,
    // the overlay. Appends the image files written to `saved`; the overlay is not among them.
    // Nothing is written when the analyzer is cancelled meanwhile. A failure while saving is
    // logged and keeps what was written; a failure while drawing still saves what was drawn,
    // then raises.
    void Render(const QString &imageFileName, double secStart, const TTriggerSource &trigger, QStringList &saved);

    const TSpectrogramLayout &Layout() const { return FLayout; }

private:
    TFileAnalyzer &FAnalyzer;
    TSpectrogramOptions FOptions;
    TSpectrogramLayout FLayout;
};
