#pragma once
// The main window's status bar: a row of panels from the left, each with a width
// and a text. Panels marked owner-drawn are not painted by the bar: it asks its
// owner through drawPanel() instead. The last panel reaches the right edge.
//
// Screen readers see the bar ("status bar") with one child per panel that the bar
// draws itself (static text, named by the panel's text), before the bar's child
// widgets; a change of a panel's text is announced as a change of that child's name.

#include <QList>
#include <QStatusBar>

namespace twsp {

class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    struct TPanel {
        int width = 50;
        QString text;
        bool ownerDrawn = false;
    };

    explicit TStatusBar(QWidget* parent = nullptr);

    int addPanel(const TPanel& panel);
    int panelCount() const { return int(m_panels.size()); }
    int panelWidth(int index) const;
    void setPanelWidth(int index, int width);
    bool isOwnerDrawn(int index) const;
    QString panelText(int index) const;
    void setPanelText(int index, const QString& text);
    // The panel's rectangle in the bar's coordinates.
    QRect panelRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // An owner-drawn panel is to be drawn in `rect`.
    void drawPanel(int index, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void askOwnerToDraw();

    QList<TPanel> m_panels;
};

} // namespace twsp
