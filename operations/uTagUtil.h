#pragma once
// Tag commands ("tag:set comment FAKE:$realbitrate"): recognising and parsing them, and
// writing one field of one file through the tag front with the file's date and time kept.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TTags;

enum TTagMode { tagUnknown = 0, tagSet = 1, tagAppend = 2, tagPrepend = 3 };
enum TTagField {
    tfUnknown = 0,
    tfArtist = 1,
    tfAlbum = 2,
    tfTitle = 3,
    tfComposer = 4,
    tfConductor = 5,
    tfGenre = 6,
    tfComment = 7
};

class TTagUtil {
public:
    TTagUtil() = delete;

    // Whether the command begins with "tag:" (any ASCII letter case).
    static bool isTagCommand(const QString &command);
    // The command without "tag:", trimmed; empty for anything else.
    static QString removeTagCommand(const QString &command);
    // The mode word at the start of the command; it and the character after it are removed.
    // tagUnknown leaves the command as it was.
    static TTagMode GetTagMode(QString &command);
    // The same for the field word.
    static TTagField GetTagField(QString &command);
    // The common tag name of a field; raises "Unknown tag field" for tfUnknown.
    static QString TagName(TTagField field);
    static QString GetTagValue(const TTags &tags, TTagField field);
    static void SetTagValue(TTags &tags, TTagField field, const QString &value);

    // The field's value after the mode applied value to it. A copy of value that stands as a
    // whole word at either end is taken away first, so that repeating an append or prepend
    // does not double it.
    static QString CombineValue(const QString &current, TTagMode mode, const QString &value);
    // Changes one field of one file and returns the field's value afterwards: the new one when
    // the tags were saved (success true), else the one it held before (a failed save may have
    // written some formats all the same: ReadTagValue tells what the file holds then).
    static QString TagFile(const QString &fileName, TTagMode mode, TTagField field, const QString &value,
                           bool &success);

    // One common tag as the file holds it now; nothing when its tags cannot be read. A caller
    // reads a field again after a failed save, which may have written some of the formats.
    static std::optional<QString> ReadTagValue(const QString &fileName, const QString &tagName);

    // Loads the file's tags, lets edit change them and saves them with the file's date and time
    // kept. Empty on success, else why nothing was written (a missing file is never created).
    static QString WriteTags(const QString &fileName, const std::function<void(TTags &)> &edit);
    // Why a save with the tag front's result code failed, in words, with the code; the fields
    // the save could not keep are the front's TTags::FieldsNotSaved.
    static QString SaveErrorText(int saveResult, const QStringList &fieldsNotSaved = {});
};
