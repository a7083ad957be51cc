#pragma once
// The folder tree control (FoldersVST): a tree view without header over a FolderTree,
// with three-state check boxes, full-row selection, the Insert and Delete keys and
// the pop-up menu "Collapse All", "Expand All", "Uncheck All" (PopupMenu2).

#include "foldertree/FolderTree.h"
#include "foldertree/TreeViewExpansion.h"

#include <QIcon>
#include <QList>
#include <QTreeView>

class QMenu;

namespace foldertree {

class FolderTreeView : public QTreeView {
    Q_OBJECT
public:
    // The folder tree must outlive the view. The view installs the busy cursor for
    // store loading.
    explicit FolderTreeView(FolderTree& folders, QWidget* parent = nullptr);
    ~FolderTreeView() override;

    // The item-type pictures, indexed by item-type code (OutlookImages).
    void setImages(const QList<QIcon>& images);

    FolderTree& folders() const { return folders_; }
    QMenu* popupMenu() const { return popupMenu_; }
    // The focused node, nullptr when there is none.
    TreeNode* focusedNode() const;

    // Makes the view's expanded rows those that the tree has expanded.
    void syncExpansion();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    FolderTree& folders_;
    TreeViewExpansion* expansion_ = nullptr;
    QMenu* popupMenu_ = nullptr;
};

} // namespace foldertree
