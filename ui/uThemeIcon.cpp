/*
 * Looks up an icon in the desktop theme and, for the names in a fixed table, passes the
 * application style's picture as the fallback.
 */
#include "ui/uThemeIcon.h"

#include <QApplication>
#include <QStyle>

#include <iterator>

namespace {

// Pairs a theme name with the style picture that stands in for it; a new name needs a row here to
// get a fallback.
struct TStyleIcon {
    const char *themeName;
    QStyle::StandardPixmap pixmap;
};

// The theme names the window uses that the style has a picture for.
constexpr TStyleIcon StyleIcons[] = {
    {"media-skip-backward", QStyle::SP_MediaSkipBackward},
    {"media-playback-stop", QStyle::SP_MediaStop},
    {"media-playback-start", QStyle::SP_MediaPlay},
    {"media-playback-pause", QStyle::SP_MediaPause},
    {"media-skip-forward", QStyle::SP_MediaSkipForward},
    {"edit-delete", QStyle::SP_TrashIcon},
    {"document-save", QStyle::SP_DialogSaveButton},
    {"document-open", QStyle::SP_DialogOpenButton},
    {"go-previous", QStyle::SP_ArrowBack},
    {"go-next", QStyle::SP_ArrowForward},
    {"tab-detach", QStyle::SP_TitleBarNormalButton},
    {"dialog-information", QStyle::SP_MessageBoxInformation},
};

} // namespace

QIcon ThemeIcon(const QString &name)
{
    for (const TStyleIcon &icon : StyleIcons) {
        // The style is asked at each call, so a changed application style is followed by icons
        // fetched later.
        if (name == QLatin1String(icon.themeName))
            return QIcon::fromTheme(name, QApplication::style()->standardIcon(icon.pixmap));
    }
    // A name outside the table has no fallback: the icon is null when the theme lacks it.
    return QIcon::fromTheme(name);
}
