#include "ui/uFolderTreePanel.h"

#include "core/ResStrings.h"
#include "core/uBackgroundRelease.h"
#include "core/uFormat.h"

#include <QApplication>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace {

constexpr int RootCountRole = Qt::UserRole + 2; // the root's count, kept for a change of language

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

// A node that knows the position of its folder record in the tree's list: a plain member, where
// an item's data role would cost a list and a variant per node.
class TFolderNode : public QTreeWidgetItem {
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 1;
    explicit TFolderNode(std::size_t record) : QTreeWidgetItem(Type), FRecord(record) {}
    TFolderNode(QTreeWidgetItem *parent, std::size_t record) : QTreeWidgetItem(parent, Type), FRecord(record) {}
    std::size_t record() const { return FRecord; }

private:
    std::size_t FRecord;
};

// The persistent indexes of a model, which only the model itself and its subclasses may list.
struct TPersistentIndexes : QAbstractItemModel {
    static QModelIndexList of(const QAbstractItemModel &model)
    {
        return (model.*&TPersistentIndexes::persistentIndexList)();
    }
};

// Nodes and records that left the tree, freed by a worker.
struct TDroppedNodes {
    std::vector<std::unique_ptr<QTreeWidgetItem>> nodes;
    std::vector<IDirectoryInfo> records;
    std::vector<IDirectoryInfo> madeRecords; // of a tree made and not shown
    QHash<QString, QTreeWidgetItem *> index;
    std::shared_ptr<const TFolderTreePanel::TShape> shape;
};

// What comes between a node's name and its count.
constexpr char CountOpening[] = "   [";

// name + "   [count]" in one allocation.
QString withFolderCount(const QString &name, int count)
{
    const QString number = FormatCount(count);
    QString text;
    text.reserve(name.size() + number.size() + 5);
    text.append(name).append(QLatin1String(CountOpening)).append(number).append(QLatin1Char(']'));
    return text;
}

// A node's name without its count.
QString nameOfNode(const QString &text, bool counted)
{
    const qsizetype countStart = counted ? text.lastIndexOf(QLatin1String(CountOpening)) : -1;
    return countStart >= 0 ? text.left(countStart) : text;
}

// Where a node's name starts to differ from its neighbours' above and below, at the beginning of
// that word: the albums of one artist often share their first words ("Album 0012 (2011
// remaster)" beside "Album 0013 (2011 remaster)" differs from "0012" on).
qsizetype distinctStart(const QModelIndex &index, const QString &name, bool counted)
{
    qsizetype start = 0;
    for (const int step : {-1, 1}) {
        const QModelIndex other = index.sibling(index.row() + step, 0);
        if (!other.isValid())
            continue;
        const QString otherName = nameOfNode(other.data(Qt::DisplayRole).toString(), counted);
        qsizetype same = 0;
        while (same < name.size() && same < otherName.size() && name[same] == otherName[same])
            ++same;
        start = std::max(start, same);
    }
    while (start > 0 && !name[start - 1].isSpace())
        --start;
    return start;
}

// The name shortened to room pixels. Without a distinct part it loses its middle: its beginning
// and its end (an album's year and last words, a folder's number) stay readable. Otherwise the
// part where it differs from its neighbours stays first in sight, after as much of the
// beginning as fits.
QString shortenedName(const QFontMetrics &metrics, const QString &name, qsizetype distinct, int room)
{
    if (room <= 0)
        return {};
    if (distinct <= 0)
        return metrics.elidedText(name, Qt::ElideMiddle, room);
    const QString ellipsis(QChar(0x2026));
    const QString tail = name.mid(distinct);
    const int headRoom = room - metrics.horizontalAdvance(tail);
    const QString head = metrics.elidedText(name.left(distinct), Qt::ElideRight, headRoom);
    if (headRoom > metrics.horizontalAdvance(ellipsis) && !head.isEmpty())
        return head + tail;
    return metrics.elidedText(ellipsis + tail, Qt::ElideRight, room);
}

