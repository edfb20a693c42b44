// The schedule of a double step's reflections: what each one does at once
// and what waits.
//
// A double step makes its reflections one after another, each from column
// k-1 of A as the reflections before it left it. So each reflection at once
// takes the part of A that the next ones read: its row operations up to the
// last column its block's column operations touch, and its column operations
// on the rows k+1..k+3 below its own k. The rest waits. The reflections come
// in blocks of tuning.reflector_block:
//   - when a block begins, the row operations of the step's earlier
//     reflections reach the columns the block will touch;
//   - when it ends, its column operations run on the rows at or above each
//     reflection's k, a tile of rows at a time, and its share of B goes to
//     DeferredB;
//   - when the step ends, the row operations reach the last column.
// So an element of A takes its row operations and then its column
// operations in one visit to its columns, while they are in cache. At most
// tuning.step_reflectors reflections wait; beyond, the waiting row
// operations are first carried to the last column.
//
// Reads   A, and the reflections handed on in ascending k.
// Leaves  after end(), A (as far as Reach says) and B (through DeferredB,
//         when there is one) transformed by every reflection in order,
//         element by element exactly as if each reflection had been applied
//         whole before the next was made.
// Relies  on what waits being read by no later reflection of the step before
//         it is applied: row operations right of the columns reached, column
//         operations on rows at or above each reflection's k. Internal: not
//         installed.
//
// On several threads the work is shared so that each element of A stays with
// one core: the calling thread keeps everything on the rows and columns
// m..en of the step, where each element takes row and then column
// operations in turn; the pool's first lane (worker_pool.h) takes, in
// order, what lies outside them: a block's column operations on the rows above m, its
// share of B when B takes it at once, and the row operations right of en,
// which wait until the step ends and then run while the next step begins.
// Those touch nothing the calling thread touches before it waits for them:
// the rows above m before the step ends, the columns right of en and B
// before the next real pair splits off or the reflections' buffer is used
// again.
#ifndef KORVANE_QR_SCHEDULE_H
#define KORVANE_QR_SCHEDULE_H

#include <cstdint>

#include "korvane_solver.h"
#include "qr_deferred_b.h"
#include "qr_reflector.h"
#include "tuning.h"
#include "worker_pool.h"

namespace korvane {

// Where the iteration's transformations act. With the vectors, on the whole
// of A, every row operation running to column n-1 and every column operation
// from row 0, and on B. For the eigenvalues alone, only on what a later step
// of the iteration reads: a row operation stops at column en, since columns
// right of the active block never enter a later block; a column operation
// starts at row low, not l, since rows low..l-1 belong to blocks not yet
// split off, and a later block can reach back across a split point.
struct Reach {
    int first_row;   // of a column operation: 0, or low
    bool all_columns;  // a row operation runs to column n-1, or to en
    DeferredB* b;    // B's share of every transformation, or none

    int last_column(int n, int en) const { return all_columns ? n - 1 : en; }
};

class StepSchedule {
public:
    StepSchedule(int n, Matrix A, const Reach& reach, const Tuning& tuning, WorkerPool& pool);

    // A double step on rows and columns m..en begins.
    void begin(int m, int en);
    // The next reflection of the step, whose k is above the previous one's.
    void hand_on(const Reflector& R);
    // The step is complete: apply what waits (the row operations right of en
    // may still be running on the lane).
    void end();
    // Back when the first lane has run every task of this schedule.
    void drain();

private:
    void settle(int to);
    void settle_block_and_near(int to);
    void post_far(int to);
    void uses_buffer(std::uint64_t ticket);

    int n_;
    Matrix A_;
    Reach reach_;
    WorkerPool& pool_;
    int block_;
    int row_panel_;
    int capacity_;
    int m_ = 0, en_ = 0, k1_ = -1, last_column_ = 0, near_last_ = 0;
    // The reflections of the step whose row operations wait right of
    // column frontier_; the current block is step_[block_start_..]. Steps
    // take the two buffers in turn, since the lane may still be reading the
    // last step's; used_[b] is the ticket of the last task that reads
    // buffer b.
    Reflector buffers_[2][tuning::step_reflectors];
    std::uint64_t used_[2] = {0, 0};
    // The lane's ticket of this step's last column operations on the rows
    // above m; 0 for none.
    std::uint64_t upper_ = 0;
    int current_ = 0;
    Reflector* step_ = buffers_[0];
    int waiting_ = 0, block_start_ = 0, frontier_ = -1;
};

} // namespace korvane

#endif
