#pragma once
// What a spectrogram image shows (legend, file name, overlay, margins, colours) and where the
// last image put its plot, so that the analysis can keep both without the renderer.

#include <QRgb>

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
    double DBLeft = 0; // legend columns, as distances from the right edge
    double DBRight = 0;
    double PosXLabelFQPeak = 0;
    int ColorCount = 0; // height of the drawn legend
    double SecStart = 0;
    double SecStop = 0;
    double LogFrequency = 22050;

    int TimeToX(double seconds) const;
    int FrequencyToY(double hz) const;
};