// The text of a node in the room of its row. When the whole text does not fit, the gap before
// the count (with counts shown) narrows to one blank and the name is shortened
// (shortenedName). The count is kept whole.
QString fittedNodeText(const QStyleOptionViewItem &option, const QString &text, bool counted)
{
    if (option.rect.width() <= 0)
        return text;
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // The style draws the text inside its rectangle with a focus-frame margin on either side,
    // and lays it out in fractions of a pixel, which whole pixels round down: one is kept spare.
    const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1) + 1;
    const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget).width() - margins;
    const QFontMetrics metrics(option.font);
    if (metrics.horizontalAdvance(text) <= room)
        return text;
    const QString name = nameOfNode(text, counted);
    const QString count = name.size() < text.size() ? QLatin1Char(' ') + text.mid(name.size()).trimmed() : QString();
    const qsizetype distinct = distinctStart(option.index, name, counted);
    // Measured together the two parts may take a pixel more than apart: the name gives it up.
    int nameRoom = room - metrics.horizontalAdvance(count);
    QString shortened = shortenedName(metrics, name, distinct, nameRoom);
    while (!shortened.isEmpty() && metrics.horizontalAdvance(shortened + count) > room) {
        nameRoom -= metrics.horizontalAdvance(shortened + count) - room;
        shortened = shortenedName(metrics, name, distinct, nameRoom);
    }
    if (shortened.isEmpty()) // too deep for any of the name: the count alone, without its gap
        return count.isEmpty() ? text : count.trimmed();
    return shortened + count;
}

// Draws the nodes with fittedNodeText; a shortened node's tooltip is its whole text.
class TFolderNodeDelegate : public QStyledItemDelegate {
public:
    explicit TFolderNodeDelegate(TFolderTreePanel &tree) : QStyledItemDelegate(&tree), FTree(tree) {}

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString whole = index.data(Qt::DisplayRole).toString();
        if (shownText(option, index) == whole) {
            QToolTip::hideText();
            return false;
        }
        QToolTip::showText(event->globalPos(), whole, view, option.rect);
        return true;
    }

    QString shownText(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        QStyleOptionViewItem shown = option;
        initStyleOption(&shown, index);
        return shown.text;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = fittedNodeText(*option, option->text, FTree.countsShown());
    }

private:
    TFolderTreePanel &FTree;
};

} // namespace

TFolderTreePanel::TFolderTreePanel(QWidget *parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("TreeView"));
    setHeaderHidden(true);
    setMinimumWidth(80);
    setUniformRowHeights(true);
    // A library lies six or seven levels below the root: a narrow step leaves its names room.
    setIndentation(Indentation);
    setRootIsDecorated(false); // the root is always open: its arrow would only take a step
    // Nodes fit the tree's width: a long name is shortened rather than scrolled sideways, where
    // the count behind it would be out of sight.
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new TFolderNodeDelegate(*this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    FBuilders.setMaxThreadCount(1);
    // A rebuild changes the expansion with these signals blocked: what they report is the user's.
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *node) {
        if (const IDirectoryInfo info = directoryInfo(node))
            FClosedByUser.insert(info->fullpath());
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *node) {
        if (const IDirectoryInfo info = directoryInfo(node))
            FClosedByUser.remove(info->fullpath());
    });
}

QString TFolderTreePanel::RootText()
{
    return TResourceManager::LoadString(QStringLiteral("MSG_MY_COMPUTER"));
}

QString TFolderTreePanel::FormatFolderCount(int count)
{
    return withFolderCount(QString(), count);
}

void TFolderTreePanel::translate()
{
    if (QTreeWidgetItem *root = rootNode()) {
        const QString count = root->data(0, RootCountRole).toString();
        root->setText(0, RootText() + count);
    }
}

