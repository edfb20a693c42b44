// The schedule of the QR iteration's transformations: what each reflection
// of a double step does at once and what waits, where the rotation of a real
// pair goes, and which thread carries what. The iteration (hessenberg_qr.cpp)
// only hands its transformations on.
//
// A double step makes its reflections one after another, each from column
// k-1 of A as the reflections before it left it. So each reflection at once
// takes the part of A that the next ones read: its row operations up to the
// last column its block's column operations touch, and its column operations
// on the rows k+1..k+3 below its own k. The rest waits. The reflections come
// in blocks of tuning.reflector_block, the k of m..en-1 taken a block at a
// time from m whether or not a k makes a reflection:
//   - when a block begins, the row operations of the step's earlier
//     reflections reach the columns the block will touch (k0..k1+2, two
//     more than the next block's first, which is why they come first);
//   - when it ends, its column operations run on the rows at or above each
//     reflection's k, a tile of rows at a time, and its share of B goes to
//     DeferredB;
//   - when the step ends, the row operations reach the last column.
// So an element of A takes its row operations and then its column
// operations in one visit to its columns, while they are in cache. At most
// tuning.step_reflectors reflections wait; beyond, the waiting row
// operations are first carried to the last column.
//
// Reads   A, and the transformations handed on: the reflections of each
//         step in ascending k, and the rotations of the real pairs.
// Leaves  after finish(), A (as far as Reach says) and B (when there is one)
//         transformed by every transformation in order, element by element
//         exactly as if each had been applied whole before the next was made.
// Relies  on what waits being read by no later reflection of the step before
//         it is applied: row operations right of the columns reached, column
//         operations on rows at or above each reflection's k. Internal: not
//         installed.
//
// The threads. The calling thread keeps everything on the rows and columns
// m..en of the step, where each element takes row and then column
// operations in turn, so each element of A stays with one core. The pool's
// first lane (worker_pool.h) takes, in order, what lies outside them:
//   - a block's column operations on the rows above m; the step does not
//     end before their ticket (upper) has run, since the next step reads
//     those rows;
//   - a block's share of B when B takes it at once, and the row operations
//     right of en, which run at the end of the step while the next begins.
//     Both read the step's buffer of reflections. Steps take two buffers in
//     turn, and a buffer is written again only once the last task that
//     reads it (its readers ticket) has run: at the next step but one, or
//     when too many reflections wait and the buffer starts again.
//   - the rotation of a real pair is no lane's: it touches the columns right
//     of en and B, so it waits until the first lane has run every task.
// The second lane takes B's gathered records (qr_deferred_b.h), a half of
// their room at a time; a half takes new records only once its last flush
// has run.
// Invariants, checked by debug assertions: the reflections of the current
// block follow those that wait from earlier blocks (block start <= waiting
// <= capacity, the buffer large enough for them); every waiting reflection's
// row operations reach the frontier, which stays within the step's last
// column; a buffer is written only once its readers ticket has run; the
// caller reads the rows above m again only once upper has run, and touches
// the columns right of en and B only once the first lane is empty.
#ifndef KORVANE_QR_SCHEDULE_H
#define KORVANE_QR_SCHEDULE_H

#include <cstdint>
#include <memory>
#include <optional>

#include "korvane_solver.h"
#include "qr_deferred_b.h"
#include "kernels/qr_reflector.h"
#include "tuning.h"
#include "thread/worker_pool.h"

namespace korvane {

// Where the iteration's transformations act. With the vectors, on the whole
// of A, every row operation running to column n-1 and every column operation
// from row 0, and on B. For the eigenvalues alone, only on what a later step
// of the iteration reads: a row operation stops at column en, since columns
// right of the active block never enter a later block; a column operation
// starts at row low, not l, since rows low..l-1 belong to blocks not yet
// split off, and a later block can reach back across a split point.
struct Reach {
    int first_row;     // of a column operation: 0, or low
    bool all_columns;  // a row operation runs to column n-1, or to en
    DeferredB* b;      // B's share of every transformation, or none

    int last_column(int n, int en) const { return all_columns ? n - 1 : en; }
};

// The two buffers of waiting reflections that steps take in turn, each with
// the ticket of the last lane task that reads it. Allocated once, no larger
// than the order needs; when the memory is refused, a block's worth kept in
// place serves instead (fewer reflections wait, the bits are the same).
class StepBuffers {
public:
    StepBuffers(int n, int capacity);
    // How many reflections may wait in a buffer.
    int capacity() const { return capacity_; }
    // The other buffer, once the lane has run every task that reads it.
    Reflector* next(WorkerPool& pool);
    // The current buffer, once the lane has run every task that reads it.
    void reuse(WorkerPool& pool);
    // A lane task with this ticket reads the current buffer (0: it has run).
    void read_by(std::uint64_t ticket);
    // Room for this many reflections in a buffer.
    bool holds(int count) const { return count <= size_; }

private:
    std::unique_ptr<Reflector[]> heap_;
    Reflector in_place_[2 * tuning::reflector_block];
    Reflector* storage_;
    int capacity_;
    int size_;  // of each buffer: at least every reflection a step makes
    int current_ = 0;
    std::uint64_t readers_[2] = {0, 0};
};

// Where a double step stands: its rows and columns, its current block, and
// how far the row operations of its waiting reflections have gone.
struct StepCursor {
    int m = 0, en = 0;
    int last_column = 0;  // of a row operation (Reach)
    int near_last = 0;    // of those the caller makes: right of en is the lane's
    int k1 = -1;          // the current block's last k
    int waiting = 0;      // reflections of the step in the buffer
    int block_start = 0;  // the first of them in the current block
    int frontier = -1;    // every waiting reflection's row operations reach it

    void begin(int step_m, int step_en, int last);
    // The invariants above.
    bool sound(int capacity) const;
};

class StepSchedule {
public:
    // With Bt null, the eigenvalues alone (Reach); otherwise B, held
    // transposed in Bt, takes every transformation. The tuning is clamped.
    StepSchedule(int n, Matrix A, int low, int igh, Matrix Bt, const Tuning& tuning,
                 WorkerPool& pool);
    // Waits for the lanes: their tasks read the buffers.
    ~StepSchedule();
    StepSchedule(const StepSchedule&) = delete;
    StepSchedule& operator=(const StepSchedule&) = delete;

    // A double step on rows and columns m..en begins.
    void begin(int m, int en);
    // The next reflection of the step, whose k is above the previous one's.
    void hand_on(const Reflector& R);
    // The step is complete: apply what waits (the row operations right of en
    // may still be running on the lane).
    void end();
    // A real pair has split off at rows and columns G.k, G.k+1 = en: its
    // rotation, after everything handed on before it.
    void rotate_pair(const Rotation& G, int en);
    // The iteration is over, normally or not: back when A and B hold every
    // transformation handed on.
    void finish();

private:
    void settle(int to);
    void settle_block_and_near(int to);
    void post_far(int to);

    int n_;
    Matrix A_;
    WorkerPool& pool_;
    std::optional<DeferredB> b_;
    Reach reach_;
    int block_;
    int row_panel_;
    StepBuffers buffers_;
    Reflector* step_;
    StepCursor at_;
    // The lane's ticket of this step's last column operations on the rows
    // above m; 0 for none.
    std::uint64_t upper_ = 0;
};

} // namespace korvane

#endif
