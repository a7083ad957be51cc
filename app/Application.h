#pragma once
// The application object. An exception that escapes an event handler ends up in
// aAppEventsException, which drops it: the handler that raised it simply stops and
// the application goes on (the error log has recorded it when it was raised).

#include <QApplication>

namespace twsp {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void aAppEventsException() {}
};

} // namespace twsp
