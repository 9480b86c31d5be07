#pragma once
// The folder tree beside the grid: a root node for the whole computer, below it every folder
// that holds a visible file, with the folders between them as intermediate nodes ("/" is the
// first level, names compare with exact case). Every node carries its folder record. A rebuild
// keeps the user's expanded folders and the selected folder (or its nearest shown ancestor).

#include "core/uFileInfo.h"
#include "core/uFileInfoManager.h"

#include <QHash>
#include <QTreeWidget>

class TFolderTreePanel : public QTreeWidget {
    Q_OBJECT
public:
    // Without remembered expansions, everything is expanded below this many folders.
    static constexpr int ExpandAllBelow = 50;

    explicit TFolderTreePanel(QWidget *parent = nullptr);

    // Rebuilds the tree from the visible records of the index and returns the node to select:
    // the previously selected folder, else its nearest shown ancestor, else the root. With
    // showCount each node shows its number of visible files (with subfolders when asked).
    // visibleFolders, when given, are the index's folders of visible records gathered already.
    QTreeWidgetItem *BuildFolderTree(TFileInfoManager &index, bool showCount, bool countSubfolders,
                                     const TDirectoryList *visibleFolders = nullptr);
    // The folder record of a node (the root's has an empty full path); none for none.
    IDirectoryInfo directoryInfo(const QTreeWidgetItem *node) const;
    // The folder record of the selected node; none without a selection.
    IDirectoryInfo GetSelectedDirectoryInfo() const;
    QTreeWidgetItem *rootNode() const { return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr; }
    // The node of a folder path, none when the tree does not show it.
    QTreeWidgetItem *nodeOf(const QString &fullpath) const { return FTreeIndex.value(fullpath); }

    // Searches the folder below node, depth first; with expand it is expanded. An expanded
    // folder is selected (its ancestors expanded) and gets the focus. Whether it was found.
    bool SelectFolderInTree(QTreeWidgetItem *node, const QString &path, bool expand);
    // Searches the folder below node (whose path must begin the folder's): the folder is
    // selected when select is set, and it and its ancestors are expanded. Whether it was found.
    bool ExpandFolderInTree(QTreeWidgetItem *node, const QString &path, bool select);
    // Expands the node and all its ancestors.
    void expandWithAncestors(QTreeWidgetItem *node);
    // The root node's text from the catalogue ("MSG_MY_COMPUTER").
    void translate();

    // "   [" + the count with thousands separators + "]".
    static QString FormatFolderCount(int count);

private:
    // A node under parent, or a root apart from the view for none.
    QTreeWidgetItem *addNode(QTreeWidgetItem *parent, const IDirectoryInfo &info, const QString &text);
    void CollectExpandedFolders(QTreeWidgetItem *node, QStringList &list) const;
    // The full paths of the selected node and its ancestors, nearest first.
    QStringList selectedFolderAndAncestors() const;
    void dropNodesLater();
    // The root node with the nodes of these folders and of the folders between, apart from the
    // view; with counts each node's text shows its number.
    QTreeWidgetItem *buildNodes(const TDirectoryList &folders, const TFolderCounts *counts, bool countSubfolders);

    std::vector<IDirectoryInfo> FDirInfoList; // by the index each node carries
    QHash<QString, QTreeWidgetItem *> FTreeIndex;
};
