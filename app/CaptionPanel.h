#pragma once
// A panel with a caption bar on top (bold white text on the application's blue)
// and one content widget below it.

#include <QColor>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace twsp {

// The caption bars' and the trees' selection colour.
inline const QColor CaptionColour(96, 141, 187);

class TCaptionPanel : public QWidget {
    Q_OBJECT
public:
    TCaptionPanel(const QString& caption, const QString& fontFamily, QWidget* parent = nullptr);

    QString caption() const;
    // Puts `content` below the caption bar, replacing what was there.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    QLabel* captionBar() const { return m_bar; }

private:
    QLabel* m_bar;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};

} // namespace twsp
