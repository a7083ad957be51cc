#pragma once
// The pieces of the main window's toolbar: captioned groups and flat buttons.

#include <QToolButton>

class QMenu;
#include <QWidget>

namespace twsp {

// A flat tool button with its picture on top and its caption below, the caption
// wrapped onto a second line when it does not fit the button's width.
//
// A button that opens its menu at once (InstantPopup) is a menu button to screen
// readers: its actions "Press" and "ShowMenu" both open the menu, and the menu with
// its items is the button's child, whether it is open or not.
class TFlatButton : public QToolButton {
public:
    explicit TFlatButton(QWidget* parent = nullptr);
    // Makes the whole button open `menu` (InstantPopup).
    void setInstantMenu(QMenu* menu);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A group of toolbar controls in a thin frame with the caption set into its top
// edge. The contents fill the frame below the caption line.
class TToolGroup : public QWidget {
public:
    TToolGroup(const QString& caption, QWidget* parent = nullptr);
    QString caption() const { return m_caption; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateMargins();
    QString m_caption;
};

} // namespace twsp
