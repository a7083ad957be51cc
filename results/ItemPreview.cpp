#include "results/ItemPreview.h"

#include "outlook/Outlook.h"
#include "outlook/Paths.h"

#include <QFile>
#include <QTemporaryDir>

namespace twsp {

ItemPreview::ItemPreview(QString parentFolder) : parentFolder_(std::move(parentFolder)) {}

ItemPreview::~ItemPreview() = default;

const QString& ItemPreview::emptyPage() {
    // A non-breaking space, written without its semicolon, shows an empty page.
    static const QString page = QStringLiteral("&nbsp");
    return page;
}

const QString& ItemPreview::loadingText() {
    static const QString text = QStringLiteral("Loading...");
    return text;
}

const QString& ItemPreview::fileName() {
    static const QString name = QStringLiteral("corpreview.html");
    return name;
}

QString ItemPreview::previewFilePath() {
    if (!folder_ || !folder_->isValid()) {
        const QString parent =
            parentFolder_.isEmpty() ? outlook::userTemporaryFolder() : parentFolder_;
        // Made with mkdtemp: a new folder that only this user can enter.
        auto made = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/twinsweep-XXXXXX"));
        if (!made->isValid())
            throw outlook::Error(QStringLiteral("cannot make a folder for the item preview in "
                                                "\"%1\": %2")
                                     .arg(parent, made->errorString()));
        folder_ = std::move(made);
    }
    return folder_->filePath(fileName());
}

void ItemPreview::show(outlook::Session& session, const TTreeData* itemRow,
                       PreviewViewer& viewer) {
    if (!itemRow) {
        viewer.loadFromText(emptyPage());
        return;
    }
    try {
        const std::unique_ptr<outlook::Item> item =
            session.openItem(itemRow->EntryID, itemRow->StoreID);
        viewer.loadFromText(loadingText());
        const QString path = previewFilePath();
        // Whatever an earlier preview left behind goes first; removing a link removes
        // the link, not what it points at.
        QFile::remove(path);
        item->saveAs(path, outlook::SaveAsHtml);
        viewer.loadFromFile(path);
        QFile::remove(path);
    } catch (const std::exception&) {
        // Silent: the viewer keeps what it shows.
    }
}

} // namespace twsp
