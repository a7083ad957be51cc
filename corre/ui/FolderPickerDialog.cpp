/*
 * Shows every store of the session as a top-level node with its folder tree below it. Each node
 * keeps the folder's entry ID and store ID in item data roles, and Ok is enabled only while the
 * current node has an entry ID. Once the dialog is accepted, chosenFolder opens the selected
 * folder from those two IDs.
 */
#include "corre/ui/FolderPickerDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace corre {

namespace {
// Limits how deep the recursion in addFolders goes: folders below depth 64 are not listed.
constexpr int kMaxDepth = 64;
}

FolderPickerDialog::FolderPickerDialog(outlook::Session& session, QWidget* parent)
    : QDialog(parent), session_(session), tree_(new QTreeWidget(this)) {
    setWindowTitle(tr("Select Folder"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("&Folders:"), this);
    label->setBuddy(tree_);
    layout->addWidget(label);
    tree_->setHeaderHidden(true);
    tree_->setAccessibleName(tr("Folders"));
    layout->addWidget(tree_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton_ = buttons->button(QDialogButtonBox::Ok);
    okButton_->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        // Store nodes carry their root folder's entry ID and can be chosen too. A store that
        // failed to open has none, so Ok stays disabled for it.
        okButton_->setEnabled(current && !current->data(0, EntryIdRole).toString().isEmpty());
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!item->data(0, EntryIdRole).toString().isEmpty())
            accept();
    });

    auto stores = session_.stores();
    // The store collection is indexed from 1 to count(), inclusive.
    for (int i = 1; i <= stores->count(); ++i) {
        auto* node = new QTreeWidgetItem(tree_);
        try {
            auto store = stores->item(i);
            auto root = store->rootFolder();
            node->setText(0, store->name());
            node->setData(0, EntryIdRole, root->entryId());
            node->setData(0, StoreIdRole, root->storeId());
            addFolders(node, *root, 0);
        } catch (const outlook::Error& e) {
            // A store that cannot be opened is shown, but cannot be chosen.
            node->setText(0, tr("Store %1 (cannot be opened)").arg(i));
            node->setToolTip(0, e.message());
            // With no item flags the node cannot be selected, so it never becomes a usable choice.
            node->setFlags(Qt::NoItemFlags);
        }
        node->setExpanded(true);
    }
    resize(380, 440);
}

void FolderPickerDialog::addFolders(QTreeWidgetItem* node, outlook::Folder& folder, int depth) {
    if (depth >= kMaxDepth)
        return;
    auto folders = folder.folders();
    for (auto f = folders->getFirst(); f; f = folders->getNext()) {
        auto* child = new QTreeWidgetItem(node);
        child->setText(0, f->name());
        child->setData(0, EntryIdRole, f->entryId());
        child->setData(0, StoreIdRole, f->storeId());
        addFolders(child, *f, depth + 1);
    }
    // Siblings are sorted by name only after all of them have been added, and at every level the
    // recursion reaches.
    node->sortChildren(0, Qt::AscendingOrder);
}

std::unique_ptr<outlook::Folder> FolderPickerDialog::chosenFolder() {
    if (result() != QDialog::Accepted || !tree_->currentItem())
        return nullptr;
    const QString entryId = tree_->currentItem()->data(0, EntryIdRole).toString();
    if (entryId.isEmpty())
        return nullptr;
    // Opens the folder anew from the stored IDs rather than keeping any folder object alive while
    // the dialog is open.
    return session_.openFolder(entryId, tree_->currentItem()->data(0, StoreIdRole).toString());
}

} // namespace corre
