#include "diagnostics/About.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace diagnostics {

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setAccessibleName(QStringLiteral("About"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Twinsweep"), this);
    text->setObjectName(QStringLiteral("AboutText"));
    text->setAccessibleName(QStringLiteral("About text"));
    layout->addWidget(text);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    setFixedSize(330, 280);
}

} // namespace diagnostics
