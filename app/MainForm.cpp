/*
 * Builds and runs the main window: a toolbar of flat buttons, a stack of three pages (Search
 * Results, Search Settings, Removal Settings), a hint footer, and a status bar whose owner-drawn
 * panel hosts a progress bar. The constructor lays out the widgets and binds them to aFormStorage,
 * then FormCreate names the data files, opens the session and loads the folder tree; a session
 * failure marks the window failed. The first show restores the stored properties and runs
 * FormShow, the first close saves them and runs FormClose, and the destructor ends the session
 * before it flushes the settings. Search, removal and undo build short-lived runs from the
 * session, the result tree and window-backed settings sources. These runs report through the
 * window's view methods and keep the interface alive through processPendingMessages.
 */
#include "app/MainForm.h"

#include "app/CaptionPanel.h"
#include "app/CorUtils.h"
#include "app/Hints.h"
#include "app/RadioGroup.h"
#include "shell/ShellActions.h"
#include "app/StatusBar.h"
#include "app/ToolbarParts.h"
#include "app/settings/CheckedFolders.h"
#include "app/settings/SettingsKeys.h"
#include "foldertree/CorTree.h"
#include "foldertree/FolderTreeView.h"
#include "outlook/Outlook.h"
#include "removal/RemovalRun.h"
#include "results/widgets/ItemsVST.h"
#include "results/widgets/PreviewBrowser.h"
#include "search/FolderTreeWalk.h"
#include "search/PacedBreathing.h"
#include "search/widgets/ContactsCheckList.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QSizeGrip>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace twsp {

namespace {

// Pixel sizes of the fixed parts of the layout; the two panel sizes are only the splitters'
// starting sizes, which stored values can replace on first show.
constexpr int ToolbarHeight = 81;
constexpr int ToolButtonSize = 64;
constexpr int FooterHeight = 32;
constexpr int FooterPadding = 7;
constexpr int FoldersPanelWidth = 240;
constexpr int ItemsPanelHeight = 196;
// The window's client area at start, which is also the smallest it can be made:
// the outer 816 x 638 pixels of the original's frame around an 800 x 600 client area.
constexpr QSize ClientSize(800, 600);
// Starting width of the status text panel; the progress panel starts at ProgressPanelIdleWidth.
constexpr int StatusTextPanelWidth = 50;

// Converts the Latin-1 captions of markRuleCaptions into the Mark as Duplicates items, in the same
// order, so an item index can go straight to markRuleFromIndex.
QStringList markingRuleCaptions() {
    QStringList captions;
    for (const char* caption : markRuleCaptions())
        captions << QString::fromLatin1(caption);
    return captions;
}

// Runs a command the way an event handler runs: a failure ends it and is dropped
// without a message (the error log has recorded it when it was raised).
template <typename Command> void runDroppingFailures(Command command) {
    try {
        command();
    } catch (...) {
    }
}

// The data of a "Removal History" row: its run's ID, and whether it can still be undone.
constexpr int RunIdRole = Qt::UserRole;
constexpr int RunPendingRole = Qt::UserRole + 1;

// Whether the list's current row is a run that can still be undone.
bool currentRunPending(const QTreeWidget& list) {
    // False when no row is current, as right after clear(), or when the row was stored as not
    // pending.
    const QTreeWidgetItem* item = list.currentItem();
    return item && item->data(0, RunPendingRole).toBool();
}

} // namespace

// Builds the widgets top to bottom (toolbar, pages, footer, status bar) and binds the stored
// properties. It calls FormCreate only then, because FormCreate uses the folder view, the status
// bar and the progress bar.
TMainForm::TMainForm(const TStartupOptions& options, TMainFormServices services, QWidget* parent)
    : QMainWindow(parent), aXMLStorage(services.settings), aLogFile(services.log),
      m_options(options), m_shell(services.shell), m_openSession(std::move(services.openSession)),
      m_preview(services.previewFolder) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Twinsweep"));
    setAccessibleName(QStringLiteral("Twinsweep"));
    // 8-point Tahoma when that font is installed, else the application font's family; the caption
    // panels use the same family.
    setFont(QFont(windowFontFamily(), 8));
    setMinimumSize(ClientSize);
    resize(ClientSize);

    auto* centre = new QWidget(this);
    centre->setObjectName(QStringLiteral("ClientArea"));
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QWidget(centre);
    toolbar->setObjectName(QStringLiteral("Toolbar"));
    toolbar->setAccessibleName(QStringLiteral("Toolbar"));
    toolbar->setFixedHeight(ToolbarHeight);
    buildToolbar(toolbar);
    layout->addWidget(toolbar);

    MainPage = new QStackedWidget(centre);
    MainPage->setObjectName(QStringLiteral("MainPage"));
    MainPage->setAccessibleName(QStringLiteral("Views"));
    MainPage->addWidget(buildSearchResultsPage());
    MainPage->addWidget(buildSearchSettingsPage());
    MainPage->addWidget(buildRemovalSettingsPage());
    // Page indexes follow the order of addWidget, and they must match TMainPage's values, because
    // showPage and currentPage cast between the two.
    MainPage->setCurrentIndex(int(TMainPage::SearchResults));
    layout->addWidget(MainPage, 1);

    layout->addWidget(buildFooter());
    setCentralWidget(centre);
    buildStatusBar();
    bindStoredProperties();

    FormCreate();
}

// FormDestroy ends the session and unregisters the log writer first. The views are then deleted
// while the trees they show still exist. Resetting Folders.loading() drops the session pointer and
// the afterStoreLoaded callback set in FormCreate, and the settings are flushed last.
TMainForm::~TMainForm() {
    FormDestroy();
    // The views go before the trees that they show.
    delete FoldersVST;
    FoldersVST = nullptr;
    delete ItemsVST;
    ItemsVST = nullptr;
    Folders.loading() = {};
    // The settings file is written once, now that the window is gone.
    aXMLStorage.flush();
}

// Tahoma is looked up case-insensitively among the installed families, but the name returned is
// always spelled "Tahoma".
QString TMainForm::windowFontFamily() {
    const QString tahoma = QStringLiteral("Tahoma");
    if (QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive))
        return tahoma;
    return QApplication::font().family();
}

// --- Layout ---------------------------------------------------------------------

