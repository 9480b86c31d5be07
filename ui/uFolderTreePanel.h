#pragma once
// The folder tree beside the grid: a root node for the whole computer, below it every folder
// that holds a visible file, with the folders between them as intermediate nodes ("/" is the
// first level, names compare with exact case). Every node carries its folder record. A rebuild
// keeps the user's expanded folders (also those a search hid for a while), the folders the user
// collapsed, and the selected folder (or its nearest shown ancestor). A name too long for the tree's width loses its
// middle, never its count; the tooltip shows the whole text.

#include "core/uFileInfo.h"
#include "core/uFileInfoManager.h"

#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QTreeWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TFolderTreePanel : public QTreeWidget {
    Q_OBJECT
public:
    // Without remembered expansions, everything is expanded below this many folders.
    static constexpr int ExpandAllBelow = 50;
    // The step from a level to the next, in pixels: room for the branch arrow and little more.
    static constexpr int Indentation = 8;

    explicit TFolderTreePanel(QWidget *parent = nullptr);

    // Rebuilds the tree from the visible records of the index and returns the node to select:
    // the previously selected folder, else its nearest shown ancestor, else the root. With
    // showCount each node shows its number of visible files (with subfolders when asked).
    // visibleFolders, when given, are the index's folders of visible records gathered already.
    QTreeWidgetItem *BuildFolderTree(TFileInfoManager &index, bool showCount, bool countSubfolders,
                                     const TDirectoryList *visibleFolders = nullptr);
    // The same rebuild from the folders of the visible records, with the nodes made on a worker:
    // the tree stays as it is, usable, until shown receives the node to select. A newer
    // rebuild in the background ends one still running unapplied; a rebuild at once ends it
    // too, and shown receives that tree's node.
    void BuildFolderTreeInBackground(TFileInfoManager &index, TDirectoryList visibleFolders, bool showCount,
                                     bool countSubfolders, std::function<void(QTreeWidgetItem *node)> shown);
    bool isBuilding() const { return FBuild != nullptr; }
    // Ends a rebuild in the background unapplied.
    void cancelBuild();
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
    // The same for the folder of the grid's current file, unless the user collapsed the folder
    // or one on the way to it: the tree follows the grid without undoing the user's choice.
    void FollowFolder(const QString &fullpath);
    // The root node's text from the catalogue ("MSG_MY_COMPUTER").
    void translate();

    // "   [" + the count with thousands separators + "]".
    static QString FormatFolderCount(int count);
    // Whether the nodes show their counts.
    bool countsShown() const { return FCountsShown; }
    // The node's text as the tree draws it in the room its row leaves: a name too long is
    // shortened, a count stays whole.
    QString shownText(QTreeWidgetItem *node) const;

    ~TFolderTreePanel() override;

    // A node of a tree as the view lists it, depth first, kept apart from the view so that a
    // worker can compare the next tree with the one shown.
    struct TShownNode {
        QString path; // the root's is empty
        QString text;
        int branch = 1; // this node and all below it
        int row = 0;    // among its parent's children
        std::size_t record = 0;
    };
    using TShape = std::vector<TShownNode>;
    // How a new tree differs from the shown one when it only lacks whole branches and some
    // texts changed, as after rows left the catalogue: node numbers are depth-first positions.
    struct TShapeChange {
        std::vector<int> goneBranches;          // shown nodes whose branch goes, in order
        std::vector<int> gone;                  // every shown node that goes
        std::vector<std::pair<int, int>> texts; // shown node, the new node whose text it takes
        std::vector<int> shownOf;               // for each new node, the shown node it is
    };

    // The nodes of a tree made apart from the view, on any thread.
    struct TNodes {
        std::unique_ptr<QTreeWidgetItem> root;
        std::vector<IDirectoryInfo> records; // by the index each node carries
        QHash<QString, QTreeWidgetItem *> index;
        size_t folders = 0; // with files
        bool counted = false;
        std::shared_ptr<TShape> shape;        // these nodes, depth first
        std::vector<QTreeWidgetItem *> order; // the same nodes, depth first
        std::shared_ptr<const TShape> base;   // the shown tree change was found against
        std::optional<TShapeChange> change;   // none: the nodes take the shown ones' place
    };
    // The nodes BuildFolderTree makes of the visible folders, made on a thread that has the
    // index to itself (the counts are written into the index's folders).
    static TNodes PrepareFolderTree(TFileInfoManager &index, const TDirectoryList &visibleFolders, bool showCount,
                                    bool countSubfolders, const QString &rootText);
    // Shows a tree PrepareFolderTree made, as BuildFolderTree shows its own.
    QTreeWidgetItem *ShowFolderTree(TNodes nodes);
    // The root node's text as the catalogue gives it now.
    static QString RootText();

private:
    struct TBuild;
    // The root node with the nodes of these folders and of the folders between; with counts
    // each node's text shows its number.
    static TNodes makeNodes(const TDirectoryList &folders, const TFolderCounts *counts, bool countSubfolders,
                            const QString &rootText);
    // The nodes' shape and order, depth first.
    static void describeShape(TNodes &nodes);
    // How the nodes differ from the shown tree of shape base, when a change in place can show
    // them for less than a swap of the whole tree.
    static void findChange(TNodes &nodes, std::shared_ptr<const TShape> base);
    // Brings the shown nodes in line with the new ones as nodes.change says; the new ones go.
    void applyChange(TNodes &nodes);
    // Puts the nodes in the view in place of the present ones, with the user's expanded folders;
    // returns the node to select.
    QTreeWidgetItem *showNodes(TNodes nodes);
    // Whether the rebuild of this flag is still the one to show.
    bool isBuildRunning(const std::shared_ptr<std::atomic<bool>> &cancelled) const;
    // The folders of the expanded nodes below the root.
    QStringList ExpandedFolders() const;
    // The folders the user opened: those open now, and those opened before that the tree does
    // not show at present (a search or a filter hides them).
    QStringList OpenedFolders() const;
    // The full paths of the selected node and its ancestors, nearest first.
    QStringList selectedFolderAndAncestors() const;
    void dropNodesLater();

    std::vector<IDirectoryInfo> FDirInfoList;   // by the index each node carries
    std::shared_ptr<const TShape> FShownShape;  // the shown nodes, depth first
    std::vector<QTreeWidgetItem *> FShownOrder; // the same nodes, depth first
    QHash<QString, QTreeWidgetItem *> FTreeIndex;
    QStringList FOpenedButHidden;
    QSet<QString> FClosedByUser; // folders the user collapsed and has not opened since
    bool FCountsShown = false;
    std::unique_ptr<TBuild> FBuild;
    QThreadPool FBuilders;
};
