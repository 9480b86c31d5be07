#pragma once
// The area of the folder tree beside the grid. It lists nothing yet: the folder tree arrives
// with its own unit and takes this area's place.

#include <QTreeWidget>

class TFolderTreePanel : public QTreeWidget {
    Q_OBJECT
public:
    explicit TFolderTreePanel(QWidget *parent = nullptr);
};
