/*
 * Takes tag commands apart and changes tag fields in files. A command is consumed from the left:
 * removeTagCommand drops the prefix, then GetTagMode and GetTagField, in that order, cut their
 * words off the same string, and what remains is the value. TagFile hands an edit to WriteTags,
 * which loads, edits and saves; CombineValue works out the new text in between. File errors come
 * back as text or as an empty optional, while an unknown field throws.
 */
#include "operations/uTagUtil.h"

#include "core/ResStrings.h"
#include "platform/files/FileReplace.h"
#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"

#include <stdexcept>

namespace {

struct TWord {
    const char *word;
    int value;
};

constexpr TWord ModeWords[] = {{"set", tagSet}, {"append", tagAppend}, {"prepend", tagPrepend}};
constexpr TWord FieldWords[] = {{"comment", tfComment}, {"composer", tfComposer}, {"conductor", tfConductor},
                                {"artist", tfArtist},   {"album", tfAlbum},       {"title", tfTitle},
                                {"genre", tfGenre}};

// Entries are tried in table order, ignoring case. "set comment X" gives tagSet and leaves
// "comment X"; the field table then gives tfComment and leaves "X". A command that is just "set"
// becomes empty, since remove stops at the end of the string. The 0 for no match is the unknown
// value of both enums.
template <size_t N>
int TakeWord(QString &command, const TWord (&words)[N])
{
    for (const TWord &entry : words) {
        const QString word = QString::fromLatin1(entry.word);
        if (command.startsWith(word, Qt::CaseInsensitive)) {
            // The separator after the word goes with it.
            command.remove(0, word.size() + 1);
            return entry.value;
        }
    }
    return 0;
}

bool IsWordBoundary(const QString &text, qsizetype position)
{
    // The position lies between two characters. Both ends of the text count as boundaries, and
    // testing them first keeps the two at() calls within range.
    return position <= 0 || position >= text.size() || text.at(position).isSpace() || text.at(position - 1).isSpace();
}

} // namespace

bool TTagUtil::isTagCommand(const QString &command)
{
    return command.startsWith(QStringLiteral("tag:"), Qt::CaseInsensitive);
}

QString TTagUtil::removeTagCommand(const QString &command)
{
    return isTagCommand(command) ? command.mid(4).trimmed() : QString();
}

TTagMode TTagUtil::GetTagMode(QString &command)
{
    return TTagMode(TakeWord(command, ModeWords));
}

TTagField TTagUtil::GetTagField(QString &command)
{
    return TTagField(TakeWord(command, FieldWords));
}

QString TTagUtil::TagName(TTagField field)
{
    switch (field) {
    case tfArtist: return QStringLiteral("ARTIST");
    case tfAlbum: return QStringLiteral("ALBUM");
    case tfTitle: return QStringLiteral("TITLE");
    case tfComposer: return QStringLiteral("COMPOSER");
    case tfConductor: return QStringLiteral("CONDUCTOR");
    case tfGenre: return QStringLiteral("GENRE");
    case tfComment: return QStringLiteral("COMMENT");
    case tfUnknown: break;
    }
    throw std::runtime_error("Unknown tag field");
}

QString TTagUtil::GetTagValue(const TTags &tags, TTagField field)
{
    return tags.GetTag(TagName(field));
}

void TTagUtil::SetTagValue(TTags &tags, TTagField field, const QString &value)
{
    tags.SetTag(TagName(field), value);
}

// Comparison is case-sensitive and one copy is taken from each end at most. Appending "Rock" to
// "Rock Pop" strips the front copy, leaves "Pop" and gives "Pop Rock"; appending it again strips
// the end copy and gives the same text.
QString TTagUtil::CombineValue(const QString &current, TTagMode mode, const QString &value)
{
    QString result = current.trimmed();
    const QString added = value.trimmed();
    // Only whole words: appending "Rock" to "Rockabilly" keeps "Rockabilly".
    if (!added.isEmpty() && result.startsWith(added) && IsWordBoundary(result, added.size()))
        result = result.mid(added.size()).trimmed();
    // This works on what the front check left. If the field equalled the value, the result is
    // already empty here and cannot match a second time.
    if (!added.isEmpty() && result.endsWith(added) && IsWordBoundary(result, result.size() - added.size()))
        result = result.left(result.size() - added.size()).trimmed();
    switch (mode) {
    case tagSet: return added;
    case tagAppend: return (result + QLatin1Char(' ') + added).trimmed();
    case tagPrepend: return (added + QLatin1Char(' ') + result).trimmed();
    case tagUnknown: break;
    }
    return result;
}

QString TTagUtil::TagFile(const QString &fileName, TTagMode mode, TTagField field, const QString &value, bool &success)
{
    // Resolved before the file is touched, so an unknown field throws without loading or saving
    // anything.
    const QString name = TagName(field);
    QString old;
    QString combined;
    // The edit runs inside WriteTags and fills old and combined by reference. If loading fails it
    // never runs, and the returned old value is an empty string.
    success = WriteTags(fileName, [&](TTags &tags) {
                  old = tags.GetTag(name);
                  combined = CombineValue(old, mode, value);
                  tags.SetTag(name, combined);
              }).isEmpty();
    return success ? combined : old;
}

std::optional<QString> TTagUtil::ReadTagValue(const QString &fileName, const QString &tagName)
{
    TTags tags;
    // An unreadable file gives nullopt, which a caller can tell apart from a tag whose value is
    // empty.
    if (tags.LoadFromFile(fileName) != TAGS_LOAD_OK)
        return std::nullopt;
    return tags.GetTag(tagName);
}

QString TTagUtil::WriteTags(const QString &fileName, const std::function<void(TTags &)> &edit)
{
    TTags tags;
    tags.PreserveFileDateTime = true;
    const int loaded = tags.LoadFromFile(fileName);
    if (loaded == TAGS_LOAD_NOT_FOUND)
        return QStringLiteral("The file does not exist.");
    // Leaving here, before edit and SaveToFile, means that a file whose tags could not be
    // understood is not saved over.
    if (loaded != TAGS_LOAD_OK)
        return QStringLiteral("The tags could not be read (error %1).").arg(loaded);
    edit(tags);
    // Must come before the save: SaveErrorText reads the last replace failure, and one left by an
    // earlier file would otherwise be reported for this one.
    ForgetReplaceFailure();
    const int saved = tags.SaveToFile(fileName, TTagType::ttAutomatic);
    if (saved != TAGS_SAVE_OK)
        return SaveErrorText(saved, tags.FieldsNotSaved);
    return {};
}

QString TTagUtil::SaveErrorText(int saveResult, const QStringList &fieldsNotSaved)
{
    // The front's own reasons first, then why a file could not be rewritten (a hard-linked file
    // that cannot be written, a full disk), which the writers' codes alone cannot say.
    QString words = SaveFailureInWords(saveResult, fieldsNotSaved);
    if (words.isEmpty())
        words = LastReplaceFailure();
    return (words.isEmpty() ? TResourceManager::LoadString(QStringLiteral("MSG_READONLY")) : words)
           + QStringLiteral(" (error %1)").arg(saveResult);
}
