/*
 * Turns imported names into folder paths and keeps the growing list of them as one JSON text in
 * the settings. Recording reads the stored list, appends the roots that are new and writes the
 * whole list back, so the stored order is that of first import. Standard exceptions from the store
 * are logged instead of reaching the caller.
 */
#include "core/uImportRoots.h"

#include "core/uLogger.h"
#include "core/uRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {

const QString kSection = QStringLiteral("Settings");
// A JSON list of texts: a folder's name may hold any character but "/" and NUL, a line break too.
const QString kName = QStringLiteral("ImportRoots");

} // namespace

QStringList TImportRoots::Load()
{
    QStringList roots;
    try {
        const QJsonArray stored =
            QJsonDocument::fromJson(TRegistryEx::ReadStringDefault(kSection, kName, QString()).toUtf8()).array();
        // Text that is no JSON array gives an empty list here, so the loop simply finds nothing.
        for (const QJsonValue &root : stored)
            if (root.isString() && !root.toString().isEmpty())
                roots << root.toString();
    } catch (const std::exception &e) {
        TLogger::LogException(QStringLiteral("TImportRoots"), QStringLiteral("Reading the import roots"), e, false);
    }
    return roots;
}

void TImportRoots::Record(const QStringList &importedNames)
{
    try {
        QStringList roots = Load();
        const qsizetype recorded = roots.size();
        QSet<QString> known(roots.begin(), roots.end());
        for (const QString &name : importedNames) {
            const QString root = RootOf(name);
            if (root.isEmpty() || known.contains(root))
                continue;
            known.insert(root);
            roots << root;
        }
        // Nothing new was added, so the store is left untouched.
        if (roots.size() == recorded)
            return;
        TRegistryEx::WriteString(
            kSection, kName,
            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(roots)).toJson(QJsonDocument::Compact)));
    } catch (const std::exception &e) {
        TLogger::LogException(QStringLiteral("TImportRoots"), QStringLiteral("Recording the import roots"), e, false);
    }
}

QString TImportRoots::RootOf(const QString &name)
{
    if (name.isEmpty())
        return {};
    const QFileInfo info(name);
    // "/music/a/b.flac" and the folder "/music/a/" both give "/music/a", so they count as one
    // root.
    return QDir::cleanPath(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}
