// ProgressLine: the thread that shows the line, and its text.
#include "progress_line.h"

#include "thread/interrupts.h"

#include <unistd.h>
#include "write_all.h"

#include <algorithm>

using korvane::InterruptsHeld;

namespace {

// Often enough to look alive, rarely enough to cost nothing.
constexpr std::chrono::milliseconds refresh{250};

// Maps the solver's stage to its words on the line: starting shares balancing's text and finished
// shares back-transforming's, and any value outside the listed cases falls through to the plain
// "solving".
const char* stage_name(korvane::Stage stage)
{
    switch (stage) {
    case korvane::Stage::starting:
    case korvane::Stage::balancing:
        return "balancing";
    case korvane::Stage::reduction:
        return "Hessenberg reduction";
    case korvane::Stage::accumulation:
        return "accumulating the transformations";
    case korvane::Stage::qr_iteration:
        return "QR iteration";
    case korvane::Stage::back_substitution:
        return "eigenvectors by back-substitution";
    case korvane::Stage::left_substitution:
        return "left eigenvectors by substitution";
    case korvane::Stage::back_transformation:
    case korvane::Stage::finished:
        return "back-transforming the eigenvectors";
    }
    return "solving";
}

} // namespace

ProgressLine::ProgressLine(bool show, int fd, std::chrono::milliseconds delay)
    : show_(show), fd_(fd), delay_(delay)
{
}

void ProgressLine::start()
{
    // Only one thread at a time: a second start while the line is running, or any start when show
    // is false, does nothing.
    if (show_ && !thread_.joinable()) {
        // The line's thread never takes an interrupt meant for the run.
        const InterruptsHeld held;
        thread_ = std::thread(&ProgressLine::show_until_stopped, this);
    }
}

ProgressLine::~ProgressLine()
{
    stop();
}

void ProgressLine::reading()
{
    phase_.store(Phase::reading, std::memory_order_relaxed);
}

void ProgressLine::solving(int n)
{
    n_.store(n, std::memory_order_relaxed);
    phase_.store(Phase::solving, std::memory_order_relaxed);
}

void ProgressLine::conditioning()
{
    phase_.store(Phase::conditioning, std::memory_order_relaxed);
}

void ProgressLine::writing()
{
    phase_.store(Phase::writing, std::memory_order_relaxed);
}

// Returns at once when no thread runs, so the destructor's call after an explicit stop is
// harmless; join waits for the thread's final erase, so the descriptor is free on return.
void ProgressLine::stop()
{
    if (!thread_.joinable()) {
        return;
    }
    {
        // stopping_ is set under the mutex so the thread cannot check it and then sleep through
        // the notification that follows.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

// For the solve phase the line is built from n and the solver's live stage, e.g. n = 500 in the QR
// stage with 12 found gives "korvane: n = 500, QR iteration, 12 eigenvalues found"; conditioning
// replaces the stage with "condition numbers".
std::string ProgressLine::text() const
{
    switch (phase_.load(std::memory_order_relaxed)) {
    case Phase::reading:
        return "korvane: reading the matrix";
    case Phase::writing:
        return "korvane: writing the results";
    case Phase::solving:
    case Phase::conditioning:
        break;
    }
    std::string line = "korvane: n = " + std::to_string(n_.load(std::memory_order_relaxed)) + ", ";
    if (phase_.load(std::memory_order_relaxed) == Phase::conditioning) {
        return line + "condition numbers";
    }
    const korvane::Stage stage = progress_.stage.load(std::memory_order_relaxed);
    line += stage_name(stage);
    if (stage == korvane::Stage::qr_iteration) {
        line += ", " + std::to_string(progress_.found.load(std::memory_order_relaxed)) + " eigenvalues found";
    }
    return line;
}

// The whole text, however the terminal takes it; a failed write shows
// nothing, which is all the line is for.
void ProgressLine::put(const std::string& text) const
{
    write_all(fd_, text.data(), text.size());
}

void ProgressLine::show_until_stopped()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // True when stop came before the delay ran out, so the thread ends without writing a byte.
    if (wake_.wait_for(lock, delay_, [this] { return stopping_; })) {
        return; // a short run shows nothing
    }
    std::string shown;
    std::size_t width = 0; // of the widest text shown, which blanks must cover
    do {
        const std::string line = text();
        if (line != shown) {
            width = std::max(width, line.size());
            // Each new text overwrites from the line's start and is padded to the widest text so
            // far: a 30-character text after a 36-character one gets six blanks, covering the old
            // tail.
            put("\r" + line + std::string(width - line.size(), ' '));
            shown = line;
        }
    } while (!wake_.wait_for(lock, refresh, [this] { return stopping_; }));
    // Blanks over the widest text, then back to the start, so whatever the caller writes next
    // begins on a clean line.
    put("\r" + std::string(width, ' ') + "\r");
}
