#pragma once
// The user's time separator, for the log's lines and the texts of durations. It needs nothing
// of the program, so the log can stand on it.

#include <QString>

// The locale's separator between hours and minutes (":" in most locales).
QString LocaleTimeSeparator();
