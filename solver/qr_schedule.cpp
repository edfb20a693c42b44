// The schedule of a double step's reflections: see qr_schedule.h.
//
// Reads   A and the reflections of one double step.
// Leaves  A transformed by each reflection as it comes, by its block's column
//         operations at the block's end and by its row operations as later
//         blocks reach their columns; B's share handed to DeferredB.
// Relies  on the blocks being the k of m..en-1 taken reflector_block at a
//         time from m, whether or not a k makes a reflection; the columns a
//         block touches (k0..k1+2) overlap the next block's by two, which is
//         why the waiting row operations reach k1+2 before the block is made
//         and its column operations come after.
#include "qr_schedule.h"

#include <algorithm>

#include "qr_kernels.h"

namespace korvane {

StepSchedule::StepSchedule(int n, Matrix A, const Reach& reach, const Tuning& tuning,
                           WorkerPool& pool)
    : n_(n), A_(A), reach_(reach), pool_(pool),
      block_(tuning.reflector_block), row_panel_(tuning.row_panel),
      capacity_(tuning.step_reflectors)
{
}

void StepSchedule::begin(int m, int en)
{
    // This step's buffer was the step before last's: the lane may still be
    // reading it.
    current_ = 1 - current_;
    pool_.lane_wait(used_[current_]);
    step_ = buffers_[current_];
    m_ = m;
    en_ = en;
    k1_ = -1;
    last_column_ = reach_.last_column(n_, en);
    // Row operations right of en are the lane's, at the end of the step.
    near_last_ = std::min(last_column_, en);
    frontier_ = -1;
    waiting_ = 0;
    block_start_ = 0;
}

void StepSchedule::hand_on(const Reflector& R)
{
    const int k = R.k;
    if (k > k1_) {
        const int k0 = m_ + (k - m_) / block_ * block_;
        const int next_k1 = std::min(en_ - 1, k0 + block_ - 1);
        // The block before this one ends. The columns this block touches
        // take the row operations of the earlier reflections first, or,
        // when too many wait, every column does.
        const bool full = waiting_ + block_ > capacity_;
        const int reach = std::min(near_last_, next_k1 + 2);
        settle(full ? last_column_ : reach);
        if (full) {
            // The lane reads the buffer until it has carried them out.
            pool_.lane_wait(used_[current_]);
            waiting_ = 0;
        }
        frontier_ = reach;
        k1_ = next_k1;
        block_start_ = waiting_;
    }
    step_[waiting_++] = R;
    // Now: what the rest of the block reads.
    reflect_rows(A_, &R, 1, k, std::min(near_last_, k1_ + 2));
    const int last = std::min(en_, k + 3);
    for (int i = k + 1; i <= last; ++i)
        reflect_columns_of_row(A_[i], R);
}

void StepSchedule::end()
{
    // The row operations right of en go on while the next steps begin: those
    // do not touch them until a real pair splits off (drain) or this buffer
    // is used again (begin).
    settle_block_and_near(last_column_);
    // The rows above m are read between steps.
    pool_.lane_wait(upper_);
    upper_ = 0;
    post_far(last_column_);
    waiting_ = 0;
    block_start_ = 0;
}

void StepSchedule::drain() { pool_.drain(WorkerPool::first_lane); }

namespace {

// The lane's tasks: a few pointers and numbers each.
struct ColumnTask {
    Matrix A;
    const Reflector* R;
    int count, i0, i1;
    void operator()() const { reflect_columns(A, i0, i1, R, count); }
};

struct RowTask {
    Matrix A;
    const Reflector* R;
    int count, j0, j1, panel;
    void operator()() const
    {
        // Column panels keep the rows in cache across reflections.
        for (int q0 = j0; q0 <= j1; q0 += panel)
            reflect_rows(A, R, count, q0, std::min(j1, q0 + panel - 1));
    }
};

struct BlockOfBTask {
    DeferredB* b;
    const Reflector* R;
    int count;
    void operator()() const { b->add_block(R, count); }
};

} // namespace

// The ending block step_[block_start_..waiting_-1], ending at k1_: its share
// of B, and its column operations on the rows at or above each reflection's
// k, those above m on the lane and the rest here; then the row operations of
// every waiting reflection on the columns right of the block up to column to,
// as far as en.
void StepSchedule::settle_block_and_near(int to)
{
    const int count = waiting_ - block_start_;
    const Reflector* block = step_ + block_start_;
    DeferredB* const b = reach_.b;
    if (count > 0) {
        // B taken at once is read by no step of the iteration: the lane's.
        if (b != nullptr && b->at_once())
            uses_buffer(pool_.post(BlockOfBTask{b, block, count}));
        else if (b != nullptr)
            b->add_block(block, count);
        frontier_ = std::min(near_last_, k1_ + 2);
        // The block's k are m..k1, so its rows above m are first_row..m-1.
        if (reach_.first_row < m_) {
            upper_ = pool_.post(ColumnTask{A_, block, count, reach_.first_row, m_ - 1});
            uses_buffer(upper_);
        }
        reflect_columns(A_, m_, k1_, block, count);
    }
    const int near_to = std::min(to, near_last_);
    if (waiting_ > 0 && frontier_ < near_to)
        RowTask{A_, step_, waiting_, frontier_ + 1, near_to, row_panel_}();
    frontier_ = std::max(frontier_, near_to);
    block_start_ = waiting_;
}

// The row operations of every waiting reflection right of en up to column to,
// on the lane.
void StepSchedule::post_far(int to)
{
    if (waiting_ > 0 && frontier_ < to)
        uses_buffer(pool_.post(RowTask{A_, step_, waiting_, frontier_ + 1, to, row_panel_}));
    frontier_ = std::max(frontier_, to);
}

// A lane task with this ticket reads the current buffer (0: it has run).
void StepSchedule::uses_buffer(std::uint64_t ticket)
{
    if (ticket != 0)
        used_[current_] = ticket;
}

void StepSchedule::settle(int to)
{
    settle_block_and_near(to);
    post_far(to);
}

} // namespace korvane
