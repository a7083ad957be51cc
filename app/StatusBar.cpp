/*
 * Draws the status bar's panels and gives screen readers one child per self-drawn panel.
 * TStatusBar keeps the panels in order. panelRect derives each rectangle from the widths of the
 * panels before it, and both painting and the accessible children use it. Owner-drawn panels are
 * handed to the owner through drawPanel, both while painting and at once whenever widths or the
 * bar's size change. StatusBarAccessible registers a StatusPanelAccessible for a panel the first
 * time one is asked for. It keeps that interface's id, so setPanelText can announce a name change
 * on the same child.
 */
#include "app/StatusBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace twsp {

namespace {

// A panel that the bar draws itself, as static text named by the panel's text.
class StatusPanelAccessible final : public QAccessibleInterface {
public:
    StatusPanelAccessible(TStatusBar* bar, int panel) : bar_(bar), panel_(panel) {}

    int panel() const { return panel_; }
    const TStatusBar* bar() const { return bar_; }

    // The QPointer turns null once the bar is destroyed, and a panel index can outlive a shrinking
    // panel list. In either case the interface reports invalid, and text, rect and state return
    // empty values.
    bool isValid() const override { return bar_ && panel_ < bar_->panelCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return bar_ && bar_->window() ? bar_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return bar_ ? QAccessible::queryAccessibleInterface(bar_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return bar_->panelText(panel_);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect r = bar_->panelRect(panel_);
        // Screen readers expect screen coordinates, so the bar-relative rectangle is mapped to
        // global ones.
        return QRect(bar_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State st;
        st.readOnly = true;
        // A panel squeezed to zero width by panelRect is reported invisible, the same as one on a
        // hidden bar.
        if (!isValid() || !bar_->isVisible() || bar_->panelRect(panel_).width() <= 0)
            st.invisible = true;
        return st;
    }

private:
    QPointer<TStatusBar> bar_;
    int panel_;
};

class StatusBarAccessible final : public QAccessibleWidget {
public:
    explicit StatusBarAccessible(TStatusBar* bar)
        : QAccessibleWidget(bar, QAccessible::StatusBar) {}
    // Every panel interface registered by panelChild is released together with the bar's
    // interface.
    ~StatusBarAccessible() override {
        for (QAccessible::Id id : panels_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        // Self-drawn panels come first and the bar's child widgets after them, so widget indexes
        // are shifted by the panel count.
        return int(textPanels().size()) + QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override {
        const std::vector<int> panels = textPanels();
        if (index < 0)
            return nullptr;
        if (index < int(panels.size()))
            return panelChild(panels[size_t(index)]);
        return QAccessibleWidget::child(index - int(panels.size()));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<int> panels = textPanels();
        // A panel child belongs here only if it points at this bar. Its index is its place among
        // the self-drawn panels, not its panel number: with panel 1 owner-drawn, panel 2 is child
        // 1.
        if (const auto* panel = dynamic_cast<const StatusPanelAccessible*>(child)) {
            if (panel->bar() != widget())
                return -1;
            const auto at = std::find(panels.begin(), panels.end(), panel->panel());
            return at == panels.end() ? -1 : int(at - panels.begin());
        }
        const int index = QAccessibleWidget::indexOfChild(child);
        return index < 0 ? -1 : index + int(panels.size());
    }

    // The child that shows panel `panel`; null for a panel that its owner draws.
    QAccessibleInterface* panelChild(int panel) const {
        const std::vector<int> panels = textPanels();
        if (std::find(panels.begin(), panels.end(), panel) == panels.end())
            return nullptr;
        // panels_ is indexed by panel number and grows on demand; a zero entry means no interface
        // has been registered yet.
        if (panel >= int(panels_.size()))
            panels_.resize(size_t(panel) + 1, 0);
        if (!panels_[size_t(panel)])
            panels_[size_t(panel)] =
                QAccessible::registerAccessibleInterface(new StatusPanelAccessible(bar(), panel));
        // Asking again returns the same registered interface, so name-change events refer to the
        // child a screen reader already knows.
        return QAccessible::accessibleInterface(panels_[size_t(panel)]);
    }

private:
    TStatusBar* bar() const { return static_cast<TStatusBar*>(widget()); }
    std::vector<int> textPanels() const {
        std::vector<int> panels;
        for (int i = 0; i < bar()->panelCount(); ++i)
            if (!bar()->isOwnerDrawn(i))
                panels.push_back(i);
        return panels;
    }

    mutable std::vector<QAccessible::Id> panels_;
};

QAccessibleInterface* statusBarFactory(const QString&, QObject* object) {
    // Other objects get null, so Qt goes on to its own interfaces for them.
    if (auto* bar = qobject_cast<TStatusBar*>(object))
        return new StatusBarAccessible(bar);
    return nullptr;
}

} // namespace

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
    // The static initialiser installs the factory once per process, on the first bar constructed.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(statusBarFactory);
        return true;
    }();
    (void)factoryInstalled;
    setSizeGripEnabled(true);
}

bool TStatusBar::isOwnerDrawn(int index) const {
    return index >= 0 && index < panelCount() && m_panels[index].ownerDrawn;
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
    if (index < 0 || index >= panelCount() || m_panels[index].text == text)
        return;
    m_panels[index].text = text;
    update(panelRect(index));
    // Only the changed panel is repainted. A name change is announced only when the panel has an
    // accessible child, which owner-drawn panels do not.
    auto* bar = dynamic_cast<StatusBarAccessible*>(QAccessible::queryAccessibleInterface(this));
    if (QAccessibleInterface* panel = bar ? bar->panelChild(index) : nullptr) {
        QAccessibleEvent event(panel, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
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
            // The separator falls on the first pixel of the two-pixel gap after the panel; the
            // last panel gets none.
            painter.drawLine(rect.right() + 1, rect.top() + 1, rect.right() + 1, rect.bottom() - 1);
        }
    }
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    // Resizing changes the last panel's width, so owner-drawn panels are told where they now are.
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
