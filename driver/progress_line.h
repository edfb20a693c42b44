// One self-overwriting line on a terminal that shows how far a long run has
// come: the phase, the solver's stage and, in the QR iteration, how many
// eigenvalues have been found. It appears only once the run has taken a
// while, from a thread of its own, and is erased when the run ends.
#ifndef KORVANE_PROGRESS_LINE_H
#define KORVANE_PROGRESS_LINE_H

#include "korvane_progress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class ProgressLine {
public:
    // Shows the line on the file descriptor fd once `delay` has passed since
    // start, or nothing at all when show is false.
    ProgressLine(bool show, int fd, std::chrono::milliseconds delay);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void start();

    void reading();
    // The solve of order n, which records its progress in progress().
    void solving(int n);
    // The condition numbers, after the solve.
    void conditioning();
    void writing();
    korvane::Progress* progress() { return &progress_; }

    // Erase the line, if it is shown, and show no more; the file descriptor
    // is the caller's again.
    void stop();

private:
    enum class Phase { reading, solving, conditioning, writing };

    void show_until_stopped();
    std::string text() const;
    void put(const std::string& text) const;

    const bool show_;
    const int fd_;
    const std::chrono::milliseconds delay_;
    std::atomic<Phase> phase_{Phase::reading};
    std::atomic<int> n_{0};
    korvane::Progress progress_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

#endif