IDirectoryInfo TFolderTreePanel::directoryInfo(const QTreeWidgetItem *node) const
{
    if (!node || node->type() != TFolderNode::Type)
        return {};
    const std::size_t record = static_cast<const TFolderNode *>(node)->record();
    return record < FDirInfoList.size() ? FDirInfoList[record] : IDirectoryInfo();
}

IDirectoryInfo TFolderTreePanel::GetSelectedDirectoryInfo() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? IDirectoryInfo() : directoryInfo(selected.first());
}

QString TFolderTreePanel::shownText(QTreeWidgetItem *node) const
{
    const QModelIndex index = indexFromItem(node);
    if (!index.isValid())
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return static_cast<const TFolderNodeDelegate *>(itemDelegateForIndex(index))->shownText(option, index);
}

QStringList TFolderTreePanel::OpenedFolders() const
{
    QStringList opened = ExpandedFolders();
    for (const QString &path : FOpenedButHidden)
        if (!FTreeIndex.contains(path))
            opened << path;
    return opened;
}

QStringList TFolderTreePanel::ExpandedFolders() const
{
    // The view keeps every expanded node as a persistent index of its model (collapsed ancestors
    // or not): asking those few takes a moment, where asking each of ninety thousand nodes held
    // the window.
    QStringList list;
    for (const QModelIndex &index : TPersistentIndexes::of(*model()))
        if (index.isValid() && index.column() == 0 && index.parent().isValid() && isExpanded(index))
            if (const IDirectoryInfo info = directoryInfo(itemFromIndex(index)))
                list << info->fullpath();
    return list;
}

QStringList TFolderTreePanel::selectedFolderAndAncestors() const
{
    QStringList paths;
    for (QTreeWidgetItem *node = currentItem(); node; node = node->parent())
        if (const IDirectoryInfo info = directoryInfo(node))
            paths << info->fullpath();
    return paths;
}

void TFolderTreePanel::dropNodesLater()
{
    // Ten thousand nodes with their records take a while to free: a worker frees them, so that
    // the wait does not hold the window. Taken out of the view as one branch, they leave it
    // without a model notice each and belong to no view any more.
    auto dropped = std::make_shared<TDroppedNodes>();
    while (topLevelItemCount() > 0)
        dropped->nodes.emplace_back(takeTopLevelItem(0));
    dropped->records = std::exchange(FDirInfoList, {});
    dropped->index = std::exchange(FTreeIndex, {});
    dropped->shape = std::exchange(FShownShape, {});
    FShownOrder.clear();
    ReleaseInBackground(std::move(dropped));
}

// A rebuild whose nodes a worker makes.
struct TFolderTreePanel::TBuild {
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::function<void(QTreeWidgetItem *node)> shown;
};

TFolderTreePanel::~TFolderTreePanel()
{
    cancelBuild();
    FBuilders.waitForDone();
    // Freeing ninety thousand nodes would hold the closing window: a worker frees them. The
    // window that listens to the tree is half gone by now, so the tree tells it nothing.
    blockSignals(true);
    dropNodesLater();
}

