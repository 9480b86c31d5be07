/*
 * Holds one colour table for the whole process behind a mutex and turns decibel levels into its
 * entries. A loader builds a new list first and takes the lock just to swap the shared pointer. A
 * reader copies that pointer, so its list stays alive and unchanged after a later swap.
 */
#include "engine/uColorTable.h"

#include "platform/base/uExceptions.h"

#include <QImage>
#include <algorithm>
#include <mutex>

namespace {

constexpr double LowestDecibel = -120.0;
constexpr QRgb Black = 0xFF000000;

std::mutex tableMutex;
std::shared_ptr<const TColorList> table = std::make_shared<const TColorList>();

void assign(TColorList colors)
{
    auto next = std::make_shared<const TColorList>(std::move(colors));
    std::lock_guard lock(tableMutex);
    table = std::move(next);
}

} // namespace

std::shared_ptr<const TColorList> TColorTable::Snapshot()
{
    std::lock_guard lock(tableMutex);
    return table;
}

void TColorTable::LoadFromFile(const QString &fileName)
{
    const QImage image(fileName);
    if (image.isNull())
        throw EQvError(QStringLiteral("Could not read the colour file ") + fileName);
    if (image.height() < MinColorFileHeight)
        throw EQvError(QStringLiteral("Image has not enough pixels, recommended size: width: 2px, height: 1500px"));
    TColorList colors;
    colors.reserve(size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        colors.push_back(image.pixel(0, y));
    assign(std::move(colors));
}

TColorList TColorTable::DefaultColors()
{
    TColorList colors;
    colors.reserve(DefaultColorCount);
    // Runs from (255, 255, 0) at i = 0 over (127, 0, 128) at i = 128 to (0, 0, 255) at i = 255;
    // green would be negative from i = 128 on, hence the max.
    for (int i = 0; i < DefaultColorCount; ++i)
        colors.push_back(qRgba(255 - i, std::max(0, 255 - 2 * i), i, 255));
    return colors;
}

void TColorTable::LoadDefaults()
{
    assign(DefaultColors());
}

QRgb DecibelToColor(const TColorList &colors, double dB)
{
    if (colors.empty())
        return Black;
    dB = std::clamp(dB, LowestDecibel, 0.0);
    // With 256 entries, -60 dB gives 0.5 x 255 = 127.5, so entry 127.
    const auto index = size_t(dB / LowestDecibel * double(colors.size() - 1));
    return colors[std::min(index, colors.size() - 1)];
}

QRgb DecibelToColor(double dB)
{
    return DecibelToColor(*TColorTable::Snapshot(), dB);
}
