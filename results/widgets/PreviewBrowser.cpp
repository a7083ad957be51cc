/*
 * Sets up the preview's text browser and its fonts, and loads HTML from a string or a file. The
 * constructor fixes the frame, the colours, the default serif font and a style sheet that gives
 * preformatted and code elements the monospace family. The two font helpers share installedOr to
 * choose a family. loadResource answers every resource request with nothing.
 */
#include "results/widgets/PreviewBrowser.h"

#include "outlook/Outlook.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QTextDocument>

namespace twsp {

namespace {

// Gives `wanted` when a family of that name is installed, compared without regard to letter case;
// otherwise gives a family taken from the system's fonts.
QString installedOr(const QString& wanted, QFontDatabase::SystemFont fallback,
                    QFont::StyleHint hint) {
    if (QFontDatabase::families().contains(wanted, Qt::CaseInsensitive))
        return wanted;
    QFont font = QFontDatabase::systemFont(fallback);
    // With a style hint, the family is cleared so that defaultFamily picks a family for the hint
    // (serif for the default font). With AnyStyle, the system font's own family is kept (the fixed
    // font for preformatted text).
    if (hint != QFont::AnyStyle) {
        font.setFamily(QString());
        font.setStyleHint(hint);
        return font.defaultFamily();
    }
    return font.family();
}

} // namespace

PreviewBrowser::PreviewBrowser(QWidget* parent) : QTextBrowser(parent) {
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    // Clicking a link emits the click but never replaces the shown page.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // White page and black text whatever the desktop's colour scheme is.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);

    QFont font(defaultFontFamily());
    font.setStyleHint(QFont::Serif);
    document()->setDefaultFont(font);
    document()->setDefaultStyleSheet(
        QStringLiteral("pre, code, tt, kbd, samp { font-family: \"%1\"; }")
            .arg(preformattedFontFamily()));
}

QString PreviewBrowser::defaultFontFamily() {
    return installedOr(QStringLiteral("Times New Roman"), QFontDatabase::GeneralFont,
                       QFont::Serif);
}

QString PreviewBrowser::preformattedFontFamily() {
    return installedOr(QStringLiteral("Courier New"), QFontDatabase::FixedFont, QFont::AnyStyle);
}

void PreviewBrowser::loadFromText(const QString& html) {
    setHtml(html);
}

void PreviewBrowser::loadFromFile(const QString& path) {
    // A symbolic link is refused before anything is opened.
    if (QFileInfo(path).isSymLink())
        throw outlook::Error(QStringLiteral("\"%1\" is a link, not a file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw outlook::Error(
            QStringLiteral("cannot read \"%1\": %2").arg(path, file.errorString()));
    // Shown as the library wrote it.
    setHtml(QString::fromUtf8(file.readAll()));
}

QVariant PreviewBrowser::loadResource(int, const QUrl&) {
    // Pictures, style sheets and pages that a document names are not fetched.
    return {};
}

} // namespace twsp
