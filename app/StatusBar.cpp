#include "app/StatusBar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace twsp {

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(true);
}

int TStatusBar::addPanel(const TPanel& panel) {
    m_panels.push_back(panel);
    update();
    return int(m_panels.size()) - 1;
}

int TStatusBar::panelWidth(int index) const {
    return index >= 0 && index < panelCount() ? m_panels[index].width : 0;
}

void TStatusBar::setPanelWidth(int index, int width) {
    if (index < 0 || index >= panelCount() || m_panels[index].width == width)
        return;
    m_panels[index].width = width;
    askOwnerToDraw();
    update();
}

QString TStatusBar::panelText(int index) const {
    return index >= 0 && index < panelCount() ? m_panels[index].text : QString();
}

void TStatusBar::setPanelText(int index, const QString& text) {
    if (index < 0 || index >= panelCount())
        return;
    m_panels[index].text = text;
    update(panelRect(index));
}

QRect TStatusBar::panelRect(int index) const {
    if (index < 0 || index >= panelCount())
        return {};
    // One pixel of border above and below, two between panels.
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += m_panels[i].width + 2;
    int width = m_panels[index].width;
    if (index == panelCount() - 1)
        width = std::max(width, this->width() - left);
    return QRect(left, 2, width, std::max(0, height() - 3));
}

QSize TStatusBar::sizeHint() const {
    return QSize(200, fontMetrics().height() + 8);
}

QSize TStatusBar::minimumSizeHint() const {
    return sizeHint();
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor line = palette().color(QPalette::Mid);
    painter.setPen(line);
    painter.drawLine(0, 0, width(), 0);
    for (int i = 0; i < panelCount(); ++i) {
        const QRect rect = panelRect(i);
        if (rect.width() <= 0)
            continue;
        if (m_panels[i].ownerDrawn) {
            emit drawPanel(i, rect);
            continue;
        }
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(
            rect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
            fontMetrics().elidedText(m_panels[i].text, Qt::ElideRight,
                                     rect.width() - 8 - (i == panelCount() - 1 ? 16 : 0)));
        if (i + 1 < panelCount()) {
            painter.setPen(line);
            painter.drawLine(rect.right() + 1, rect.top() + 1, rect.right() + 1, rect.bottom() - 1);
        }
    }
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    askOwnerToDraw();
}

void TStatusBar::askOwnerToDraw() {
    // Child windows placed over a panel must follow it at once, not only at the next
    // paint, so that they never show at a stale place.
    for (int i = 0; i < panelCount(); ++i)
        if (m_panels[i].ownerDrawn)
            emit drawPanel(i, panelRect(i));
}

} // namespace twsp
