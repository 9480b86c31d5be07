#pragma once
// The command templates of the user-defined buttons: web addresses, program command lines and
// "tag:" commands, filled with the facts of one file through placeholders such as "$artist".
// Placeholders are filled in one pass, so a value that itself reads "$filename" stays literal;
// values in a web address are percent-encoded; a command line is split into program and
// arguments before anything is filled, so no value can become the program or another argument.

#include "core/uFileInfo.h"

#include <QString>
#include <QStringList>

enum class TUserCommandKind { Web, Tag, Program };

// A web address when the template begins with "http:" or "https:", a tag command when it begins
// with "tag:" (any case), else a program command line.
TUserCommandKind UserCommandKind(const QString &commandTemplate);

// The value as it goes into the text: unchanged, or its UTF-8 bytes percent-encoded.
QString EncodePlaceholderValue(const QString &value, bool urlEncode);
// Every placeholder ("$artist", "$title", "$filename", "$realbitrate" ...; any letter case)
// replaced by the record's value. Unmeasured numbers read "-1". A value right after "file://" is
// percent-encoded as the path of a file address.
QString ExpandPlaceholders(const QString &commandTemplate, const TMusicFileInfo &record, bool urlEncode);

// A command line's words as a shell would split them, without expanding anything: blanks
// separate, double or single quotes group. The first word is the program.
QStringList SplitCommandTemplate(const QString &commandTemplate);
// The program word of a command line; the whole text when it has no word.
QString ExtractProgramName(const QString &commandLine);
// The program (as written) and its arguments, each argument filled for the record.
QStringList CommandLineForFile(const QString &commandTemplate, const TMusicFileInfo &record);

// Whether a filled web address may be opened: a valid http or https address.
bool IsOpenableWebAddress(const QString &address);
