#pragma once
// A group box of radio buttons, one per item, with the index of the selected one.

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace twsp {

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    // -1 when none is selected.
    int itemIndex() const;
    void setItemIndex(int index);
    int count() const;
    QRadioButton* button(int index) const;
    // Without its own frame and caption, for a group placed inside another frame.
    void setFrameVisible(bool visible);

protected:
    void paintEvent(QPaintEvent* event) override;

signals:
    void itemIndexChanged(int index);

private:
    QButtonGroup* m_group;
    bool m_frameVisible = true;
};

} // namespace twsp
