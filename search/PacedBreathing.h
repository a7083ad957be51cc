#pragma once
// Lets the window handle its pending messages from a loop that offers it a chance
// once per item. A pass through the event loop costs more than reading a table row,
// so the pass runs only when `interval` has gone by since the last one: a click or a
// repaint waits at most that long, which nobody can see, and a search of a million
// rows does not spend most of its time asking an idle window for work.

#include <QElapsedTimer>
#include <chrono>
#include <functional>

namespace twsp {

class PacedBreathing {
public:
    static constexpr std::chrono::milliseconds defaultInterval{5};

    explicit PacedBreathing(std::function<void()> handleMessages,
                            std::chrono::milliseconds interval = defaultInterval);

    // The per-item chance: handles the pending messages when they are due. The first
    // call always does.
    void operator()();

private:
    std::function<void()> handleMessages_;
    qint64 intervalNs_;
    QElapsedTimer sinceLast_;
};

} // namespace twsp
