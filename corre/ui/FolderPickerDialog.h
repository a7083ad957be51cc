#pragma once
// The folder-selection dialog: the profile's stores and their folders as a tree.

#include "outlook/Outlook.h"

#include <QDialog>

class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace corre {

class FolderPickerDialog : public QDialog {
    Q_OBJECT
public:
    explicit FolderPickerDialog(outlook::Session& session, QWidget* parent = nullptr);
    QTreeWidget* tree() const { return tree_; }
    // The chosen folder once accepted; nullptr otherwise.
    std::unique_ptr<outlook::Folder> chosenFolder();

    enum Role { EntryIdRole = Qt::UserRole + 1, StoreIdRole };

private:
    void addFolders(QTreeWidgetItem* node, outlook::Folder& folder, int depth);

    outlook::Session& session_;
    QTreeWidget* tree_;
    QPushButton* okButton_;
};

} // namespace corre
