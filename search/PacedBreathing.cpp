#include "search/PacedBreathing.h"

namespace twsp {

PacedBreathing::PacedBreathing(std::function<void()> handleMessages,
                               std::chrono::milliseconds interval)
    : handleMessages_(std::move(handleMessages)),
      intervalNs_(std::chrono::nanoseconds(interval).count()) {}

void PacedBreathing::operator()() {
    if (sinceLast_.isValid() && sinceLast_.nsecsElapsed() < intervalNs_)
        return;
    // Timed from the end of the pass, so that a slow pass (a repaint, a dialog) still
    // leaves the loop its share of the time.
    if (handleMessages_)
        handleMessages_();
    sinceLast_.start();
}

} // namespace twsp
