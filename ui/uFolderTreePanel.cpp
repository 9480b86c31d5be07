#include "ui/uFolderTreePanel.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"

#include <QHeaderView>

namespace {

constexpr int RecordRole = Qt::UserRole + 1;

QString rootText()
{
    return TResourceManager::LoadString(QStringLiteral("MSG_MY_COMPUTER"));
}

// The folder above a path: "/" above "/Music", none above "/" or a bare name.
QString parentOf(const QString &path)
{
    if (path == QLatin1String("/"))
        return {};
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// The path's elements with the path each one ends: "/a/b" gives ("/", "/"), ("a", "/a"),
// ("b", "/a/b").
std::vector<std::pair<QString, QString>> pathChain(const QString &path)
{
    std::vector<std::pair<QString, QString>> chain;
    QString accumulated;
    if (path.startsWith(QLatin1Char('/'))) {
        accumulated = QStringLiteral("/");
        chain.emplace_back(accumulated, accumulated);
    }
    for (const QString &element : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!accumulated.isEmpty() && accumulated != QLatin1String("/"))
            accumulated += QLatin1Char('/');
        accumulated += element;
        chain.emplace_back(element, accumulated);
    }
    return chain;
}

} // namespace

TFolderTreePanel::TFolderTreePanel(QWidget *parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("TreeView"));
    setHeaderHidden(true);
    setMinimumWidth(80);
    setUniformRowHeights(true);
    // Long folder names scroll sideways instead of being cut off.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

QString TFolderTreePanel::FormatFolderCount(int count)
{
    return QStringLiteral("   [") + FormatCount(count) + QLatin1Char(']');
}

void TFolderTreePanel::translate()
{
    if (QTreeWidgetItem *root = rootNode()) {
        const QString count = root->data(0, Qt::UserRole + 2).toString();
        root->setText(0, rootText() + count);
    }
}

IDirectoryInfo TFolderTreePanel::directoryInfo(const QTreeWidgetItem *node) const
{
    if (!node)
        return {};
    bool ok = false;
    const int index = node->data(0, RecordRole).toInt(&ok);
    return ok && index >= 0 && size_t(index) < FDirInfoList.size() ? FDirInfoList[size_t(index)] : IDirectoryInfo();
}

IDirectoryInfo TFolderTreePanel::GetSelectedDirectoryInfo() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? IDirectoryInfo() : directoryInfo(selected.first());
}

QTreeWidgetItem *TFolderTreePanel::addNode(QTreeWidgetItem *parent, const IDirectoryInfo &info, const QString &text)
{
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    node->setText(0, text);
    node->setData(0, RecordRole, int(FDirInfoList.size()));
    FDirInfoList.push_back(info);
    if (parent)
        FTreeIndex.insert(info->fullpath(), node);
    return node;
}

void TFolderTreePanel::CollectExpandedFolders(QTreeWidgetItem *node, QStringList &list) const
{
    if (!node)
        return;
    const IDirectoryInfo info = directoryInfo(node);
    if (info && node->isExpanded() && node->parent())
        list << info->fullpath();
    for (int i = 0; i < node->childCount(); ++i)
        CollectExpandedFolders(node->child(i), list);
}

QTreeWidgetItem *TFolderTreePanel::BuildFolderTree(TFileInfoManager &index, bool showCount, bool countSubfolders,
                                                   const TDirectoryList *visibleFolders)
{
    index.clearCounter();
    QStringList expanded;
    CollectExpandedFolders(rootNode(), expanded);
    // The selected folder and its ancestors, nearest first.
    QStringList wanted;
    for (QTreeWidgetItem *node = currentItem(); node; node = node->parent())
        if (const IDirectoryInfo info = directoryInfo(node))
            wanted << info->fullpath();

    const bool signalsWereBlocked = blockSignals(true);
    setUpdatesEnabled(false);
    clear();
    FDirInfoList.clear();
    FTreeIndex.clear();

    const auto withCount = [&](const QString &text, const QString &path) {
        return showCount ? text + FormatFolderCount(index.GetFileCountForFolder(path, countSubfolders)) : text;
    };
    auto root = std::make_shared<TDirectoryInfo>();
    root->setName(QStringLiteral("root"));
    QTreeWidgetItem *rootItem = addNode(nullptr, root, rootText());

    TDirectoryMap map;
    const TDirectoryList folders = visibleFolders ? *visibleFolders : index.GetVisibleFolders(map, false);
    for (const IDirectoryInfo &folder : folders) {
        const QString path = folder->fullpath();
        const QString parent = parentOf(path);
        if (!parent.isEmpty() && !FTreeIndex.contains(parent)) {
            QTreeWidgetItem *above = rootItem;
            for (const auto &[element, accumulated] : pathChain(parent)) {
                QTreeWidgetItem *existing = FTreeIndex.value(accumulated);
                if (!existing) {
                    auto info = std::make_shared<TDirectoryInfo>();
                    info->setName(element);
                    info->setFullpath(accumulated);
                    info->setParent(parentOf(accumulated));
                    existing = addNode(above, info, withCount(element, accumulated));
                }
                above = existing;
            }
        }
        // The root folder "/" has no name of its own: it shows as "/".
        const QString text = path == QLatin1String("/") ? path : folder->name();
        QTreeWidgetItem *above = parent.isEmpty() ? rootItem : FTreeIndex.value(parent, rootItem);
        addNode(above, folder, withCount(text, path));
    }

    if (!expanded.isEmpty()) {
        for (const QString &path : expanded)
            if (QTreeWidgetItem *node = FTreeIndex.value(path))
                node->setExpanded(true);
        rootItem->setExpanded(true);
    } else if (folders.size() < size_t(ExpandAllBelow)) {
        expandAll();
    } else {
        rootItem->setExpanded(true);
    }
    if (showCount) {
        const QString count = FormatFolderCount(index.GetFileCountForFolder(QString(), true));
        rootItem->setData(0, Qt::UserRole + 2, count);
        rootItem->setText(0, rootItem->text(0) + count);
    }
    setUpdatesEnabled(true);
    blockSignals(signalsWereBlocked);

    for (const QString &path : wanted)
        if (QTreeWidgetItem *node = FTreeIndex.value(path))
            return node;
    return rootItem;
}

void TFolderTreePanel::expandWithAncestors(QTreeWidgetItem *node)
{
    for (; node; node = node->parent())
        node->setExpanded(true);
}

bool TFolderTreePanel::SelectFolderInTree(QTreeWidgetItem *node, const QString &path, bool expand)
{
    if (!node)
        return false;
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem *child = node->child(i);
        const IDirectoryInfo info = directoryInfo(child);
        if (info && info->fullpath() == path) {
            if (expand)
                child->setExpanded(true);
            if (child->isExpanded()) {
                expandWithAncestors(child);
                clearSelection();
                setCurrentItem(child);
                scrollToItem(child);
                setFocus();
            }
            return true;
        }
        if (SelectFolderInTree(child, path, expand))
            return true;
    }
    return false;
}

bool TFolderTreePanel::ExpandFolderInTree(QTreeWidgetItem *node, const QString &path, bool select)
{
    const IDirectoryInfo info = directoryInfo(node);
    if (!info || !path.startsWith(info->fullpath()))
        return false;
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem *child = node->child(i);
        const IDirectoryInfo childInfo = directoryInfo(child);
        if (childInfo && childInfo->fullpath() == path) {
            if (select)
                setCurrentItem(child);
            expandWithAncestors(child);
            return true;
        }
        if (ExpandFolderInTree(child, path, select)) {
            expandWithAncestors(child);
            return true;
        }
    }
    return false;
}
