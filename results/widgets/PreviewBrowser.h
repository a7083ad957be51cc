#pragma once
// The item preview's viewer (Preview): HTML on a white page, in a serif font with a
// monospace one for preformatted text, text selectable by mouse and keyboard, no
// navigation history. It shows what it is given and fetches nothing: no network, no
// files besides the one it is asked to load, no script.

#include "results/ItemPreview.h"

#include <QTextBrowser>

namespace twsp {

class PreviewBrowser : public QTextBrowser, public PreviewViewer {
    Q_OBJECT
public:
    explicit PreviewBrowser(QWidget* parent = nullptr);

    // PreviewViewer
    void loadFromText(const QString& html) override;
    void loadFromFile(const QString& path) override;

    // "Times New Roman" where it exists, else the desktop's serif font; "Courier New"
    // where it exists, else its monospace font.
    static QString defaultFontFamily();
    static QString preformattedFontFamily();

    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace twsp
