#include "ui/uStatusIcons.h"

#include "ui/uGridVerdicts.h"

#include <array>

// The resource is linked from a static library: its registration must be referenced.
static void initStatusIconResource()
{
    Q_INIT_RESOURCE(status_icons);
}

const QIcon &TStatusIcons::icon(int index)
{
    static const bool registered = (initStatusIconResource(), true);
    (void)registered;
    // In TStatusIcon order; compiled in from data/StatusIcons.
    static const std::array<QIcon, StatusIconCount> icons = {
        QIcon(QStringLiteral(":/status/ok.svg")),
        QIcon(QStringLiteral(":/status/fake.svg")),
        QIcon(QStringLiteral(":/status/corrupted.svg")),
        QIcon(QStringLiteral(":/status/not-analysable.svg")),
        QIcon(QStringLiteral(":/status/missing.svg")),
        QIcon(QStringLiteral(":/status/false-positive.svg")),
    };
    static const QIcon none;
    return index >= 0 && index < StatusIconCount ? icons[size_t(index)] : none;
}
