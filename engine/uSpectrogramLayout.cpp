#include "engine/uSpectrogramLayout.h"

#include <cmath>

namespace {

// Pixels round half to even, as the rest of the image does.
int pixel(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

int TSpectrogramLayout::TimeToX(double seconds) const
{
    const double span = SecStop - SecStart;
    if (span <= 0)
        return pixel(MarginLeft);
    return pixel((Width - MarginLeft - MarginRight) / span * (seconds - SecStart) + MarginLeft);
}

int TSpectrogramLayout::FrequencyToY(double hz) const
{
    return pixel(Height - ((Height - MarginTop - MarginBottom) / LogFrequency * hz + MarginBottom));
}
