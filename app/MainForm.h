#pragma once
// The main window: it owns the messaging session, both trees, the search lists, the
// settings store and the error log, and lives from start-up to shutdown.

#include "shell/RunView.h"
#include "app/Pictures.h"
#include "app/Startup.h"
#include "app/settings/FormStorage.h"
#include "app/settings/XmlStorage.h"
#include "diagnostics/About.h"
#include "diagnostics/CorDebug.h"
#include "foldertree/FolderTree.h"
#include "results/ItemPreview.h"
#include "results/ResultsTree.h"
#include "search/FieldListModel.h"
#include "search/SearchRun.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace foldertree {
class FolderTreeView;
}
namespace outlook {
class Session;
}

namespace twsp {

class ContactsCheckList;
class ItemsVST;
class PreviewBrowser;
class TCaptionPanel;
class TRadioGroup;
class TShellActions;
class TStatusBar;

// Web pages the window opens.
struct TWebAddresses {
    QString product = QStringLiteral("https://www.corvane.com/twinsweep/?ref=app");
    QString help = QStringLiteral("https://www.corvane.com/twinsweep/help/?ref=app");
    QString maker = QStringLiteral("https://www.corvane.com/");
};

// What the window is given to work with. It owns none of these; they outlive it.
struct TMainFormServices {
    // Message and confirmation boxes, web pages and files handed to the desktop.
    TShellActions& shell;
    // The settings store (config.xml) and the log store (error.log); the window
    // names their files when it is created.
    settings::TXmlStorage& settings;
    diagnostics::TLogFile& log;
    // Opens and logs on the messaging session; throws when it cannot.
    std::function<TOpenedSession(const TStartupPaths&)> openSession = OpenMessagingSession;
    // Where the item preview's private folder is made (empty: the user's temporary
    // folder).
    QString previewFolder = {};
};

class TMainForm : public QMainWindow, public RunView {
    Q_OBJECT
public:
    // Creating the window runs FormCreate. When the messaging session cannot be
    // opened, failed() is true afterwards and the window must not be used.
    TMainForm(const TStartupOptions& options, TMainFormServices services,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    bool failed() const { return m_failed; }
    TSessionFailureOutcome failureOutcome() const { return m_failureOutcome; }
    // The About box, created once by the program entry and shown on demand.
    void setAboutForm(diagnostics::TAboutForm* about) { m_aboutForm = about; }
    // Opens each vCard file as a store of its own (a contact-file store of the profile,
    // unless the profile has it already) and shows it in the folder tree, loaded. A file
    // that cannot be opened is left out (the error log has why).
    void openContactFiles(const QStringList& files);
    const TWebAddresses& webAddresses() const { return m_web; }
    // What the error report and the About box tell of the program and its files.
    diagnostics::TErrorReportFacts errorReportFacts() const;

    // --- RunView: what the search and removal runs show ----------------------------
    void setRunButtonsEnabled(bool enabled) override;
    void setStatusPanelWidth(int panel, int width) override;
    void setProgressVisible(bool visible) override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    void stepProgress() override;
    void setStatusText(const QString& text) override;
    void setHint(const QString& text) override;
    void showPage(TMainPage page) override;

    // --- What the window shows ----------------------------------------------------
    int statusPanelWidth(int panel) const;
    QString statusText() const;
    bool progressVisible() const;
    int progressMaximum() const;
    int progressPosition() const;
    QString hint() const;
    TMainPage currentPage() const;
    // Lets the window handle its pending events (clicks on Cancel, repaints).
    void processPendingMessages();

    // --- State owned by the window ---------------------------------------------
    QString AppName;
    std::unique_ptr<outlook::Session> RSession;
    QString OfficeVersion;
    // The search lists: the duplicate index (SearchStrings with their EntryIDs) and
    // the fast mode's TableFields. They exist from the end of FormCreate until
    // FormDestroy.
    std::unique_ptr<SearchLists> Lists;
    bool Cancel = false;
    settings::TXmlStorage& aXMLStorage;
    settings::TFormStorage aFormStorage{aXMLStorage, QStringLiteral("MainForm")};
    diagnostics::TLogFile& aLogFile;
    TImageList OutlookImages = TImageList::OutlookImages();
    // The folder tree's nodes and model; FoldersVST shows them.
    foldertree::FolderTree Folders;

    // --- Controls --------------------------------------------------------------
    QToolButton* SearchButton = nullptr;
    QToolButton* RemoveButton = nullptr;
    QToolButton* CancelButton = nullptr;
    QToolButton* SearchResultsButton = nullptr;
    QToolButton* SearchSettingsButton = nullptr;
    QToolButton* RemovalSettingsButton = nullptr;
    TRadioGroup* SearchMode = nullptr;
    QToolButton* HelpButton = nullptr;
    QMenu* bMenu = nullptr;
    QAction* WebItem = nullptr;
    QAction* HelpItem = nullptr;
    QAction* SendErrorReportItem = nullptr;
    QAction* AboutItem = nullptr;
    QToolButton* UpgradeButton = nullptr;

    QStackedWidget* MainPage = nullptr;
    QSplitter* FoldersSplitter = nullptr;
    QSplitter* ItemsSplitter = nullptr;
    TCaptionPanel* FoldersPanel = nullptr;
    foldertree::FolderTreeView* FoldersVST = nullptr;
    TCaptionPanel* ItemsPanel = nullptr;
    // The found duplicates; ItemsVST shows them.
    ResultsTree Results;
    ::twsp::ItemsVST* ItemsVST = nullptr;
    TCaptionPanel* PreviewPanel = nullptr;
    PreviewBrowser* Preview = nullptr;
    TCaptionPanel* FieldsPanel = nullptr;
    QTabWidget* FieldsTabs = nullptr;
    // The field list's entries and ticks, shown by ContactsCheckList.
    FieldListModel ContactsFields;
    ::twsp::ContactsCheckList* ContactsCheckList = nullptr;
    QCheckBox* SameFolderCheckBox = nullptr;
    QPushButton* CheckDefaultFieldsButton = nullptr;
    QPushButton* UncheckAllButton = nullptr;
    TCaptionPanel* RemovalPanel = nullptr;
    TRadioGroup* MarkAsDuplicates = nullptr;
    QGroupBox* RemoveDuplicatesBy = nullptr;
    QRadioButton* DeleteRadio = nullptr;
    QRadioButton* MoveToFolderRadio = nullptr;
    QLineEdit* MoveToFolderEdit = nullptr;
    QPushButton* BrowseButton = nullptr;
    QRadioButton* ChangeSubjectRadio = nullptr;
    QLineEdit* ChangeSubjectEdit = nullptr;
    QRadioButton* MergeRadio = nullptr;
    // "Removal History": the recent removal runs of the profile's stores (time, method,
    // count), the latest first, each row holding its run ID; "Undo" takes the selected
    // one back.
    QGroupBox* RemovalHistory = nullptr;
    QTreeWidget* RemovalHistoryList = nullptr;
    QPushButton* UndoButton = nullptr;
    QCheckBox* MergeAllCheckBox = nullptr;

    QLabel* Hints = nullptr;
    TStatusBar* StatusBar = nullptr;
    QProgressBar* ProgressBar = nullptr;

    // Panel sizes kept between runs (the splitters change them).
    int foldersPanelWidth() const;
    void setFoldersPanelWidth(int width);
    int itemsPanelHeight() const;
    void setItemsPanelHeight(int height);

    // --- Event handlers ----------------------------------------------------------
    void SearchButtonClick();
    void RemoveButtonClick();
    void CancelButtonClick();
    void SwitchClick(QObject* sender);
    void WebClick();
    void HelpClick();
    void SendErrorReportClick();
    void AboutClick();
    void UpgradeButtonClick();
    void StatusBarDrawPanel(int index, const QRect& rect);
    void FoldersVSTChecked();
    void CheckDefaultFieldsButtonClick();
    void UncheckAllButtonClick();
    void BrowseButtonClick();
    void ItemsVSTFocusChanged(RowRef row);
    void ItemsVSTDblClick();
    // "Not Duplicates" on a row of the results tree: the store keeps its items apart,
    // the row leaves the tree and the status text counts what is left.
    void ItemsVSTNotDuplicates(RowRef row);
    // Takes the run selected in the history back after a confirmation.
    void UndoButtonClick();
    // Reads the history afresh from the stores.
    void refreshRemovalHistory();
    // After an undo: the rows of the results tree whose items it changed show them as
    // they are now (subject, folder, time, size), and rows of items it took out of the
    // store leave the tree; the preview follows.
    void refreshUndoneRows(const QStringList& entryIds);

    // The window's font: Tahoma where it exists, else the desktop's UI font; 8 pt.
    static QString windowFontFamily();

protected:
    void setVisible(bool visible) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();

    void buildToolbar(QWidget* toolbar);
    QWidget* buildSearchResultsPage();
    QWidget* buildSearchSettingsPage();
    QWidget* buildRemovalSettingsPage();
    QWidget* buildFooter();
    void buildStatusBar();
    void bindStoredProperties();
    void updateRemovalControls();
    QToolButton* makeToolButton(const QString& caption, TToolPicture picture, const QString& name);
    // The progress position with the steps not shown yet.
    int steppedProgressPosition() const;
    void showProgressSteps();

    TStartupOptions m_options;
    TShellActions& m_shell;
    std::function<TOpenedSession(const TStartupPaths&)> m_openSession;
    ItemPreview m_preview;
    TWebAddresses m_web;
    diagnostics::TAboutForm* m_aboutForm = nullptr;
    // The error log's writer, registered from early in FormCreate to the end of
    // FormDestroy.
    std::optional<diagnostics::TErrorLogRegistration> m_errorLogRegistration;
    bool m_failed = false;
    TSessionFailureOutcome m_failureOutcome = TSessionFailureOutcome::Reported;
    bool m_shownOnce = false;
    bool m_closed = false;
    // Progress steps taken since the bar was last told: a step per item would have the
    // bar work out its text and its geometry for every item, which costs more than
    // reading a table row. The bar is told when the window handles its events, before
    // anything else sets or reads it.
    int m_progressSteps = 0;
    // Since the bar was last told of steps: between event passes it is told at most
    // every few tens of milliseconds, since each change that it shows repaints it
    // (and the status bar beneath) at once.
    QElapsedTimer m_sinceProgressShown;
    // The bar's filled width when it was last repainted for a pixel, and since when.
    int m_progressPixels = -1;
    QElapsedTimer m_sinceProgressPainted;
};

} // namespace twsp
