#include "ui/uRemainingTime.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double SecondsPerDay = 86400.0;
constexpr double MinutesPerDay = 1440.0;

// The rounding step in seconds for r minutes remaining; early estimates (small divisor d)
// round coarser.
int baseStep(double r, double d)
{
    if (r < 5 / d)
        return 1;
    if (r < 10 / d)
        return 10;
    if (r < 30 / d)
        return 20;
    if (r < 60 / d)
        return 30;
    if (r < 120 / d)
        return 60;
    if (r < 180 / d)
        return 300;
    return 600;
}

} // namespace

double RoundRemainingTime(double elapsed, double total)
{
    double f = total != 0 ? elapsed / total : 0;
    if (!std::isfinite(f))
        f = 0;
    const double r = (total - elapsed) * MinutesPerDay;
    const double elapsedSec = elapsed * SecondsPerDay;
    const double d = (elapsedSec > 15 || f > 0.1) ? 1 : elapsedSec > 5 ? 2 : 4;
    int s = baseStep(r, d);
    if (f < 0.25)
        s = std::max(s, 30);
    else if (f < 0.5)
        s = std::max(s, 15);
    else if (f < 0.75)
        s = std::max(s, 10);
    else if (f < 0.9)
        s = std::max(s, 5);
    double steps = std::nearbyint(r * 60 / s); // the default rounding mode: halves to even
    // Work that remains never reads as none left: a few seconds show as one step.
    if (steps == 0 && r > 0)
        steps = 1;
    return steps * s / SecondsPerDay;
}

double EstimateRemainingTime(double elapsed, int done, int maximum)
{
    if (done <= 0)
        return 0;
    return std::max(0.0, elapsed / done * maximum - elapsed);
}

QString TimeStatsText(double elapsed, int done, int maximum)
{
    if (done <= 2)
        return EscapeAmpersands(TResourceManager::LoadString(QStringLiteral("CALCULATING_REMAINING_TIME")));
    const double remaining = EstimateRemainingTime(elapsed, done, maximum);
    return EscapeAmpersands(
        FormatText(TResourceManager::LoadString(QStringLiteral("MSG_TIMESTATS")),
                   {FormatDuration(elapsed), FormatDuration(RoundRemainingTime(elapsed, elapsed + remaining))}));
}
