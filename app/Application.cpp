/*
 * Delivers events the way QApplication does, but catches any exception a handler throws, calls
 * aAppEventsException and returns false for that event.
 */
#include "app/Application.h"

namespace twsp {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        aAppEventsException();
        return false;
    }
}

} // namespace twsp
