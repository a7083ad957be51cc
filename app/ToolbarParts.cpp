/*
 * Provides the toolbar's flat buttons and the captioned boxes that group them. TFlatButton paints
 * its icon centred above word-wrapped text and raises a panel only when enabled and hovered,
 * pressed or checked. Once setInstantMenu is called, the factory installed by the first button
 * gives it a menu-button interface for screen readers. That interface lists the menu as its child
 * and opens it on request. TToolGroup reserves a top margin for its caption and draws a rounded
 * frame whose top line runs through the middle of the caption.
 */
#include "app/ToolbarParts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace twsp {

namespace {

// Qt's own interface for tool buttons cannot open an instant pop-up menu, and shows
// the menu's items only while the menu is open.
class MenuButtonAccessible final : public QAccessibleWidget {
public:
    explicit MenuButtonAccessible(QToolButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        // With no accessible name set, the button's visible text serves as the name.
        if (t == QAccessible::Name && text.isEmpty())
            text = button()->text();
        return text;
    }
    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        st.hasPopup = true;
        if (button()->isDown())
            st.pressed = true;
        return st;
    }
    // The menu is always listed as the one child, so its items can be reached while it is closed.
    int childCount() const override { return button()->menu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index != 0 || !button()->menu())
            return nullptr;
        return QAccessible::queryAccessibleInterface(button()->menu());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && button()->menu() && child->object() == button()->menu() ? 0 : -1;
    }
    QStringList actionNames() const override {
        // A disabled button or one without a menu offers no actions. doAction then does nothing,
        // and both offered actions open the menu.
        if (!button()->isEnabled() || !button()->menu())
            return {};
        return {pressAction(), showMenuAction()};
    }
    void doAction(const QString& action) override {
        if (!actionNames().contains(action))
            return;
        // Opening the menu runs its own event loop until it closes; queued, the
        // screen reader that asked gets its answer at once.
        QMetaObject::invokeMethod(button(), &QToolButton::showMenu, Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction() || action == showMenuAction())
            return {QStringLiteral("Space")};
        return {};
    }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

QAccessibleInterface* menuButtonFactory(const QString&, QObject* object) {
    auto* button = dynamic_cast<TFlatButton*>(object);
    // Only flat buttons with a menu that opens instantly get this interface; for any other object
    // Qt's own tool-button interface is used.
    if (!button || !button->menu() || button->popupMode() != QToolButton::InstantPopup)
        return nullptr;
    return new MenuButtonAccessible(button);
}

} // namespace

TFlatButton::TFlatButton(QWidget* parent) : QToolButton(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(menuButtonFactory);
        return true;
    }();
    (void)factoryInstalled;
}

void TFlatButton::setInstantMenu(QMenu* menu) {
    setMenu(menu);
    setPopupMode(QToolButton::InstantPopup);
    // An interface made before (when the accessible name was set) is Qt's own one for
    // tool buttons; the next one asked for is the menu button's.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
    // Only an interface that is not already the menu button's is discarded.
    if (made && !dynamic_cast<MenuButtonAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void TFlatButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);

    const bool enabled = isEnabled();
    const bool raised =
        enabled &&
        (option.state & (QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On));
    if (raised)
        painter.drawPrimitive(QStyle::PE_PanelButtonTool, option);

    const int shift = (option.state & QStyle::State_Sunken) ? 1 : 0;
    // Pressing shifts the content one pixel right and down. For a 60×50 button at rest, the area
    // spans x 2–57 and y 3–47.
    const QRect area = rect().adjusted(2 + shift, 3 + shift, -2 + shift, -2 + shift);
    const QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
    const QPixmap picture = icon().pixmap(iconSize(), devicePixelRatio(), mode);
    // With a 32-pixel icon in that 56-pixel-wide area, the icon sits at x 14, y 3, and its bottom
    // row is 34.
    const QRect pictureRect(area.left() + (area.width() - iconSize().width()) / 2, area.top(),
                            iconSize().width(), iconSize().height());
    painter.drawPixmap(pictureRect, picture);

    const QRect textRect(area.left(), pictureRect.bottom() + 2, area.width(),
                         area.bottom() - pictureRect.bottom() - 2);
    painter.setPen(
        palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());

    if (menu()) {
        QStyleOption arrow;
        arrow.initFrom(this);
        // The 8×6 arrow ends 3 pixels in from the right and bottom edges.
        arrow.rect = QRect(width() - 11, height() - 9, 8, 6);
        painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
    }
}

TToolGroup::TToolGroup(const QString& caption, QWidget* parent)
    : QWidget(parent), m_caption(caption) {
    setAccessibleName(caption);
    updateMargins();
}

QSize TToolGroup::minimumSizeHint() const {
    QSize size = QWidget::minimumSizeHint();
    // The caption box starts at x 8 and is 6 pixels wider than the caption, so the extra 22 leave
    // a margin on the right too. A caption 60 pixels wide gives at least 82.
    size.setWidth(std::max(size.width(), fontMetrics().horizontalAdvance(m_caption) + 22));
    return size;
}

QSize TToolGroup::sizeHint() const {
    QSize size = QWidget::sizeHint();
    size.setWidth(std::max(size.width(), minimumSizeHint().width()));
    return size;
}

void TToolGroup::updateMargins() {
    // The top margin is one line of the font plus one pixel, so child widgets sit below the
    // caption.
    setContentsMargins(3, fontMetrics().height() + 1, 3, 2);
}

void TToolGroup::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateMargins();
    QWidget::changeEvent(event);
}

void TToolGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int middle = metrics.height() / 2;
    // The frame's top line runs through the middle of the caption line. The half-pixel inset puts
    // the one-pixel pen on pixel centres, so antialiasing keeps it sharp.
    const QRectF frame = QRectF(rect()).adjusted(0.5, middle + 0.5, -0.5, -0.5);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRoundedRect(frame, 3, 3);
    const QRect textRect(8, 0, metrics.horizontalAdvance(m_caption) + 6, metrics.height());
    // Filling with the window colour erases the frame line behind the caption before the text is
    // drawn.
    painter.fillRect(textRect, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(textRect, Qt::AlignCenter, m_caption);
}

} // namespace twsp
