#pragma once
// The pieces of the main window's toolbar: captioned groups and flat buttons.

#include <QToolButton>
#include <QWidget>

namespace twsp {

// A flat tool button with its picture on top and its caption below, the caption
// wrapped onto a second line when it does not fit the button's width.
class TFlatButton : public QToolButton {
public:
    using QToolButton::QToolButton;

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
