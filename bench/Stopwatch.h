#pragma once
// Wall and CPU time of a stretch of a benchmark. The machine is shared, so ratios are
// taken on this thread's CPU time; wall time is printed beside it.

#include <QElapsedTimer>
#include <ctime>

inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Timing {
    double wall = 0, cpu = 0;
};

class Stopwatch {
public:
    Stopwatch() : cpu_(threadCpuSeconds()) { wall_.start(); }
    Timing elapsed() const {
        return {double(wall_.nsecsElapsed()) / 1e9, threadCpuSeconds() - cpu_};
    }

private:
    QElapsedTimer wall_;
    double cpu_;
};
