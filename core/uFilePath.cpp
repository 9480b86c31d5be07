/*
 * Splits a path after its last "/" and hashes, compares and joins the two parts. Since paths split
 * at the same place, equal paths have equal parts, which lets hash and comparison work part by
 * part.
 */
#include "core/uFilePath.h"

#include <QHashFunctions>

namespace {

// Texts of one folder are mostly the same shared copy: equal without reading them.
bool sameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a.data() == b.data() || a == b);
}

} // namespace

TFilePathView TFilePathView::of(QStringView path)
{
    // Without a "/", lastIndexOf gives -1, so nameStart is 0 and the folder is empty.
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    return {path.first(nameStart), path.sliced(nameStart)};
}

std::size_t TFilePathView::hash(std::size_t seed) const
{
    return qHash(name, qHash(folder, seed));
}

bool operator==(TFilePathView a, TFilePathView b)
{
    return sameText(a.name, b.name) && sameText(a.folder, b.folder);
}

TFilePath TFilePath::of(const QString &path, const TSharedText &sameFolder)
{
    const TFilePathView parts = TFilePathView::of(path);
    // Sharing the given folder text avoids making another copy and its upper case.
    if (sameText(parts.folder, sameFolder.text()))
        return TFilePath(sameFolder, parts.name.toString());
    if (parts.folder.isEmpty())
        return TFilePath({}, path);
    return TFilePath(TSharedText::withUpper(parts.folder.toString()), parts.name.toString());
}

QString TFilePath::toString() const
{
    if (FFolder.text().isEmpty())
        return FName;
    if (FName.isEmpty())
        return FFolder.text();
    QString path;
    path.reserve(size());
    return path.append(FFolder.text()).append(FName);
}

bool operator==(const TFilePath &a, QStringView path)
{
    const TFilePathView parts = a.view();
    // With the sizes equal, prefix and suffix cover the path without gap or overlap.
    return path.size() == parts.size() && path.startsWith(parts.folder) && path.endsWith(parts.name);
}
