// The schedule of the QR iteration's transformations: see qr_schedule.h.
#include "qr_schedule.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "kernels/qr_kernels.h"

namespace korvane {

StepBuffers::StepBuffers(int n, int capacity)
    : storage_(in_place_), capacity_(capacity),
      // A step makes at most n - 1 reflections.
      size_(std::min(capacity, n))
{
    heap_.reset(new (std::nothrow) Reflector[2 * static_cast<std::size_t>(size_)]);
    if (heap_ != nullptr) {
        storage_ = heap_.get();
    } else {
        capacity_ = std::min(capacity, tuning::reflector_block);
        size_ = capacity_;
    }
}

Reflector* StepBuffers::next(WorkerPool& pool)
{
    current_ = 1 - current_;
    reuse(pool);
    return storage_ + current_ * size_;
}

void StepBuffers::reuse(WorkerPool& pool)
{
    pool.lane_wait(readers_[current_]);
}

void StepBuffers::read_by(std::uint64_t ticket)
{
    if (ticket != 0)
        readers_[current_] = ticket;
}

void StepCursor::begin(int step_m, int step_en, int last)
{
    m = step_m;
    en = step_en;
    last_column = last;
    // Row operations right of en are the lane's, at the end of the step.
    near_last = std::min(last, step_en);
    k1 = -1;
    waiting = 0;
    block_start = 0;
    frontier = -1;
}

bool StepCursor::sound(int capacity) const
{
    return 0 <= block_start && block_start <= waiting && waiting <= capacity &&
           frontier <= last_column && near_last == std::min(last_column, en) && k1 < en;
}

StepSchedule::StepSchedule(int n, Matrix A, int low, int igh, Matrix Bt, const Tuning& tuning,
                           WorkerPool& pool)
    : n_(n), A_(A), pool_(pool), reach_{low, false, nullptr}, block_(tuning.reflector_block),
      row_panel_(tuning.row_panel),
      buffers_(n, std::max(block_, tuning.step_reflectors)), step_(nullptr)
{
    if (Bt != nullptr) {
        b_.emplace(n, A, low, igh, Bt, tuning, pool);
        reach_ = Reach{0, true, &*b_};
    }
}

StepSchedule::~StepSchedule() { pool_.drain(); }

void StepSchedule::begin(int m, int en)
{
    // This step's buffer was the step before last's: the lane may still be
    // reading it.
    step_ = buffers_.next(pool_);
    at_.begin(m, en, reach_.last_column(n_, en));
    assert(at_.sound(buffers_.capacity()));
}

void StepSchedule::hand_on(const Reflector& R)
{
    const int k = R.k;
    assert(k >= at_.m && k < at_.en && (at_.waiting == 0 || step_[at_.waiting - 1].k < k));
    if (k > at_.k1) {
        const int k0 = at_.m + (k - at_.m) / block_ * block_;
        const int next_k1 = std::min(at_.en - 1, k0 + block_ - 1);
        // The block before this one ends. The columns this block touches
        // take the row operations of the earlier reflections first, or,
        // when too many wait, every column does.
        const bool full = at_.waiting + block_ > buffers_.capacity();
        const int reach = std::min(at_.near_last, next_k1 + 2);
        settle(full ? at_.last_column : reach);
        if (full) {
            // The lane reads the buffer until it has carried them out.
            buffers_.reuse(pool_);
            at_.waiting = 0;
        }
        at_.frontier = reach;
        at_.k1 = next_k1;
        at_.block_start = at_.waiting;
    }
    assert(buffers_.holds(at_.waiting + 1));
    step_[at_.waiting++] = R;
    // Now: what the rest of the block reads.
    reflect_rows(A_, &R, 1, k, std::min(at_.near_last, at_.k1 + 2));
    const int last = std::min(at_.en, k + 3);
    for (int i = k + 1; i <= last; ++i)
        reflect_columns_of_row(A_[i], R);
    assert(at_.sound(buffers_.capacity()));
}

void StepSchedule::end()
{
    // The row operations right of en go on while the next steps begin: those
    // do not touch them until a real pair splits off or this buffer is used
    // again.
    settle_block_and_near(at_.last_column);
    // The rows above m are read between steps.
    pool_.lane_wait(upper_);
    upper_ = 0;
    post_far(at_.last_column);
    at_.waiting = 0;
    at_.block_start = 0;
    assert(at_.sound(buffers_.capacity()));
}

void StepSchedule::rotate_pair(const Rotation& G, int en)
{
    const int na = en - 1;
    assert(G.k == na);
    // The rotation reaches the columns right of en, which the last step's
    // row operations may still be reaching on the lane, and B.
    pool_.drain(WorkerPool::first_lane);
    const int last = reach_.last_column(n_, en);
    for (int j = na; j <= last; ++j)
        rotate(G, A_[na][j], A_[en][j]);
    for (int i = reach_.first_row; i <= en; ++i)
        rotate(G, A_[i][na], A_[i][en]);
    if (b_)
        b_->add(G);
}

void StepSchedule::finish()
{
    pool_.drain(WorkerPool::first_lane);
    if (b_)
        b_->complete();
}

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

// The ending block step_[block_start..waiting-1], ending at k1: its share of
// B, and its column operations on the rows at or above each reflection's k,
// those above m on the lane and the rest here; then the row operations of
// every waiting reflection on the columns right of the block up to column
// to, as far as en.
void StepSchedule::settle_block_and_near(int to)
{
    const int count = at_.waiting - at_.block_start;
    const Reflector* block = step_ + at_.block_start;
    DeferredB* const b = reach_.b;
    if (count > 0) {
        // B taken at once is read by no step of the iteration: the lane's.
        if (b != nullptr && b->at_once())
            buffers_.read_by(pool_.post(BlockOfBTask{b, block, count}));
        else if (b != nullptr)
            b->add_block(block, count);
        at_.frontier = std::min(at_.near_last, at_.k1 + 2);
        // The block's k are m..k1, so its rows above m are first_row..m-1.
        if (reach_.first_row < at_.m) {
            upper_ = pool_.post(ColumnTask{A_, block, count, reach_.first_row, at_.m - 1});
            buffers_.read_by(upper_);
        }
        reflect_columns(A_, at_.m, at_.k1, block, count);
    }
    const int near_to = std::min(to, at_.near_last);
    if (at_.waiting > 0 && at_.frontier < near_to)
        RowTask{A_, step_, at_.waiting, at_.frontier + 1, near_to, row_panel_}();
    at_.frontier = std::max(at_.frontier, near_to);
    at_.block_start = at_.waiting;
}

// The row operations of every waiting reflection right of en up to column to,
// on the lane.
void StepSchedule::post_far(int to)
{
    if (at_.waiting > 0 && at_.frontier < to)
        buffers_.read_by(
            pool_.post(RowTask{A_, step_, at_.waiting, at_.frontier + 1, to, row_panel_}));
    at_.frontier = std::max(at_.frontier, to);
}

void StepSchedule::settle(int to)
{
    settle_block_and_near(to);
    post_far(to);
}

} // namespace korvane
