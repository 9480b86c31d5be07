/*
 * Serves the grid's status icons from one table that is built on first use and shared by all
 * callers. switchIcon derives a two-state icon from the same table, with a greyed copy for the off
 * state.
 */
#include "ui/uStatusIcons.h"

#include "ui/uGridVerdicts.h"

#include <QImage>
#include <QPixmap>

#include <array>

// The resource is linked from a static library: its registration must be referenced.
static void initStatusIconResource()
{
    Q_INIT_RESOURCE(status_icons);
}

const QIcon &TStatusIcons::icon(int index)
{
    // The comma expression registers the resource once, and must stay ahead of the table whose
    // paths need it.
    static const bool registered = (initStatusIconResource(), true);
    (void)registered;
    // In TStatusIcon order; compiled in from data/StatusIcons.
    static const std::array<QIcon, StatusIconCount> icons = {
        QIcon(QStringLiteral(":/status/ok.svg")),        QIcon(QStringLiteral(":/status/fake.svg")),
        QIcon(QStringLiteral(":/status/corrupted.svg")), QIcon(QStringLiteral(":/status/not-analysable.svg")),
        QIcon(QStringLiteral(":/status/missing.svg")),   QIcon(QStringLiteral(":/status/false-positive.svg")),
    };
    // Static because the function returns a reference, which a local icon would leave dangling.
    static const QIcon none;
    return index >= 0 && index < StatusIconCount ? icons[size_t(index)] : none;
}

QIcon TStatusIcons::switchIcon(int index)
{
    const QIcon &colour = icon(index);
    QIcon result;
    for (int size : {16, 22, 24, 32, 48}) {
        const QPixmap on = colour.pixmap(size, size);
        // This format stores plain, not premultiplied, colour, so the grey can be computed without
        // regard to alpha.
        QImage grey = on.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < grey.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(grey.scanLine(y));
            for (int x = 0; x < grey.width(); ++x) {
                // Three fifths of the brightness: white, 255, becomes 153. Alpha is kept, so the
                // smooth edges survive.
                const int g = qGray(line[x]) * 3 / 5;
                line[x] = qRgba(g, g, g, qAlpha(line[x]));
            }
        }
        result.addPixmap(on, QIcon::Normal, QIcon::On);
        result.addPixmap(QPixmap::fromImage(grey), QIcon::Normal, QIcon::Off);
    }
    return result;
}
