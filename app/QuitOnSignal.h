#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into an orderly close of the main window, so that
// the window saves its settings as when the user closes it.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace twsp {

class TQuitOnSignal : public QObject {
public:
    // `close` runs on the user-interface thread after a signal arrived.
    explicit TQuitOnSignal(std::function<void()> close, QObject* parent = nullptr);
    ~TQuitOnSignal() override;

private:
    std::function<void()> m_close;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace twsp
