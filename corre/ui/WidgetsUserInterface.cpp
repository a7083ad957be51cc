/*
 * Provides the user interface hooks with widget windows: an item view and a folder picker. Both
 * first check that the running application is a QApplication and otherwise throw outlook::Error.
 */
#include "corre/ui/WidgetsUserInterface.h"

#include "corre/ui/FolderPickerDialog.h"
#include "corre/ui/ItemWindow.h"

#include <QApplication>

namespace corre {

namespace {
void requireWidgets(const char* what) {
    // A QCoreApplication or QGuiApplication fails this cast, as does having no application object
    // at all.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw outlook::Error(QStringLiteral("cannot show %1: the program has no window system")
                                 .arg(QLatin1String(what)));
}
} // namespace

void WidgetsUserInterface::displayItem(outlook::Item& item) {
    requireWidgets("the item");
    auto* window = new ItemWindow(item);
    window->show();
    window->raise();
    window->activateWindow();
}

std::unique_ptr<outlook::Folder> WidgetsUserInterface::pickFolder(outlook::Session& session) {
    requireWidgets("the folder-selection dialog");
    FolderPickerDialog dialog(session, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return dialog.chosenFolder();
}

} // namespace corre