TFolderTreePanel::TNodes TFolderTreePanel::makeNodes(const TDirectoryList &folders, const TFolderCounts *counts,
                                                     bool countSubfolders, const QString &rootText)
{
    TNodes nodes;
    nodes.folders = folders.size();
    nodes.counted = counts != nullptr;
    const auto withCount = [&](const QString &text, const QString &path) {
        return counts ? withFolderCount(text, counts->of(path, countSubfolders)) : text;
    };
    // Nodes are made apart from the view and join it at once: a node added to the view one by
    // one costs a model notice each, which for ten thousand folders holds the window.
    const auto addNode = [&](QTreeWidgetItem *parent, const IDirectoryInfo &info,
                             const QString &text) -> QTreeWidgetItem * {
        const std::size_t record = nodes.records.size();
        auto *node = new TFolderNode(parent, record);
        node->setText(0, text);
        nodes.records.push_back(info);
        nodes.index.insert(info->fullpath(), node);
        return node;
    };
    nodes.records.reserve(folders.size() + 1);
    nodes.index.reserve(qsizetype(folders.size()));
    auto root = std::make_shared<TDirectoryInfo>();
    root->setName(QStringLiteral("root"));
    nodes.root = std::make_unique<TFolderNode>(nodes.records.size());
    nodes.root->setText(0, rootText);
    nodes.records.push_back(root);
    QTreeWidgetItem *rootItem = nodes.root.get();
    for (const IDirectoryInfo &folder : folders) {
        const QString path = folder->fullpath();
        const QString parent = parentOf(path);
        if (!parent.isEmpty() && !nodes.index.contains(parent)) {
            QTreeWidgetItem *above = rootItem;
            for (const auto &[element, accumulated] : pathChain(parent)) {
                QTreeWidgetItem *existing = nodes.index.value(accumulated);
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
        QTreeWidgetItem *above = parent.isEmpty() ? rootItem : nodes.index.value(parent, rootItem);
        addNode(above, folder, withCount(text, path));
    }
    if (counts) {
        const QString count = FormatFolderCount(counts->of(QString(), true));
        rootItem->setData(0, RootCountRole, count);
        rootItem->setText(0, rootText + count);
    }
    describeShape(nodes);
    return nodes;
}

void TFolderTreePanel::describeShape(TNodes &nodes)
{
    nodes.shape = std::make_shared<TShape>();
    TShape &shape = *nodes.shape;
    shape.reserve(nodes.records.size());
    nodes.order.reserve(nodes.records.size());
    const std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *node, int row) {
        const std::size_t record = static_cast<TFolderNode *>(node)->record();
        const std::size_t at = shape.size();
        shape.push_back({nodes.records[record]->fullpath(), node->text(0), 1, row, record});
        nodes.order.push_back(node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), i);
        shape[at].branch = int(shape.size() - at);
    };
    walk(nodes.root.get(), 0);
}

void TFolderTreePanel::findChange(TNodes &nodes, std::shared_ptr<const TShape> base)
{
    if (!base || base->empty() || !nodes.shape)
        return;
    const TShape &shown = *base;
    const TShape &now = *nodes.shape;
    TShapeChange change;
    change.shownOf.resize(now.size());
    // Both lists are depth first: the new one is the shown one without some whole branches
    // exactly when walking them side by side skips only shown branches.
    std::size_t j = 0;
    for (std::size_t i = 0; i < shown.size();) {
        if (j < now.size() && shown[i].path == now[j].path) {
            if (shown[i].text != now[j].text)
                change.texts.emplace_back(int(i), int(j));
            change.shownOf[j++] = int(i++);
            continue;
        }
        if (i == 0)
            return; // another root
        change.goneBranches.push_back(int(i));
        for (int k = 0; k < shown[i].branch; ++k)
            change.gone.push_back(int(i) + k);
        i += std::size_t(shown[i].branch);
    }
    // A folder the shown tree lacks, or as much to change as to show anew.
    if (j != now.size() || change.gone.size() + change.texts.size() >= now.size())
        return;
    nodes.base = std::move(base);
    nodes.change = std::move(change);
}

