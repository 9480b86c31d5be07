#pragma once
// Icons of the desktop's icon theme by their standard names, with the style's own icon where
// the theme has none: on a desktop without an icon theme, an icon-only button would otherwise
// show its caption cut to the button's width.

#include <QIcon>
#include <QString>

QIcon ThemeIcon(const QString &name);