QToolButton* TMainForm::makeToolButton(const QString& caption, TToolPicture picture,
                                       const QString& name) {
    // Created with the window as parent; adding it to a group's layout later makes the group box
    // its parent.
    auto* button = new TFlatButton(this);
    button->setObjectName(name);
    button->setText(caption);
    button->setAccessibleName(caption);
    button->setToolTip(caption);
    button->setIcon(ToolPicture(picture));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFixedSize(ToolButtonSize, ToolButtonSize);
    // Flat speed buttons act on a click and leave the keyboard focus where it was;
    // the Tab key reaches them, so that they work without a mouse.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Lays out four captioned groups from the left, then a stretch that pushes the More Add-ins group
// to the right edge. The group lambda adds a TToolGroup to the row and returns the group's inner,
// zero-margin layout for its buttons.
void TMainForm::buildToolbar(QWidget* toolbar) {
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(4, 1, 4, 1);
    row->setSpacing(4);

    auto group = [&](const QString& caption, const QString& name) {
        auto* box = new TToolGroup(caption, toolbar);
        box->setObjectName(name);
        auto* inside = new QHBoxLayout(box);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->setSpacing(0);
        row->addWidget(box);
        return inside;
    };

    QHBoxLayout* action = group(QStringLiteral("Action"), QStringLiteral("ActionGroup"));
    SearchButton = makeToolButton(QStringLiteral("Search"), TToolPicture::Search,
                                  QStringLiteral("SearchButton"));
    RemoveButton = makeToolButton(QStringLiteral("Remove"), TToolPicture::Remove,
                                  QStringLiteral("RemoveButton"));
    CancelButton = makeToolButton(QStringLiteral("Cancel"), TToolPicture::Cancel,
                                  QStringLiteral("CancelButton"));
    action->addWidget(SearchButton);
    action->addWidget(RemoveButton);
    action->addWidget(CancelButton);
    // Lambdas drop the clicked flag, so each handler is called with no arguments.
    connect(SearchButton, &QToolButton::clicked, this, [this] { SearchButtonClick(); });
    connect(RemoveButton, &QToolButton::clicked, this, [this] { RemoveButtonClick(); });
    connect(CancelButton, &QToolButton::clicked, this, [this] { CancelButtonClick(); });

    QHBoxLayout* views = group(QStringLiteral("Switch View"), QStringLiteral("SwitchViewGroup"));
    SearchResultsButton =
        makeToolButton(QStringLiteral("Search Results"), TToolPicture::SearchResults,
                       QStringLiteral("SearchResultsButton"));
    SearchSettingsButton =
        makeToolButton(QStringLiteral("Search Settings"), TToolPicture::SearchSettings,
                       QStringLiteral("SearchSettingsButton"));
    RemovalSettingsButton =
        makeToolButton(QStringLiteral("Removal Settings"), TToolPicture::RemovalSettings,
                       QStringLiteral("RemovalSettingsButton"));
    for (QToolButton* button : {SearchResultsButton, SearchSettingsButton, RemovalSettingsButton}) {
        views->addWidget(button);
        // The button is captured so SwitchClick can tell which page was asked for.
        connect(button, &QToolButton::clicked, this, [this, button] { SwitchClick(button); });
    }

    QHBoxLayout* mode = group(QStringLiteral("Search Mode"), QStringLiteral("SearchModeGroup"));
    SearchMode = new TRadioGroup(
        QString(), {QStringLiteral("Detailed"), QStringLiteral("Fast"), QStringLiteral("Similar")},
        toolbar);
    SearchMode->setObjectName(QStringLiteral("SearchMode"));
    SearchMode->setAccessibleName(QStringLiteral("Search Mode"));
    // The group around it already carries the caption and the frame.
    SearchMode->setFrameVisible(false);
    // Detailed is selected until restoreProperties applies the stored SearchMode_ItemIndex on the
    // first show.
    SearchMode->setItemIndex(0);
    SearchMode->setMinimumWidth(88);
    // The button order matches twsp::SearchMode's values, and WindowSearchSettings relies on the
    // same order when it turns the index back into a mode.
    SearchMode->button(int(twsp::SearchMode::Similar))->setToolTip(SimilarModeHint());
    // Picking "Similar" says what it compares.
    connect(SearchMode, &TRadioGroup::itemIndexChanged, this, [this](int index) {
        // Picking Detailed or Fast leaves the current hint as it was.
        if (index == int(twsp::SearchMode::Similar))
            setHint(SimilarModeHint());
    });
    mode->addWidget(SearchMode);

    QHBoxLayout* help = group(QStringLiteral("Help"), QStringLiteral("HelpGroup"));
    HelpButton =
        makeToolButton(QStringLiteral("Help"), TToolPicture::Help, QStringLiteral("HelpButton"));
    // The menu belongs to its button, also for screen readers.
    bMenu = new QMenu(HelpButton);
    bMenu->setObjectName(QStringLiteral("bMenu"));
    bMenu->setAccessibleName(QStringLiteral("Help menu"));
    WebItem =
        bMenu->addAction(QStringLiteral("Twinsweep on the Web"), this, [this] { WebClick(); });
    HelpItem = bMenu->addAction(QStringLiteral("Help"), this, [this] { HelpClick(); });
    bMenu->addSeparator();
    SendErrorReportItem = bMenu->addAction(QStringLiteral("Send Error Report..."), this,
                                           [this] { SendErrorReportClick(); });
    AboutItem = bMenu->addAction(QStringLiteral("About..."), this, [this] { AboutClick(); });
    // The whole button, picture and arrow alike, opens the menu.
    static_cast<TFlatButton*>(HelpButton)->setInstantMenu(bMenu);
    help->addWidget(HelpButton);

    row->addStretch(1);
    QHBoxLayout* more = group(QStringLiteral("More Add-ins"), QStringLiteral("MoreAddInsGroup"));
    UpgradeButton = makeToolButton(QStringLiteral("Get More Add-ins"), TToolPicture::MoreAddIns,
                                   QStringLiteral("UpgradeButton"));
    more->addWidget(UpgradeButton);
    connect(UpgradeButton, &QToolButton::clicked, this, [this] { UpgradeButtonClick(); });
}

// Builds a horizontal splitter with the folder panel on the left and, on the right, a vertical
// splitter with the found duplicates over the item preview. Stretch factors of 0 and 1 make the
// right-hand and lower panes take the space the window gains.
QWidget* TMainForm::buildSearchResultsPage() {
    const QString family = windowFontFamily();
    FoldersSplitter = new QSplitter(Qt::Horizontal);
    FoldersSplitter->setObjectName(QStringLiteral("SearchResultsPage"));
    FoldersSplitter->setAccessibleName(QStringLiteral("Search Results"));
    FoldersSplitter->setChildrenCollapsible(false);
    FoldersSplitter->setHandleWidth(4);

    FoldersPanel = new TCaptionPanel(QStringLiteral("Search in Folders"), family);
    FoldersPanel->setObjectName(QStringLiteral("FoldersPanel"));
    FoldersVST = new foldertree::FolderTreeView(Folders);
    FoldersVST->setAccessibleName(QStringLiteral("Search in Folders"));
    // One icon list, in OutlookImages' index order, serves both the folder tree and the results
    // tree.
    QList<QIcon> images;
    for (int index = 0; index < OutlookImages.count(); ++index)
        images.push_back(OutlookImages.icon(index));
    FoldersVST->setImages(images);
    // Any check change in the folder tree shows the Insert-key hint; the node passed in is not
    // used.
    Folders.tree().checked = [this](foldertree::TreeNode&) { FoldersVSTChecked(); };
    FoldersPanel->setContent(FoldersVST);
    FoldersSplitter->addWidget(FoldersPanel);

    ItemsSplitter = new QSplitter(Qt::Vertical);
    ItemsSplitter->setObjectName(QStringLiteral("ItemsSplitter"));
    ItemsSplitter->setChildrenCollapsible(false);
    ItemsSplitter->setHandleWidth(4);

    ItemsPanel = new TCaptionPanel(QStringLiteral("Found Duplicates"), family);
    ItemsPanel->setObjectName(QStringLiteral("ItemsPanel"));
    ItemsVST = new ::twsp::ItemsVST(Results);
    ItemsVST->setObjectName(QStringLiteral("ItemsVST"));
    ItemsVST->setAccessibleName(QStringLiteral("Found Duplicates"));
    ItemsVST->setImages(images);
    // The results ask for the marking rule when they need it, so the current Mark as Duplicates
    // choice is read each time; index 0 is used while that group does not exist yet.
    Results.setMarkRuleSource([this] {
        return markRuleFromIndex(MarkAsDuplicates ? MarkAsDuplicates->itemIndex() : 0);
    });
    connect(ItemsVST, &ItemsVST::focusChanged, this,
            [this](RowRef row) { ItemsVSTFocusChanged(row); });
    // Double clicks and Not Duplicates reach the session, so any failure there is dropped instead
    // of escaping the slot.
    connect(ItemsVST, &ItemsVST::rowDoubleClicked, this,
            [this](RowRef) { runDroppingFailures([this] { ItemsVSTDblClick(); }); });
    connect(ItemsVST, &ItemsVST::notDuplicatesRequested, this, [this](RowRef row) {
        runDroppingFailures([this, row] { ItemsVSTNotDuplicates(row); });
    });
    ItemsPanel->setContent(ItemsVST);
    ItemsSplitter->addWidget(ItemsPanel);

    PreviewPanel = new TCaptionPanel(QStringLiteral("Item Preview"), family);
    PreviewPanel->setObjectName(QStringLiteral("PreviewPanel"));
    Preview = new PreviewBrowser;
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setAccessibleName(QStringLiteral("Item Preview"));
    PreviewPanel->setContent(Preview);
    ItemsSplitter->addWidget(PreviewPanel);
    // The preview takes whatever height the duplicates list does not use.
    ItemsSplitter->setStretchFactor(0, 0);
    ItemsSplitter->setStretchFactor(1, 1);

    FoldersSplitter->addWidget(ItemsSplitter);
    FoldersSplitter->setStretchFactor(0, 0);
    FoldersSplitter->setStretchFactor(1, 1);
    ItemsSplitter->setAccessibleName(QStringLiteral("Found Duplicates and Item Preview"));
    // Each handle resizes the panel before it (handle 0 is never shown).
    const std::pair<QSplitter*, QStringList> handles[] = {
        {FoldersSplitter, {QStringLiteral("Search in Folders"), QStringLiteral("Search in Folders")}},
        {ItemsSplitter, {QStringLiteral("Found Duplicates"), QStringLiteral("Found Duplicates")}}};
    for (const auto& [splitter, panels] : handles) {
        for (int i = 0; i < splitter->count(); ++i) {
            splitter->handle(i)->setAccessibleName(QStringLiteral("Resize ") + panels.value(i));
            // A splitter lowers each widget it is given to the bottom of its children,
            // which is the order screen readers read them in: put them back in the
            // order of the layout, each handle before the pane it follows. The panes
            // do not overlap, so nothing shows different.
            splitter->handle(i)->raise();
            splitter->widget(i)->raise();
        }
    }
    // Set after both panes are added; the setters split the splitter's current total, or at least
    // the client size, between the two panes.
    setFoldersPanelWidth(FoldersPanelWidth);
    setItemsPanelHeight(ItemsPanelHeight);
    return FoldersSplitter;
}

// Builds the Search Settings page: the field check list, showing the ContactsFields model on a
// Contacts tab, above a strip with the same-folder check box and two buttons that act on that
// model.
QWidget* TMainForm::buildSearchSettingsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SearchSettingsPage"));
    page->setAccessibleName(QStringLiteral("Search Settings"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FieldsPanel =
        new TCaptionPanel(QStringLiteral("Item Fields Used for Comparison"), windowFontFamily());
    FieldsPanel->setObjectName(QStringLiteral("FieldsPanel"));
    FieldsTabs = new QTabWidget;
    FieldsTabs->setObjectName(QStringLiteral("FieldsTabs"));
    FieldsTabs->setAccessibleName(QStringLiteral("Item kinds"));
    FieldsTabs->setDocumentMode(true);
    ContactsCheckList = new ::twsp::ContactsCheckList(FieldsTabs);
    ContactsCheckList->setObjectName(QStringLiteral("ContactsCheckList"));
    ContactsCheckList->setAccessibleName(QStringLiteral("Item Fields Used for Comparison"));
    ContactsCheckList->setModel(&ContactsFields);
    FieldsTabs->addTab(ContactsCheckList, QStringLiteral("Contacts"));
    FieldsPanel->setContent(FieldsTabs);
    layout->addWidget(FieldsPanel, 1);

    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("FieldsFooter"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 5, 8, 5);
    // Its state is stored as SameFolderCheckBox_Checked and read by WindowSearchSettings at each
    // search.
    SameFolderCheckBox = new QCheckBox(QStringLiteral("Search for same folder duplicates"));
    SameFolderCheckBox->setObjectName(QStringLiteral("SameFolderCheckBox"));
    SameFolderCheckBox->setAccessibleName(SameFolderCheckBox->text());
    row->addWidget(SameFolderCheckBox);
    row->addStretch(1);
    CheckDefaultFieldsButton = new QPushButton(QStringLiteral("Check Default Fields *"));
    CheckDefaultFieldsButton->setObjectName(QStringLiteral("CheckDefaultFieldsButton"));
    CheckDefaultFieldsButton->setAccessibleName(CheckDefaultFieldsButton->text());
    UncheckAllButton = new QPushButton(QStringLiteral("Uncheck All"));
    UncheckAllButton->setObjectName(QStringLiteral("UncheckAllButton"));
    UncheckAllButton->setAccessibleName(UncheckAllButton->text());
    row->addWidget(CheckDefaultFieldsButton);
    row->addWidget(UncheckAllButton);
    connect(CheckDefaultFieldsButton, &QPushButton::clicked, this,
            [this] { CheckDefaultFieldsButtonClick(); });
    connect(UncheckAllButton, &QPushButton::clicked, this, [this] { UncheckAllButtonClick(); });
    layout->addWidget(strip);
    return page;
}

// Builds the Removal Settings page as a caption panel whose body stacks three 420-pixel groups
// (marking rule, removal method, removal history), with a stretch below them that keeps the groups
// at the top.
QWidget* TMainForm::buildRemovalSettingsPage() {
    RemovalPanel =
        new TCaptionPanel(QStringLiteral("Duplicates Removal Settings"), windowFontFamily());
    RemovalPanel->setObjectName(QStringLiteral("RemovalPanel"));
    RemovalPanel->setAccessibleName(QStringLiteral("Removal Settings"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("RemovalSettingsBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    MarkAsDuplicates =
        new TRadioGroup(QStringLiteral("Mark as Duplicates"), markingRuleCaptions(), body);
    MarkAsDuplicates->setObjectName(QStringLiteral("MarkAsDuplicates"));
    // The first marking rule stays selected until the stored MarkAsDuplicates_ItemIndex is
    // restored.
    MarkAsDuplicates->setItemIndex(0);
    MarkAsDuplicates->setFixedWidth(420);
    layout->addWidget(MarkAsDuplicates);

    RemoveDuplicatesBy = new QGroupBox(QStringLiteral("Remove Duplicates by"), body);
    RemoveDuplicatesBy->setObjectName(QStringLiteral("RemoveDuplicatesBy"));
    RemoveDuplicatesBy->setAccessibleName(RemoveDuplicatesBy->title());
    RemoveDuplicatesBy->setFixedWidth(420);
    auto* grid = new QGridLayout(RemoveDuplicatesBy);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setVerticalSpacing(4);
    // toggled fires for the radio being unchecked as well as the one being checked; each call
    // re-runs updateRemovalControls, so the edits, Browse and the merge option follow the checked
    // method.
    auto radio = [&](const QString& caption, const QString& name) {
        auto* button = new QRadioButton(caption, RemoveDuplicatesBy);
        button->setObjectName(name);
        button->setAccessibleName(caption);
        connect(button, &QRadioButton::toggled, this, [this] { updateRemovalControls(); });
        return button;
    };
    DeleteRadio = radio(QStringLiteral("Deleting"), QStringLiteral("DeleteRadio"));
    MoveToFolderRadio =
        radio(QStringLiteral("Moving to Folder"), QStringLiteral("MoveToFolderRadio"));
    ChangeSubjectRadio =
        radio(QStringLiteral("Adding Subject Prefix"), QStringLiteral("ChangeSubjectRadio"));
    MergeRadio = radio(QStringLiteral("Merging and Deleting"), QStringLiteral("MergeRadio"));
    // This text is only shown: WindowRemovalSettings takes the target folder from the move target
    // that BrowseButtonClick stores, not from this edit.
    MoveToFolderEdit = new QLineEdit(RemoveDuplicatesBy);
    MoveToFolderEdit->setObjectName(QStringLiteral("MoveToFolderEdit"));
    MoveToFolderEdit->setAccessibleName(QStringLiteral("Target folder"));
    BrowseButton = new QPushButton(QStringLiteral("Browse"), RemoveDuplicatesBy);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    BrowseButton->setAccessibleName(QStringLiteral("Browse"));
    connect(BrowseButton, &QPushButton::clicked, this,
            [this] { runDroppingFailures([this] { BrowseButtonClick(); }); });
    // The default prefix, until a stored ChangeSubjectEdit_Text replaces it.
    ChangeSubjectEdit = new QLineEdit(QStringLiteral("***DUPLICATE***"), RemoveDuplicatesBy);
    ChangeSubjectEdit->setObjectName(QStringLiteral("ChangeSubjectEdit"));
    ChangeSubjectEdit->setAccessibleName(QStringLiteral("Subject prefix"));
    // Column 0 holds the radios, column 1 the edits and takes the extra width, and column 2 holds
    // Browse; Deleting, Merging and the merge option span all three columns.
    grid->addWidget(DeleteRadio, 0, 0, 1, 3);
    grid->addWidget(MoveToFolderRadio, 1, 0);
    grid->addWidget(MoveToFolderEdit, 1, 1);
    grid->addWidget(BrowseButton, 1, 2);
    grid->addWidget(ChangeSubjectRadio, 2, 0);
    grid->addWidget(ChangeSubjectEdit, 2, 1, 1, 2);
    grid->addWidget(MergeRadio, 3, 0, 1, 3);
    // Under its method, indented as its option; the rows above stay where they are.
    MergeAllCheckBox = new QCheckBox(QStringLiteral("Merge all values"), RemoveDuplicatesBy);
    MergeAllCheckBox->setObjectName(QStringLiteral("MergeAllCheckBox"));
    MergeAllCheckBox->setAccessibleName(MergeAllCheckBox->text());
    MergeAllCheckBox->setAccessibleDescription(
        QStringLiteral("Merging also copies the birthday, anniversary, nickname, photo and every "
                       "other value, combines the categories and keeps further e-mail addresses "
                       "and telephone numbers"));
    auto* mergeAllRow = new QHBoxLayout;
    mergeAllRow->setContentsMargins(20, 0, 0, 0);
    mergeAllRow->addWidget(MergeAllCheckBox);
    mergeAllRow->addStretch(1);
    grid->addLayout(mergeAllRow, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    // Checking Deleting already runs updateRemovalControls through toggled, so the edits, Browse
    // and the merge option start disabled.
    DeleteRadio->setChecked(true);
    updateRemovalControls();
    layout->addWidget(RemoveDuplicatesBy);

    // Below the groups above, which keep their places.
    RemovalHistory = new QGroupBox(QStringLiteral("Removal History"), body);
    RemovalHistory->setObjectName(QStringLiteral("RemovalHistory"));
    RemovalHistory->setAccessibleName(RemovalHistory->title());
    RemovalHistory->setFixedWidth(420);
    auto* history = new QVBoxLayout(RemovalHistory);
    history->setContentsMargins(8, 4, 8, 6);
    RemovalHistoryList = new QTreeWidget(RemovalHistory);
    RemovalHistoryList->setObjectName(QStringLiteral("RemovalHistoryList"));
    RemovalHistoryList->setAccessibleName(QStringLiteral("Recent removal runs"));
    RemovalHistoryList->setRootIsDecorated(false);
    RemovalHistoryList->setColumnCount(3);
    RemovalHistoryList->setHeaderLabels(
        {QStringLiteral("Time"), QStringLiteral("Method"), QStringLiteral("Count")});
    RemovalHistoryList->setFixedHeight(120);
    UndoButton = new QPushButton(QStringLiteral("Undo"), RemovalHistory);
    UndoButton->setObjectName(QStringLiteral("UndoButton"));
    UndoButton->setAccessibleName(QStringLiteral("Undo"));
    UndoButton->setAccessibleDescription(
        QStringLiteral("Takes the selected removal run back"));
    // Stays disabled until a row whose run can still be undone becomes current.
    UndoButton->setEnabled(false);
    // Follows the current row, so Undo is enabled only while the current run is still pending.
    connect(RemovalHistoryList, &QTreeWidget::currentItemChanged, this, [this] {
        UndoButton->setEnabled(currentRunPending(*RemovalHistoryList));
    });
    // The undo reaches the session, so a failure there is dropped as an event handler's would be.
    connect(UndoButton, &QPushButton::clicked, this,
            [this] { runDroppingFailures([this] { UndoButtonClick(); }); });
    history->addWidget(RemovalHistoryList);
    history->addWidget(UndoButton, 0, Qt::AlignRight);
    layout->addWidget(RemovalHistory);
    layout->addStretch(1);

    RemovalPanel->setContent(body);
    return RemovalPanel;
}

// A fixed-height footer holding one word-wrapped rich-text label; its Ignored horizontal size
// policy lets a long hint wrap instead of widening the window.
QWidget* TMainForm::buildFooter() {
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("Footer"));
    footer->setFixedHeight(FooterHeight);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(FooterPadding, 0, FooterPadding, 0);
    Hints = new QLabel(QStringLiteral("Hints"), footer);
    Hints->setObjectName(QStringLiteral("Hints"));
    // Stays empty until setHint gives it the plain text of a hint.
    Hints->setAccessibleName(QString());
    Hints->setTextFormat(Qt::RichText);
    Hints->setWordWrap(true);
    Hints->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Hints->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(Hints);
    return footer;
}

// Adds an owner-drawn panel for progress and a text panel. The progress bar is created hidden
// under the window, and FormCreate moves it into the status bar.
void TMainForm::buildStatusBar() {
    StatusBar = new TStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setAccessibleName(QStringLiteral("Status"));
    StatusBar->addPanel({ProgressPanelIdleWidth, QString(), /*ownerDrawn=*/true});
    StatusBar->addPanel({StatusTextPanelWidth, QString(), /*ownerDrawn=*/false});
    // Whenever the status bar draws a panel, StatusBarDrawPanel moves the progress bar over the
    // progress panel's rectangle.
    connect(StatusBar, &TStatusBar::drawPanel, this,
            [this](int index, const QRect& rect) { StatusBarDrawPanel(index, rect); });
    setStatusBar(StatusBar);
    // The size grip is looked up only after setStatusBar, and it is named only when the status bar
    // has one.
    if (auto* grip = StatusBar->findChild<QSizeGrip*>())
        grip->setAccessibleName(QStringLiteral("Resize window"));

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setAccessibleName(QStringLiteral("Progress"));
    ProgressBar->setTextVisible(false);
    // A 0 to 100 range, until a run sets its own maximum.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->hide();
}

// Enables the folder edit and Browse only for Moving to Folder, the prefix edit only for the
// subject prefix method, and Merge all values only for merging.
void TMainForm::updateRemovalControls() {
    MoveToFolderEdit->setEnabled(MoveToFolderRadio->isChecked());
    BrowseButton->setEnabled(MoveToFolderRadio->isChecked());
    ChangeSubjectEdit->setEnabled(ChangeSubjectRadio->isChecked());
    // Checked because the radios are connected before the merge check box is created; any toggle
    // reaching here in between would find it null.
    if (MergeAllCheckBox)
        MergeAllCheckBox->setEnabled(MergeRadio->isChecked());
}

// The first pane's width, or 0 when the splitter has no sizes.
int TMainForm::foldersPanelWidth() const {
    return FoldersSplitter->sizes().value(0);
}

// Keeps the splitter's total and gives the rest to the second pane; the total is at least the
// starting client width, because the sizes are 0 before the window is laid out. For example, width
// 300 with sizes {0, 0} gives a total of 800 and sizes {300, 500}, and a width above the total
// leaves the second pane 1 pixel.
void TMainForm::setFoldersPanelWidth(int width) {
    const QList<int> sizes = FoldersSplitter->sizes();
    const int total = std::max(sizes.value(0) + sizes.value(1), ClientSize.width());
    FoldersSplitter->setSizes({width, std::max(1, total - width)});
}

int TMainForm::itemsPanelHeight() const {
    return ItemsSplitter->sizes().value(0);
}

// Works as setFoldersPanelWidth does, for the vertical splitter: a height of 196 on a fresh
// splitter gives total 600 and sizes {196, 404}.
void TMainForm::setItemsPanelHeight(int height) {
    const QList<int> sizes = ItemsSplitter->sizes();
    const int total = std::max(sizes.value(0) + sizes.value(1), ClientSize.height());
    ItemsSplitter->setSizes({height, std::max(1, total - height)});
}

// Registers each stored value under its key as a getter and setter pair. saveProperties reads the
// getters on the first close, and restoreProperties calls the setters on the first show.
void TMainForm::bindStoredProperties() {
    aFormStorage.bindInteger(
        QStringLiteral("SearchMode_ItemIndex"), [this] { return SearchMode->itemIndex(); },
        [this](int index) { SearchMode->setItemIndex(index); });
    aFormStorage.bindInteger(
        QStringLiteral("FoldersPanel_Width"), [this] { return foldersPanelWidth(); },
        [this](int width) { setFoldersPanelWidth(width); });
    aFormStorage.bindInteger(
        QStringLiteral("ItemsPanel_Height"), [this] { return itemsPanelHeight(); },
        [this](int height) { setItemsPanelHeight(height); });
    aFormStorage.bindBoolean(
        QStringLiteral("SameFolderCheckBox_Checked"),
        [this] { return SameFolderCheckBox->isChecked(); },
        [this](bool on) { SameFolderCheckBox->setChecked(on); });
    aFormStorage.bindInteger(
        QStringLiteral("MarkAsDuplicates_ItemIndex"),
        [this] { return MarkAsDuplicates->itemIndex(); },
        [this](int index) { MarkAsDuplicates->setItemIndex(index); });
    const std::pair<const char*, QRadioButton*> radios[] = {
        {"DeleteRadio_Checked", DeleteRadio},
        {"MoveToFolderRadio_Checked", MoveToFolderRadio},
        {"ChangeSubjectRadio_Checked", ChangeSubjectRadio},
        {"MergeRadio_Checked", MergeRadio}};
    // Only a stored true is applied; the radios are auto-exclusive, so checking the stored one
    // unchecks the rest whatever the order of the four keys.
    for (const auto& [name, radio] : radios) {
        // Copied into a plain local because a lambda cannot capture a structured binding before
        // C++20.
        QRadioButton* button = radio;
        aFormStorage.bindBoolean(
            QString::fromLatin1(name), [button] { return button->isChecked(); },
            [button](bool on) {
                if (on)
                    button->setChecked(true);
            });
    }
    aFormStorage.bindBoolean(
        QStringLiteral("MergeAllCheckBox_Checked"), [this] { return MergeAllCheckBox->isChecked(); },
        [this](bool on) { MergeAllCheckBox->setChecked(on); });
    aFormStorage.bindText(
        QStringLiteral("MoveToFolderEdit_Text"), [this] { return MoveToFolderEdit->text(); },
        [this](const QString& text) { MoveToFolderEdit->setText(text); });
    aFormStorage.bindText(
        QStringLiteral("ChangeSubjectEdit_Text"), [this] { return ChangeSubjectEdit->text(); },
        [this](const QString& text) { ChangeSubjectEdit->setText(text); });

    aFormStorage.bindPlacement(
        [this] {
            // Records the show state, the normal (unmaximised) geometry and the horizontal logical
            // DPI; the third function gives the current DPI to the storage.
            settings::TWindowPlacement placement;
            placement.showCmd = isMaximized()   ? settings::ShowMaximized
                                : isMinimized() ? settings::ShowMinimized
                                                : settings::ShowNormal;
            placement.normalRect = normalGeometry();
            placement.pixelsPerInch = logicalDpiX();
            return placement;
        },
        [this](const settings::TPlacementToApply& placement) {
            // The stored rectangle is applied only if it overlaps the available area of some
            // screen; otherwise the window keeps its starting size and place.
            if (placement.normalRect && placement.normalRect->isValid()) {
                // A place on a screen that is no longer there would hide the window.
                const QRect wanted = *placement.normalRect;
                for (const QScreen* screen : QGuiApplication::screens()) {
                    if (screen->availableGeometry().intersects(wanted)) {
                        setGeometry(wanted);
                        break;
                    }
                }
            }
            // Maximised after setGeometry, so the stored rectangle becomes the geometry the window
            // returns to.
            if (placement.maximized)
                setWindowState(windowState() | Qt::WindowMaximized);
        },
        [this] { return logicalDpiX(); });
}

// --- Lifecycle ------------------------------------------------------------------

void TMainForm::FormCreate() {
    // Called once, from the constructor: names the data files, opens the session, then loads the
    // stores into the folder tree. On a session failure it returns early, leaving Lists unset and
    // RSession empty, so every command that needs them does nothing.
    AppName = QString::fromLatin1(AppNameText);
    m_errorLogRegistration.emplace(aLogFile);
    const TStartupPaths& paths = m_options.paths;
    // An empty config or state folder falls back to the data folder, which is also passed as the
    // former folder; when all three are equal, nothing is moved and no folder is removed.
    SetDataFileNames(
        TDataFileFolders{paths.configFolder.isEmpty() ? paths.dataFolder : paths.configFolder,
                         paths.stateFolder.isEmpty() ? paths.dataFolder : paths.stateFolder,
                         paths.dataFolder},
        aLogFile, aXMLStorage);

    try {
        TOpenedSession opened = m_openSession(m_options.paths);
        RSession = std::move(opened.session);
        OfficeVersion = opened.officeVersion;
    } catch (...) {
        RSession.reset();
        // m_failed keeps setVisible from restoring properties and running FormShow, so closeEvent
        // saves nothing; the outcome is kept in m_failureOutcome.
        m_failed = true;
        m_failureOutcome = HandleSessionFailure(m_options.executablePath, m_shell);
        return;
    }

    Folders.loading().session = RSession.get();
    // Called as each store loads, so the checked folders stored under "FoldersVST" are put back
    // into that store's subtree.
    Folders.loading().afterStoreLoaded = [this](foldertree::VirtualTree& tree,
                                                foldertree::TreeNode& store) {
        settings::RestoreCheckedFolders(tree, &store, aFormStorage, QStringLiteral("FoldersVST"));
    };
    {
        // The batch groups all added stores into one tree change and ends at the closing brace,
        // before the view syncs its expansion.
        foldertree::VirtualTree::Batch batch(Folders.tree());
        Folders.addStores();
    }
    FoldersVST->syncExpansion();

    Lists = std::make_unique<SearchLists>();

    // The progress bar moves into the status bar here, and the draw call places it over the
    // progress panel's current rectangle.
    ProgressBar->setParent(StatusBar);
    ProgressBar->hide();
    StatusBarDrawPanel(ProgressPanel, StatusBar->panelRect(ProgressPanel));
}

// Runs once, on the first show after restoreProperties. It applies the stored field ticks and
// column widths, each read with the current values passed in, and then shows the start hint.
void TMainForm::FormShow() {
    QList<bool> ticks;
    for (int entry = 0; entry < ContactFieldCount; ++entry)
        ticks.push_back(ContactsFields.isTicked(entry));
    ticks = settings::readFieldTicks(aFormStorage, QStringLiteral("ContactsCheckList"), ticks);
    // value(entry) gives false for any entry that the returned list lacks.
    for (int entry = 0; entry < ContactFieldCount; ++entry)
        ContactsFields.setTicked(entry, ticks.value(entry));
    const QList<int> current = [this] {
        QList<int> widths;
        for (int column = 0; column < ItemsVST->header()->count(); ++column)
            widths.push_back(ItemsVST->keptColumnWidth(column));
        return widths;
    }();
    const QList<int> widths =
        settings::LoadColumnWidths(current, QStringLiteral("ItemsVST"), aFormStorage);
    // Only as many columns as LoadColumnWidths returns are set; any further column keeps its
    // width.
    for (int column = 0; column < widths.size(); ++column)
        ItemsVST->setKeptColumnWidth(column, widths[column]);
    setHint(StartHint());
}

// Runs once, on the first close of a window that was shown, after saveProperties: stores the kept
// column widths, the checked folders, the field ticks and the removal history days.
void TMainForm::FormClose() {
    QList<int> widths;
    for (int column = 0; column < ItemsVST->header()->count(); ++column)
        widths.push_back(ItemsVST->keptColumnWidth(column));
    settings::SaveColumnWidths(widths, QStringLiteral("ItemsVST"), aFormStorage);
    settings::SaveCheckedFolders(Folders.tree(), aFormStorage, QStringLiteral("FoldersVST"));
    QList<bool> ticks;
    for (int entry = 0; entry < ContactFieldCount; ++entry)
        ticks.push_back(ContactsFields.isTicked(entry));
    settings::writeFieldTicks(aFormStorage, QStringLiteral("ContactsCheckList"), ticks);
    // Written back as read, so that the file shows the key beside the others.
    settings::writeRemovalHistoryDays(aFormStorage, settings::readRemovalHistoryDays(aFormStorage));
}

// Releases Lists first; the session is logged off when logged on, or else cleaned up, and a
// failure there is dropped so the code after it still runs.
void TMainForm::FormDestroy() {
    Lists.reset();
    if (RSession) {
        try {
            if (RSession->loggedOn())
                RSession->logoff();
            else
                RSession->cleanup();
        } catch (...) {
            // Dropped like any exception that escapes a handler (the error log has it).
        }
        RSession.reset();
    }
    // Removed even when ending the session failed: the log store dies with the window,
    // and a writer left registered would write into it afterwards.
    m_errorLogRegistration.reset();
}

// Every show and hide passes through here. Only the first show, and never after a failed session,
// restores the stored properties and runs FormShow, and it does so before the window becomes
// visible, so the stored geometry is applied first.
void TMainForm::setVisible(bool visible) {
    if (visible && !m_shownOnce && !m_failed) {
        m_shownOnce = true;
        aFormStorage.restoreProperties();
        FormShow();
    }
    QMainWindow::setVisible(visible);
}

// Saves once, and only after a first show, so a window whose session failed writes no properties
// back.
void TMainForm::closeEvent(QCloseEvent* event) {
    if (!m_closed && m_shownOnce) {
        m_closed = true;
        aFormStorage.saveProperties();
        FormClose();
    }
    event->accept();
    // The program ends with its main window: the windows opened from it (an item's
    // own window, opened by a double click, outlives the click) close with it, so
    // that the message loop ends with the last window, the window is destroyed and
    // the settings are written.
    QList<QPointer<QWidget>> others;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible())
            others << window;
    for (const QPointer<QWidget>& window : others)
        if (window)
            window->close();
}

// --- Commands -------------------------------------------------------------------

namespace {
// The search settings as the window shows them, read when the run asks.
class WindowSearchSettings final : public SearchSettingsSource {
public:
    explicit WindowSearchSettings(const TMainForm& form) : m_form(form) {}
    // Any index other than Detailed's or Similar's is taken as Fast.
    SearchMode searchMode() const override {
        switch (m_form.SearchMode->itemIndex()) {
        case int(SearchMode::Detailed):
            return SearchMode::Detailed;
        case int(SearchMode::Similar):
            return SearchMode::Similar;
        default:
            return SearchMode::Fast;
        }
    }
    bool sameFolderDuplicates() const override { return m_form.SameFolderCheckBox->isChecked(); }
    MarkRule markingRule() const override {
        return markRuleFromIndex(m_form.MarkAsDuplicates->itemIndex());
    }
    FieldTicks tickedFields() const override { return m_form.ContactsFields.ticks(); }

private:
    const TMainForm& m_form;
};

// The removal settings as the window shows them and the settings store keeps them.
class WindowRemovalSettings final : public RemovalSettingsSource {
public:
    explicit WindowRemovalSettings(const TMainForm& form) : m_form(form) {}
    // The first checked radio in this order wins; with none checked, the method is MergeAndDelete.
    RemovalMethod method() const override {
        if (m_form.DeleteRadio->isChecked())
            return RemovalMethod::Delete;
        if (m_form.MoveToFolderRadio->isChecked())
            return RemovalMethod::MoveToFolder;
        if (m_form.ChangeSubjectRadio->isChecked())
            return RemovalMethod::AddSubjectPrefix;
        return RemovalMethod::MergeAndDelete;
    }
    MoveFolder moveFolder() const override {
        // The folder chosen with Browse, not the text of the edit box.
        const settings::TMoveTarget target = settings::readMoveTarget(m_form.aFormStorage);
        return {target.entryID, target.storeID};
    }
    QString subjectPrefix() const override { return m_form.ChangeSubjectEdit->text(); }
    // Read from the settings store at each call, not kept.
    int journalDays() const override {
        return settings::readRemovalHistoryDays(m_form.aFormStorage);
    }
    bool mergeAllValues() const override { return m_form.MergeAllCheckBox->isChecked(); }

private:
    const TMainForm& m_form;
};
} // namespace

// Does nothing without a session or lists, as after a failed start. Otherwise it builds a run over
// the folder tree and the window's settings, with this window as its view and Cancel as its stop
// flag, and runs it to the end inside this call. processPendingMessages, handed in through
// PacedBreathing, lets a click on Cancel be delivered during the run.
void TMainForm::SearchButtonClick() {
    if (!RSession || !Lists)
        return;
    FolderTreeWalk folders(Folders.tree());
    WindowSearchSettings settings(*this);
    // "Matched On" says why a "Similar" search grouped the items; the other modes
    // match on the ticked fields alone.
    ItemsVST->setMatchedOnShown(settings.searchMode() == twsp::SearchMode::Similar);
    SearchRun run(SearchRunParts{*RSession, folders, Results, Lists->originals, Lists->tableFields,
                                 settings, *this,
                                 PacedBreathing([this] { processPendingMessages(); }), Cancel});
    run.run();
}

// Asks first, even when there is no session; after the run, the history list is rebuilt so the new
// run appears in it.
void TMainForm::RemoveButtonClick() {
    if (!m_shell.confirm(QStringLiteral("Confirm"),
                         QStringLiteral("Are you sure you want to remove selected duplicates?")))
        return;
    if (!RSession)
        return;
    WindowRemovalSettings settings(*this);
    // A run may fail item after item (a move whose folder was never chosen): the log
    // takes their entries and is written once, when the run ends.
    const diagnostics::TLogFile::Burst logBurst(aLogFile);
    RemovalRun run(RemovalRunParts{*RSession, Results, settings, *this,
                                   PacedBreathing([this] { processPendingMessages(); }), Cancel});
    run.run();
    refreshRemovalHistory();
}

// Rebuilds the list from the session's runs, newest order as the session gives them. The run that
// was current stays current, matched by ID, and otherwise the first row is selected; Undo is
// enabled again through currentItemChanged.
void TMainForm::refreshRemovalHistory() {
    if (!RemovalHistoryList)
        return;
    const QString selected = RemovalHistoryList->currentItem()
                                 ? RemovalHistoryList->currentItem()->data(0, RunIdRole).toString()
                                 : QString();
    RemovalHistoryList->clear();
    UndoButton->setEnabled(false);
    if (!RSession)
        return;
    std::vector<outlook::RemovalRunRecord> runs;
    try {
        // A failure here leaves the list empty.
        runs = RSession->removalRuns();
    } catch (const std::exception&) {
        // A store that cannot be read has no history to show.
    }
    for (const outlook::RemovalRunRecord& run : runs) {
        auto* item = new QTreeWidgetItem(RemovalHistoryList);
        item->setText(0, run.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // A run with nothing pending gets " (undone)" in its Method text, and its row keeps Undo
        // disabled.
        item->setText(1, run.method + (run.pending > 0 ? QString() : QStringLiteral(" (undone)")));
        item->setText(2, QString::number(run.items));
        item->setData(0, RunIdRole, run.id);
        item->setData(0, RunPendingRole, run.pending > 0);
        if (run.id == selected)
            RemovalHistoryList->setCurrentItem(item);
    }
    if (!RemovalHistoryList->currentItem() && RemovalHistoryList->topLevelItemCount() > 0)
        RemovalHistoryList->setCurrentItem(RemovalHistoryList->topLevelItem(0));
}

// Reads the run ID from the current row before asking, then undoes that run inside a RunFrame with
// progress and Cancel, and puts the counts in the status text. The rows the undo touched are then
// reread or dropped from the results, and the history is rebuilt.
void TMainForm::UndoButtonClick() {
    const QTreeWidgetItem* item = RemovalHistoryList->currentItem();
    if (!RSession || !item)
        return;
    const QString runId = item->data(0, RunIdRole).toString();
    if (!m_shell.confirm(QStringLiteral("Confirm"),
                         QStringLiteral("Are you sure you want to undo the selected removal run?")))
        return;
    outlook::UndoOutcome outcome;
    {
        const RunFrame frame(*this);
        UndoButton->setEnabled(false);
        // Cleared here so an earlier click on Cancel does not stop this undo at once; the callback
        // returns false to stop once Cancel is clicked.
        Cancel = false;
        setProgressPosition(0);
        outcome = RSession->undoRemovalRun(runId, false, [this](int done, int total) {
            setProgressMaximum(total);
            setProgressPosition(done);
            processPendingMessages();
            return !Cancel;
        });
    }
    // For example, 5 reversed and 2 left give "5 changes were undone, 2 left as they were changed
    // since".
    QString text = outcome.alreadyUndone
                       ? QStringLiteral("The removal run was undone already")
                       : QStringLiteral("%1 changes were undone").arg(outcome.reversed);
    if (!outcome.left.isEmpty())
        text += QStringLiteral(", %1 left as they were changed since").arg(outcome.left.size());
    if (outcome.cancelled)
        text += QStringLiteral(" (cancelled)");
    refreshUndoneRows(outcome.items);
    setStatusText(text);
    refreshRemovalHistory();
}

// Matches the undone entry IDs against every item row under every group. Each match gets its
// subject, folder, modification day and size reread from the session. Rows whose item can no
// longer be opened are removed, and the preview is refreshed for the focused row.
void TMainForm::refreshUndoneRows(const QStringList& entryIds) {
    if (entryIds.isEmpty() || !RSession)
        return;
    // Both sides are upper-cased, so "ab12" and "AB12" count as the same ID.
    QSet<QString> changed;
    for (const QString& id : entryIds)
        changed.insert(id.toUpper());
    foldertree::VirtualTree& tree = Results.tree();
    std::vector<RowRef> gone;
    {
        // One batch covers all the node changes; rows that could not be opened are only collected
        // here and deleted after the walk, so no node is removed while its siblings are still
        // being followed.
        const foldertree::VirtualTree::Batch batch(tree);
        const foldertree::TreeNode* root = tree.root();
        for (foldertree::TreeNode* group = root->hasChildren() ? root->firstChild() : nullptr;
             group; group = group->nextSibling()) {
            for (foldertree::TreeNode* row = group->hasChildren() ? group->firstChild() : nullptr;
                 row; row = row->nextSibling()) {
                TTreeData& record = row->data;
                if (!changed.contains(record.EntryID.toUpper()))
                    continue;
                try {
                    const std::unique_ptr<outlook::Item> item =
                        RSession->openItem(record.EntryID, record.StoreID);
                    record.Subject = item->subject();
                    record.Folder = item->parent()->folderPath();
                    record.LastModificationTime = item->lastModificationTime().days;
                    record.Size = item->size();
                    tree.nodeChanged(row);
                } catch (const std::exception&) {
                    gone.push_back(ResultsTree::ref(row)); // the undo took it out
                }
            }
        }
    }
    if (!gone.empty())
        Results.deleteRows(gone);
    ItemsVSTFocusChanged(ItemsVST->focusedRow());
}

// Only sets the flag; a running search, removal or undo sees it while it handles events.
void TMainForm::CancelButtonClick() {
    Cancel = true;
}

// Each page sets its own hint; Removal Settings also rebuilds the history, so runs made since then
// show.
void TMainForm::SwitchClick(QObject* sender) {
    if (sender == SearchResultsButton) {
        MainPage->setCurrentIndex(int(TMainPage::SearchResults));
        setHint(StartHint());
    } else if (sender == SearchSettingsButton) {
        MainPage->setCurrentIndex(int(TMainPage::SearchSettings));
        setHint(FieldSelectionHint());
    } else {
        MainPage->setCurrentIndex(int(TMainPage::RemovalSettings));
        setHint(QString());
        refreshRemovalHistory();
    }
}

// The addresses come from m_web; a failure to open one is ignored.
void TMainForm::WebClick() {
    m_shell.openUrl(m_web.product);
}

void TMainForm::HelpClick() {
    m_shell.openUrl(m_web.help);
}

void TMainForm::UpgradeButtonClick() {
    m_shell.openUrl(m_web.maker);
}

void TMainForm::SendErrorReportClick() {
    // The report without showing the box.
    if (m_aboutForm)
        runDroppingFailures([this] { m_aboutForm->SendErrorReportButtonClick(); });
}

// Adds each file as a store under its file name, or under "name (folder)" when that fails, and
// then adds the new stores to the folder tree. For example, "/b/List" after "/a/List" is tried as
// "List" and then as "List (/b)"; a file that fails both ways is skipped.
void TMainForm::openContactFiles(const QStringList& files) {
    if (!RSession || files.isEmpty())
        return;
    constexpr int contactFileStoreKind = 4;
    for (const QString& file : files) {
        const QFileInfo info(file);
        const QString path = info.absoluteFilePath();
        // A second file of the same name is told apart by its folder.
        for (const QString& name : {info.fileName(), QStringLiteral("%1 (%2)").arg(
                                                         info.fileName(), info.absolutePath())}) {
            try {
                RSession->addStore(name, contactFileStoreKind, path);
                break;
            } catch (const std::exception&) {
                // Already a store of the profile, a name taken, or no such file.
            }
        }
    }
    // A failure while listing the stores leaves the tree as it was, but the expansion is still
    // synced.
    try {
        auto stores = RSession->stores();
        foldertree::AddNewStores(Folders.tree(), *stores);
    } catch (const std::exception&) {
    }
    FoldersVST->syncExpansion();
}

// The version text is read from the executable file on each call.
diagnostics::TErrorReportFacts TMainForm::errorReportFacts() const {
    return {AppName,       GetVersionText(),    diagnostics::OperatingSystemName(),
            OfficeVersion, aLogFile.fileName(), aXMLStorage.fileName()};
}

// A modal box; nothing happens when no about box was given.
void TMainForm::AboutClick() {
    if (m_aboutForm)
        m_aboutForm->exec();
}

// Only the progress panel is handled here, and only to place the bar over its rectangle.
void TMainForm::StatusBarDrawPanel(int index, const QRect& rect) {
    if (index != ProgressPanel)
        return;
    ProgressBar->setGeometry(rect);
}

void TMainForm::FoldersVSTChecked() {
    setHint(
        QStringLiteral("Use <b>Insert</b> key to select folder without selecting its subfolders."));
}

// Both act on the model only; the check list shows the change because it displays that model.
void TMainForm::CheckDefaultFieldsButtonClick() {
    ContactsFields.checkDefaultFields();
}

void TMainForm::UncheckAllButtonClick() {
    ContactsFields.uncheckAll();
}

// A cancelled picker returns no folder and changes nothing. Otherwise the folder's entry and store
// IDs become the move target that WindowRemovalSettings reads.
void TMainForm::BrowseButtonClick() {
    if (!RSession)
        return;
    const std::unique_ptr<outlook::Folder> folder = RSession->pickFolder();
    if (!folder)
        return;
    const settings::TMoveTarget target{folder->entryId(), folder->storeId()};
    // The same text as the Folder column shows for items of that folder.
    MoveToFolderEdit->setText(folder->folderPath());
    settings::writeMoveTarget(aFormStorage, target);
}

// Every focus change shows the double-click hint. A null node, a level-0 row, or a missing session
// shows the empty page; other rows are previewed through m_preview.
void TMainForm::ItemsVSTFocusChanged(RowRef row) {
    setHint(DoubleClickHint());
    const foldertree::TreeNode* node = ResultsTree::node(row);
    const bool itemRow = node && node->level() > 0;
    if (!RSession || !itemRow) {
        Preview->loadFromText(ItemPreview::emptyPage());
        return;
    }
    m_preview.show(*RSession, &node->data, *Preview);
}

// Opens the focused row's item in its own window; a failure to open it propagates to
// runDroppingFailures in the slot.
void TMainForm::ItemsVSTDblClick() {
    const RowRef row = ItemsVST->focusedRow();
    if (!row || !RSession)
        return;
    const TTreeData& record = ResultsTree::node(row)->data;
    RSession->openItem(record.EntryID, record.StoreID)->display();
}

// After the row is taken out, the status text is recomputed from the ticked rows and groups that
// remain.
void TMainForm::ItemsVSTNotDuplicates(RowRef row) {
    if (!row || !RSession)
        return;
    Results.NotDuplicates1Click(row, *RSession);
    setStatusText(SearchRun::closingText(Results.tickedRowCount(), Results.groupCount()));
}

// --- RunView and what the window shows ---------------------------------------------

void TMainForm::setRunButtonsEnabled(bool enabled) {
    SearchButton->setEnabled(enabled);
    RemoveButton->setEnabled(enabled);
    // Rows taken out meanwhile would come back as new groups of the run.
    ItemsVST->setNotDuplicatesAllowed(enabled);
    // Undo comes back only for a current run that is still pending.
    if (UndoButton) {
        UndoButton->setEnabled(enabled && currentRunPending(*RemovalHistoryList));
    }
}

void TMainForm::setStatusPanelWidth(int panel, int width) {
    StatusBar->setPanelWidth(panel, width);
}

int TMainForm::statusPanelWidth(int panel) const {
    return StatusBar->panelWidth(panel);
}

void TMainForm::setStatusText(const QString& text) {
    StatusBar->setPanelText(StatusTextPanel, text);
}

QString TMainForm::statusText() const {
    return StatusBar->panelText(StatusTextPanel);
}

void TMainForm::setProgressVisible(bool visible) {
    // Pending steps are applied to the bar first, so they count against the old position and
    // maximum.
    showProgressSteps();
    ProgressBar->setVisible(visible);
}

// Visible relative to the status bar, so this reads true even while the window itself is hidden.
bool TMainForm::progressVisible() const {
    return ProgressBar->isVisibleTo(StatusBar);
}

void TMainForm::setProgressMaximum(int maximum) {
    showProgressSteps();
    ProgressBar->setMaximum(maximum);
}

int TMainForm::progressMaximum() const {
    return ProgressBar->maximum();
}

void TMainForm::setProgressPosition(int position) {
    showProgressSteps();
    ProgressBar->setValue(position);
}

int TMainForm::progressPosition() const {
    // Includes the steps that are not yet shown on the bar.
    return steppedProgressPosition();
}

// Only counts; showProgressSteps moves the bar by the count, at least every 40 ms through
// processPendingMessages.
void TMainForm::stepProgress() {
    ++m_progressSteps;
}

// Computed in 64 bits, so a large step count cannot overflow. For example, value 95 with maximum
// 100 and 8 steps gives 100, and value 40 with 3 steps gives 43.
int TMainForm::steppedProgressPosition() const {
    // Each step advances the position by one while it is below the maximum.
    const int position = ProgressBar->value();
    if (m_progressSteps == 0 || position >= ProgressBar->maximum())
        return position;
    return int(std::min<qint64>(qint64(position) + m_progressSteps, ProgressBar->maximum()));
}

// Applies the counted steps to the bar, then repaints it when the filled length in pixels has
// changed and at least 80 ms have passed since the last such repaint.
void TMainForm::showProgressSteps() {
    if (m_progressSteps == 0)
        return;
    const int position = steppedProgressPosition();
    m_progressSteps = 0;
    ProgressBar->setValue(position);
    // The bar repaints on its own only when it has grown by a few pixels, which at a
    // million items is every half second: it is also repainted when it has grown by
    // one, at most every few tens of milliseconds, so that a long search visibly moves.
    constexpr qint64 pixelShownEveryMs = 80;
    const qint64 span = qint64(ProgressBar->maximum()) - ProgressBar->minimum();
    // For example, a range of 0 to 1000000 on a 200-pixel bar puts position 5000 at 1 pixel.
    const int pixels =
        span > 0 ? int((qint64(position) - ProgressBar->minimum()) * ProgressBar->width() / span) : 0;
    if (pixels != m_progressPixels &&
        (!m_sinceProgressPainted.isValid() || m_sinceProgressPainted.elapsed() >= pixelShownEveryMs)) {
        m_progressPixels = pixels;
        m_sinceProgressPainted.start();
        ProgressBar->update();
    }
}

// Every hint goes through here, so the label's accessible name always follows its text.
void TMainForm::setHint(const QString& text) {
    Hints->setText(text);
    // Screen readers announce the hint as it reads, without its mark-up.
    Hints->setAccessibleName(QTextDocumentFragment::fromHtml(text).toPlainText().simplified());
}

QString TMainForm::hint() const {
    return Hints->text();
}

void TMainForm::showPage(TMainPage page) {
    MainPage->setCurrentIndex(int(page));
}

TMainPage TMainForm::currentPage() const {
    return TMainPage(MainPage->currentIndex());
}

// Called during long operations, at each step. At most every 40 ms it shows the counted progress
// steps, and on every call it lets Qt handle pending events, including a click on Cancel.
void TMainForm::processPendingMessages() {
    // Often enough for the bar to move smoothly, and for a repaint at least this often.
    constexpr qint64 progressShownEveryMs = 40;
    if (!m_sinceProgressShown.isValid() || m_sinceProgressShown.elapsed() >= progressShownEveryMs) {
        showProgressSteps();
        m_sinceProgressShown.start();
    }
    QApplication::processEvents();
}

} // namespace twsp
