#pragma once
// File-name tests (supported audio and playlist extensions, wildcard masks) and the content
// digest that identifies a file.

#include <QString>
#include <QStringList>

// Supported audio extensions, upper case without the dot, in the order they are compared.
const QStringList &AudioExtensions();
// Playlist extensions (M3U, M3U8, PLS).
const QStringList &PlaylistExtensions();

// The extension (after the last "." of the name's last element) is a supported one, any case.
bool IsAudioFile(const QString &fileName);
bool IsPlaylistFile(const QString &fileName);
// An extension with or without its leading dot.
bool IsAudioExtension(const QString &extension);
bool IsPlaylistExtension(const QString &extension);

// True when the list is empty or the name matches one of its ";"-separated wildcard masks
// ("*", "?", "[set]", "[!set]", ranges "a-z"), without regard to case; blanks stay part of a mask.
bool MatchesMaskList(const QString &maskList, const QString &fileName);

// Bytes of a file that the digest covers: the first 1 MiB, or the whole file when shorter.
inline constexpr qint64 kMD5ReadLimit = 1024 * 1024;
// MD5 of those bytes as 32 lower-case hex digits; empty when the file cannot be read.
QString GetFileMD5(const QString &fileName);
