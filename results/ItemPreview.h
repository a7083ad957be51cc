#pragma once
// The "Item Preview" panel's content: the focused item row's item as the messaging
// library saves it in HTML, loaded into a viewer; an empty page for a group row or
// no row. The library writes the file into a folder of this user's own, made when
// first needed and removed with the object, so that no one else can plant a link
// where the library writes.

#include "foldertree/TreeData.h"

#include <QString>
#include <memory>

class QTemporaryDir;

namespace outlook {
class Session;
}

namespace twsp {

using foldertree::TTreeData;

// Where the preview is shown.
class PreviewViewer {
public:
    virtual ~PreviewViewer() = default;
    virtual void loadFromText(const QString& html) = 0;
    // Loads an HTML file as it is; throws when it cannot be read.
    virtual void loadFromFile(const QString& path) = 0;
};

class ItemPreview {
public:
    // The private folder is made inside `parentFolder` (empty: the user's temporary
    // folder, outlook::userTemporaryFolder()).
    explicit ItemPreview(QString parentFolder = {});
    ~ItemPreview();
    ItemPreview(const ItemPreview&) = delete;
    ItemPreview& operator=(const ItemPreview&) = delete;

    // Shows the item of an item row; `itemRow` null (no row, or a group row) shows an
    // empty page. Any failure is swallowed: the viewer keeps what it last showed.
    void show(outlook::Session& session, const TTreeData* itemRow, PreviewViewer& viewer);

    // "<private folder>/corpreview.html"; makes the folder when it does not exist yet.
    // Throws outlook::Error when it cannot be made.
    QString previewFilePath();

    static const QString& emptyPage();
    static const QString& loadingText();
    static const QString& fileName();

private:
    QString parentFolder_;
    std::unique_ptr<QTemporaryDir> folder_;
};

} // namespace twsp