void TFolderTreePanel::applyChange(TNodes &nodes)
{
    const TShapeChange &change = *nodes.change;
    const TShape &shown = *FShownShape;
    TShape &now = *nodes.shape;
    auto dropped = std::make_shared<TDroppedNodes>();
    // The last branch first, so that the rows of those before it stay as they were.
    for (auto at = change.goneBranches.rbegin(); at != change.goneBranches.rend(); ++at) {
        QTreeWidgetItem *node = FShownOrder[std::size_t(*at)];
        QTreeWidgetItem *parent = node->parent();
        const int row = shown[std::size_t(*at)].row;
        dropped->nodes.emplace_back(parent->takeChild(parent->child(row) == node ? row : parent->indexOfChild(node)));
    }
    dropped->records.reserve(change.gone.size());
    for (const int gone : change.gone) {
        const TShownNode &node = shown[std::size_t(gone)];
        FTreeIndex.remove(node.path);
        dropped->records.push_back(std::exchange(FDirInfoList[node.record], {}));
    }
    {
        // A model notice for each text would look for its row among the shown ones: the view
        // repaints once instead.
        const QSignalBlocker quiet(model());
        for (const auto &[at, from] : change.texts)
            FShownOrder[std::size_t(at)]->setText(0, now[std::size_t(from)].text);
        rootNode()->setData(0, RootCountRole, nodes.root->data(0, RootCountRole));
    }
    viewport()->update();
    // The kept nodes carry the new records (a folder between others is made anew each time)
    // under their own numbers.
    std::vector<QTreeWidgetItem *> order(now.size());
    for (std::size_t j = 0; j < now.size(); ++j) {
        const TShownNode &was = shown[std::size_t(change.shownOf[j])];
        order[j] = FShownOrder[std::size_t(change.shownOf[j])];
        IDirectoryInfo &kept = FDirInfoList[was.record];
        IDirectoryInfo &fresh = nodes.records[now[j].record];
        if (kept != fresh)
            std::swap(kept, fresh);
        now[j].record = was.record;
    }
    FShownOrder = std::move(order);
    dropped->nodes.push_back(std::move(nodes.root));
    dropped->madeRecords = std::exchange(nodes.records, {});
    dropped->index = std::exchange(nodes.index, {});
    dropped->shape = std::exchange(FShownShape, {});
    ReleaseInBackground(std::move(dropped));
}

QTreeWidgetItem *TFolderTreePanel::showNodes(TNodes nodes)
{
    const QStringList expanded = OpenedFolders();
    const QStringList wanted = selectedFolderAndAncestors();

    const bool signalsWereBlocked = blockSignals(true);
    setUpdatesEnabled(false);
    // A tree that only lost some branches, and whose folders are not all to be expanded anew,
    // is changed in place: putting ninety thousand nodes in the view and taking them out again
    // holds the window.
    const bool inPlace = nodes.change && nodes.base == FShownShape && rootNode()
                         && (!expanded.isEmpty() || nodes.folders >= size_t(ExpandAllBelow));
    nodes.base.reset(); // the shown shape is freed with the nodes that leave, on a worker
    if (inPlace) {
        applyChange(nodes);
    } else {
        dropNodesLater();
        FDirInfoList = std::move(nodes.records);
        FTreeIndex = std::move(nodes.index);
        FShownOrder = std::move(nodes.order);
        addTopLevelItem(nodes.root.release());
    }
    FShownShape = std::move(nodes.shape);
    FCountsShown = nodes.counted;
    QTreeWidgetItem *rootItem = rootNode();

    FOpenedButHidden.clear();
    if (!expanded.isEmpty()) {
        for (const QString &path : expanded) {
            if (QTreeWidgetItem *node = FTreeIndex.value(path))
                node->setExpanded(true);
            else
                FOpenedButHidden << path;
        }
        rootItem->setExpanded(true);
    } else if (nodes.folders < size_t(ExpandAllBelow)) {
        expandAll();
    } else {
        rootItem->setExpanded(true);
    }
    // A folder the user closed stays closed, also where a search's small tree was opened whole.
    for (const QString &path : std::as_const(FClosedByUser))
        if (QTreeWidgetItem *node = FTreeIndex.value(path))
            node->setExpanded(false);
    setUpdatesEnabled(true);
    blockSignals(signalsWereBlocked);

    for (const QString &path : wanted)
        if (QTreeWidgetItem *node = FTreeIndex.value(path))
            return node;
    return rootItem;
}

bool TFolderTreePanel::isBuildRunning(const std::shared_ptr<std::atomic<bool>> &cancelled) const
{
    return !cancelled->load() && FBuild && FBuild->cancelled == cancelled;
}

