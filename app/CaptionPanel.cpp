/*
 * Builds a panel with a label bar on top, showing the caption in bold 10-point text, white on
 * CaptionColour, and a single content widget below it. A zero-margin vertical layout holds both
 * and gives the content all the extra height. setContent swaps that content widget.
 */
#include "app/CaptionPanel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace twsp {

TCaptionPanel::TCaptionPanel(const QString& caption, const QString& fontFamily, QWidget* parent)
    : QWidget(parent), m_bar(new QLabel(caption, this)), m_layout(new QVBoxLayout(this)) {
    setAccessibleName(caption);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    QFont font(fontFamily);
    font.setPointSize(10);
    font.setBold(true);
    m_bar->setFont(font);
    m_bar->setAutoFillBackground(true);
    QPalette palette = m_bar->palette();
    palette.setColor(QPalette::Window, CaptionColour);
    palette.setColor(QPalette::WindowText, Qt::white);
    m_bar->setPalette(palette);
    m_bar->setContentsMargins(6, 2, 6, 3);
    m_bar->setTextFormat(Qt::PlainText);
    m_bar->setAccessibleName(caption);
    m_bar->setObjectName(QStringLiteral("CaptionBar"));
    // Ignored horizontally, so a long caption never makes the panel wider; Fixed vertically, so
    // the bar keeps its text height.
    m_bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_layout->addWidget(m_bar);
}

QString TCaptionPanel::caption() const {
    return m_bar->text();
}

void TCaptionPanel::setContent(QWidget* content) {
    if (m_content) {
        m_layout->removeWidget(m_content);
        // Deleted later rather than now, so a content widget replaced from one of its own handlers
        // is not destroyed while that handler is still running.
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        content->setParent(this);
        m_layout->addWidget(content, 1);
    }
}

} // namespace twsp
