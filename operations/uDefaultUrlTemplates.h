#pragma once
// The ready-made templates offered for a user-defined item: three "tag:" commands, two command
// lines (a tag editor and the file manager) and the search pages of 25 music services.

#include <QStringList>

// The 30 templates in the order the picker lists them.
QStringList DefaultUrlTemplates();
// The first tag editor found on the PATH, by its full path; "kid3" when none is installed.
QString FindTagEditor();
