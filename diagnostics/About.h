#pragma once
// The About box: the program's name and version, a link to its web page, the readme
// installed beside the executable, and the error report. Created once with the main
// window and shown on demand, refreshed on every show.

#include "diagnostics/ErrorReport.h"

#include <QDialog>
#include <QLabel>
#include <functional>

class QFrame;
class QPlainTextEdit;
class QPushButton;

namespace twsp {
class TShellActions;
}

namespace diagnostics {

inline constexpr const char* ReadmeFileName = "readme_zundle.txt";

// A label with the link label's mark-up: "<br>" breaks the line and "<link>" starts
// the link, which runs to the end of the text.
class TLinkLabel : public QLabel {
public:
    explicit TLinkLabel(QWidget* parent = nullptr);
    void setCaption(const QString& markup);
    QString caption() const { return m_caption; }
    // The link's text (and address); empty when the caption has no "<link>".
    QString link() const;

private:
    QString m_caption;
};

struct TAboutFormServices {
    // Opens the web page.
    twsp::TShellActions& shell;
    // Takes the error report.
    TMailClient& mail;
    // What the main window knows: name, version, system, Office version, file names.
    std::function<TErrorReportFacts()> facts;
    QString webPage;
    // Where the readme is looked for: the running executable's folder unless set.
    QString programFolder = {};
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(TAboutFormServices services, QWidget* parent = nullptr);

    // Builds the error report from the main window's facts and hands it to the mail
    // client; throws TMailError when it cannot. Uses nothing of the box itself.
    void SendErrorReportButtonClick();
    void OKButtonClick();
    void WebPageLinkClick();

    QFrame* Panel = nullptr;
    QLabel* CorvaneLogo = nullptr;
    TLinkLabel* AboutText = nullptr;
    TLinkLabel* WebPageLink = nullptr;
    QPlainTextEdit* LicMemo = nullptr;
    QPushButton* SendErrorReportButton = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Loads the readme when it is there, then sets the texts; throws when the readme
    // is there but cannot be read, leaving the texts as they were.
    void FormShow();

    TAboutFormServices m_services;
};

} // namespace diagnostics
