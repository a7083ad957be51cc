#pragma once
// The About box: created once with the main window and shown on demand.

#include <QDialog>

namespace diagnostics {

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
};

} // namespace diagnostics
