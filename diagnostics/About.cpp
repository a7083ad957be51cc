/*
 * Builds the About dialog at fixed pixel positions and fills its text on the first non-spontaneous
 * show: the read-me file, the name and version, and a web page link. The services passed in supply
 * the facts, the web page, opening that page, and composing an error report. Errors from the show
 * and report handlers are swallowed.
 */
#include "diagnostics/About.h"

#include "shell/ShellActions.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <stdexcept>

namespace diagnostics {

namespace {

// Marks where a caption's link begins; everything after it is the link address.
const QString LinkMark = QStringLiteral("<link>");

QString dialogFontFamily() {
    const QString tahoma = QStringLiteral("Tahoma");
    if (QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive))
        return tahoma;
    return QApplication::font().family();
}

} // namespace

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setOpenExternalLinks(false);
}

void TLinkLabel::setCaption(const QString& markup) {
    // The caption is stored first because link() reads m_caption.
    m_caption = markup;
    const qsizetype mark = markup.indexOf(LinkMark);
    if (mark < 0) {
        setText(markup);
    } else {
        // For a caption "Web page:<br><link>u", the label becomes "Web page:<br><a href="u">u</a>"
        // and its accessible name becomes "Web page: u". The address is HTML-escaped for both the
        // href and the visible text.
        const QString address = link().toHtmlEscaped();
        setText(markup.left(mark) + QStringLiteral("<a href=\"") + address + QStringLiteral("\">") +
                address + QStringLiteral("</a>"));
    }
    setAccessibleName(
        QString(markup).remove(LinkMark).replace(QStringLiteral("<br>"), QStringLiteral(" ")));
}

QString TLinkLabel::link() const {
    const qsizetype mark = m_caption.indexOf(LinkMark);
    // Everything after the first marker, or empty when there is no marker.
    return mark < 0 ? QString() : m_caption.mid(mark + LinkMark.size());
}

TAboutForm::TAboutForm(TAboutFormServices services, QWidget* parent)
    : QDialog(parent), m_services(std::move(services)) {
    // With no program folder given, the read-me is looked up next to the executable.
    if (m_services.programFolder.isEmpty())
        m_services.programFolder = QCoreApplication::applicationDirPath();
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setAccessibleName(QStringLiteral("About"));
    setFont(QFont(dialogFontFamily(), 8));
    // A dialog border: no resizing, no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The panel uses the same 320×272 size, so all the fixed geometries below are relative to it.
    setFixedSize(320, 272);

    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameShape(QFrame::NoFrame);
    Panel->setGeometry(0, 0, 320, 272);

    CorvaneLogo = new QLabel(Panel);
    CorvaneLogo->setObjectName(QStringLiteral("CorvaneLogo"));
    CorvaneLogo->setAccessibleName(QStringLiteral("Corvane logo"));
    CorvaneLogo->setGeometry(8, 8, 64, 64);
    CorvaneLogo->setPixmap(QApplication::windowIcon().pixmap(64, 64));

    AboutText = new TLinkLabel(Panel);
    AboutText->setObjectName(QStringLiteral("AboutText"));
    AboutText->setGeometry(86, 7, 234, 13);

    WebPageLink = new TLinkLabel(Panel);
    WebPageLink->setObjectName(QStringLiteral("WebPageLink"));
    WebPageLink->setGeometry(8, 147, 304, 13);
    // Any activated link opens the configured web page; the href that was clicked is not used.
    connect(WebPageLink, &QLabel::linkActivated, this, [this] { WebPageLinkClick(); });

    LicMemo = new QPlainTextEdit(Panel);
    LicMemo->setObjectName(QStringLiteral("LicMemo"));
    LicMemo->setAccessibleName(QStringLiteral("Read me"));
    LicMemo->setGeometry(8, 186, 304, 48);
    LicMemo->setReadOnly(true);
    LicMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LicMemo->setPlainText(QStringLiteral("The read-me file of Twinsweep is not installed."));

    SendErrorReportButton = new QPushButton(QStringLiteral("Send Error Report"), Panel);
    SendErrorReportButton->setObjectName(QStringLiteral("SendErrorReportButton"));
    SendErrorReportButton->setAccessibleName(SendErrorReportButton->text());
    SendErrorReportButton->setGeometry(106, 240, 125, 25);
    SendErrorReportButton->setAutoDefault(false);
    connect(SendErrorReportButton, &QPushButton::clicked, this, [this] {
        try {
            SendErrorReportButtonClick();
        } catch (...) {
            // Dropped without a message, like every failure of a handler; the error
            // log recorded it when it was raised.
        }
    });

    OKButton = new QPushButton(QStringLiteral("OK"), Panel);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setAccessibleName(OKButton->text());
    OKButton->setGeometry(237, 240, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });

    setTabOrder(OKButton, SendErrorReportButton);
    setTabOrder(SendErrorReportButton, LicMemo);
}

void TAboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events, which the window system sends, skip the refill.
    if (event->spontaneous())
        return;
    try {
        FormShow();
    } catch (...) {
        // Dropped; the error log has it.
    }
    // OK gets focus even when FormShow threw.
    OKButton->setFocus();
}

void TAboutForm::FormShow() {
    const QString readme = m_services.programFolder + u'/' + QLatin1String(ReadmeFileName);
    // A missing read-me keeps the default text. One that exists but cannot be opened throws,
    // showEvent drops the exception, and the rest of FormShow is skipped.
    if (QFile::exists(readme)) {
        QFile file(readme);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the read-me file \"" + readme.toStdString() +
                                     "\" cannot be read: " + file.errorString().toStdString());
        LicMemo->setPlainText(QString::fromUtf8(file.readAll()));
    }
    // facts() is called again on every show and on every report.
    const TErrorReportFacts facts = m_services.facts();
    AboutText->setCaption(facts.appName + u' ' + facts.versionText);
    WebPageLink->setCaption(facts.appName + QStringLiteral(" web page:<br><link>") +
                            m_services.webPage);
    // The link label grows to show both lines.
    WebPageLink->resize(WebPageLink->width(),
                        std::max(WebPageLink->height(), WebPageLink->sizeHint().height()));
}

void TAboutForm::SendErrorReportButtonClick() {
    m_services.mail.compose(BuildErrorReport(m_services.facts()));
}

void TAboutForm::OKButtonClick() {
    accept();
}

void TAboutForm::WebPageLinkClick() {
    m_services.shell.openUrl(m_services.webPage);
}

} // namespace diagnostics
