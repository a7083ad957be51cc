// The item preview: where its file goes, and the viewer that shows it.
#include "results/ItemPreview.h"
#include "results/widgets/PreviewBrowser.h"

#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace twsp;

namespace {

// A fake profile with one store, "Personal Folders", holding a contact whose subject contains
// angle brackets. row names that item by its entry and store ids. Members are built in declaration
// order, so store and item refer into the profile made just before them.
struct PreviewFixture : ::testing::Test {
    QTemporaryDir parent;
    std::shared_ptr<fakeoutlook::Profile> profile = std::make_shared<fakeoutlook::Profile>();
    fakeoutlook::StoreData& store = profile->addStore("Personal Folders", 1);
    fakeoutlook::ItemData& item =
        store.root->addFolder("Contacts", outlook::ContactItem)
            .addItem("IPM.Contact", {{"Subject", "Ann <Lee>"}});
    std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);
    TTreeData row{.Subject = "Ann <Lee>", .EntryID = item.entryId, .StoreID = store.entryId};
    PreviewBrowser viewer;
};

TEST_F(PreviewFixture, TheFileLivesInAPrivateFolderAndIsGoneAfterTheLoad) {
    ItemPreview preview(parent.path());
    const QString path = preview.previewFilePath();
    // The preview file sits in a folder directly under the given parent, and that folder grants no
    // group or other permission bits.
    const QFileInfo folder(QFileInfo(path).path());
    EXPECT_EQ(QFileInfo(path).fileName(), "corpreview.html");
    EXPECT_EQ(folder.dir().path(), QDir(parent.path()).path());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFileDevice::Permissions{});

    // After show, the viewer holds the subject as text with its brackets intact, so the brackets
    // were not read as a tag, and the file has been removed.
    preview.show(*session, &row, viewer);
    EXPECT_TRUE(viewer.toPlainText().contains("Ann <Lee>"));
    EXPECT_FALSE(QFile::exists(path));

    // No row, or a group row: an empty page.
    preview.show(*session, nullptr, viewer);
    EXPECT_TRUE(viewer.toPlainText().trimmed().isEmpty());
}

TEST_F(PreviewFixture, ALinkPlantedWhereTheFileGoesIsNotFollowed) {
    ItemPreview preview(parent.path());
    const QString path = preview.previewFilePath();
    const QString victim = parent.filePath("victim.txt");
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    // A symbolic link to another file is placed where the preview file will be written. After
    // show, the linked file still reads "keep me", and the viewer still shows the item.
    ASSERT_TRUE(QFile::link(victim, path));

    preview.show(*session, &row, viewer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
    EXPECT_TRUE(viewer.toPlainText().contains("Ann <Lee>"));
}

TEST_F(PreviewFixture, AFailureLeavesWhatTheViewerShows) {
    ItemPreview preview(parent.path());
    viewer.loadFromText("<p>earlier</p>");
    // Opening the item fails, so show leaves the viewer untouched, still showing "earlier".
    profile->fail("Session::openItem", item.entryId, 1);
    preview.show(*session, &row, viewer);
    EXPECT_EQ(viewer.toPlainText(), "earlier");
    // Saving fails once the item is open: "Loading..." stays.
    profile->fail("Item::saveAs", item.entryId, 1);
    preview.show(*session, &row, viewer);
    EXPECT_EQ(viewer.toPlainText(), "Loading...");
}

TEST(PreviewBrowser, AWhitePageSelectableTextNoHistoryAndNothingFetched) {
    PreviewBrowser viewer;
    EXPECT_EQ(viewer.palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(viewer.document()->defaultFont().family(), PreviewBrowser::defaultFontFamily());
    EXPECT_TRUE(viewer.textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(viewer.textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_FALSE(viewer.openLinks());

    QTemporaryDir dir;
    const QString picture = dir.filePath("p.png");
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    // The page has one local and one remote image. The checks below find that loadResource returns
    // nothing for a local image or a remote page.
    viewer.loadFromText(QStringLiteral("<img src=\"file://%1\"><img src=\"http://127.0.0.1:9/x.png\">"
                                       "<pre>code</pre>")
                            .arg(picture));
    viewer.loadFromText("<p>second</p>");
    // A new load replaces the page without keeping history, so there is no backward step.
    EXPECT_FALSE(viewer.isBackwardAvailable());
    EXPECT_FALSE(viewer.loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(picture))
                     .isValid());
    EXPECT_FALSE(viewer.loadResource(QTextDocument::HtmlResource, QUrl("http://127.0.0.1:9/"))
                     .isValid());
}

} // namespace
