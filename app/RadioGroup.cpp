/*
 * Builds a captioned group box with one radio button per string, whose button id is its position
 * in the list, and reports selections as that index. The exclusive button group keeps at most one
 * button checked. Hiding the frame skips the group box's own painting but keeps the buttons.
 */
#include "app/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace twsp {

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this)) {
    setAccessibleName(caption);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(2);
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], this);
        radio->setAccessibleName(items[i]);
        m_group->addButton(radio, i);
        layout->addWidget(radio);
    }
    // idToggled fires for the button being unchecked as well as the one being checked. Filtering
    // on `checked` emits once per change, with the new index.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit itemIndexChanged(id);
    });
}

int TRadioGroup::itemIndex() const {
    return m_group->checkedId();
}

void TRadioGroup::setItemIndex(int index) {
    // An index without a button clears the selection instead. An exclusive group will not let its
    // checked button be unchecked, so exclusivity is switched off around that step.
    if (QAbstractButton* radio = m_group->button(index)) {
        radio->setChecked(true);
    } else if (QAbstractButton* checked = m_group->checkedButton()) {
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
}

void TRadioGroup::setFrameVisible(bool visible) {
    m_frameVisible = visible;
    update();
}

void TRadioGroup::paintEvent(QPaintEvent* event) {
    if (m_frameVisible)
        QGroupBox::paintEvent(event);
}

int TRadioGroup::count() const {
    return int(m_group->buttons().size());
}

QRadioButton* TRadioGroup::button(int index) const {
    return qobject_cast<QRadioButton*>(m_group->button(index));
}

} // namespace twsp