QTreeWidgetItem *TFolderTreePanel::BuildFolderTree(TFileInfoManager &index, bool showCount, bool countSubfolders,
                                                   const TDirectoryList *visibleFolders)
{
    TDirectoryMap map;
    TDirectoryList gathered;
    if (!visibleFolders)
        gathered = index.GetVisibleFolders(map, false);
    return ShowFolderTree(
        PrepareFolderTree(index, visibleFolders ? *visibleFolders : gathered, showCount, countSubfolders, RootText()));
}

TFolderTreePanel::TNodes TFolderTreePanel::PrepareFolderTree(TFileInfoManager &index,
                                                             const TDirectoryList &visibleFolders, bool showCount,
                                                             bool countSubfolders, const QString &rootText)
{
    index.clearCounter();
    const TFolderCounts counts = showCount ? index.CountVisibleFiles(visibleFolders) : TFolderCounts();
    return makeNodes(visibleFolders, showCount ? &counts : nullptr, countSubfolders, rootText);
}

QTreeWidgetItem *TFolderTreePanel::ShowFolderTree(TNodes nodes)
{
    // A rebuild still running in the background ends here; what waits for it gets this tree.
    const std::function<void(QTreeWidgetItem *)> waiting = FBuild ? std::move(FBuild->shown) : nullptr;
    cancelBuild();
    QTreeWidgetItem *node = showNodes(std::move(nodes));
    if (waiting)
        waiting(node);
    return node;
}

void TFolderTreePanel::BuildFolderTreeInBackground(TFileInfoManager &index, TDirectoryList visibleFolders,
                                                   bool showCount, bool countSubfolders,
                                                   std::function<void(QTreeWidgetItem *node)> shown)
{
    cancelBuild();
    index.clearCounter();
    // The counts read the index, so they are taken here; the worker reads only the folders and
    // the counts, which no one else holds.
    struct TInput {
        TDirectoryList folders;
        TFolderCounts counts;
    };
    auto input = std::make_shared<TInput>();
    input->folders = std::move(visibleFolders);
    if (showCount)
        input->counts = index.CountVisibleFiles(input->folders);
    FBuild = std::make_unique<TBuild>();
    FBuild->shown = std::move(shown);
    FBuilders.start([this, input, showCount, countSubfolders, root = RootText(), cancelled = FBuild->cancelled,
                     shown = FShownShape]() mutable {
        if (cancelled->load())
            return;
        auto nodes = std::make_shared<TNodes>(
            makeNodes(input->folders, showCount ? &input->counts : nullptr, countSubfolders, root));
        findChange(*nodes, std::move(shown));
        QMetaObject::invokeMethod(
            this,
            [this, nodes, cancelled]() mutable {
                if (!isBuildRunning(cancelled)) {
                    ReleaseInBackground(std::move(nodes));
                    return;
                }
                QTreeWidgetItem *node = showNodes(std::move(*nodes));
                // The receiver follows in a turn of its own: showing the nodes took this one's share.
                QTimer::singleShot(0, this, [this, node, cancelled] {
                    if (!isBuildRunning(cancelled))
                        return;
                    const std::function<void(QTreeWidgetItem *)> done = std::move(FBuild->shown);
                    FBuild.reset();
                    done(node);
                });
            },
            Qt::QueuedConnection);
    });
}

void TFolderTreePanel::cancelBuild()
{
    if (FBuild)
        FBuild->cancelled->store(true);
    FBuild.reset();
}

void TFolderTreePanel::FollowFolder(const QString &fullpath)
{
    QTreeWidgetItem *node = nodeOf(fullpath);
    for (const QTreeWidgetItem *way = node; way; way = way->parent())
        if (const IDirectoryInfo info = directoryInfo(way); info && FClosedByUser.contains(info->fullpath()))
            return;
    expandWithAncestors(node);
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
