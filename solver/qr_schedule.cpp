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
      block_(std::max(1, std::min(tuning.reflector_block, tuning::reflector_block))),
      row_panel_(std::max(1, tuning.row_panel)),
      capacity_(std::max(block_, std::min(tuning.step_reflectors, tuning::step_reflectors)))
{
}

void StepSchedule::begin(int m, int en)
{
    m_ = m;
    en_ = en;
    k1_ = -1;
    last_column_ = reach_.last_column(n_, en);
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
        const int reach = std::min(last_column_, next_k1 + 2);
        settle(full ? last_column_ : reach);
        if (full)
            waiting_ = 0;
        frontier_ = reach;
        k1_ = next_k1;
        block_start_ = waiting_;
    }
    step_[waiting_++] = R;
    // Now: what the rest of the block reads.
    reflect_rows(A_, &R, 1, k, std::min(last_column_, k1_ + 2));
    const int last = std::min(en_, k + 3);
    for (int i = k + 1; i <= last; ++i)
        reflect_columns_of_row(A_[i], R);
}

void StepSchedule::end()
{
    settle(last_column_);
    waiting_ = 0;
    block_start_ = 0;
}

// The column operations of the block step_[block_start_..waiting_-1], ending
// at k1_, on the rows at or above each reflection's own k, and B's share;
// then the row operations of every waiting reflection on the columns right of
// the block up to column to. The parts of the pool take ranges of the rows
// of the first two and of the columns of the last.
void StepSchedule::settle(int to)
{
    const int count = waiting_ - block_start_;
    const Reflector* block = step_ + block_start_;
    DeferredB* const b = reach_.b;
    const bool b_now = count > 0 && b != nullptr && b->at_once();
    if (count > 0 && b != nullptr && !b_now)
        b->add_block(block, count);
    if (count > 0)
        frontier_ = std::min(last_column_, k1_ + 2);
    const int r0 = reach_.first_row, r1 = count > 0 ? k1_ : r0 - 1;
    const int c0 = frontier_ + 1, c1 = waiting_ > 0 ? to : frontier_;
    // About ten flops per element and reflection.
    const double flops = 10.0 * (static_cast<double>(count) * (r1 - r0 + 1 + (b_now ? b->rows() : 0)) +
                                 static_cast<double>(waiting_) * std::max(0, c1 - c0 + 1));
    const int parts = pool_.parts_for(flops);
    pool_.run(parts, [&](int p) {
        // Whole tiles of rows, whole cache lines of the columns.
        const int tile = tuning::column_tile_rows;
        const int i0 = WorkerPool::part_start(r0, r1, p, parts, tile);
        const int i1 = WorkerPool::part_start(r0, r1, p + 1, parts, tile) - 1;
        if (i0 <= i1)
            reflect_columns(A_, i0, i1, block, count);
        if (b_now)
            b->apply_block(block, count, p, parts);
        // Column panels keep the rows in cache across reflections.
        const int j0 = WorkerPool::part_start(c0, c1, p, parts, 8);
        const int j1 = WorkerPool::part_start(c0, c1, p + 1, parts, 8) - 1;
        for (int q0 = j0; q0 <= j1; q0 += row_panel_)
            reflect_rows(A_, step_, waiting_, q0, std::min(j1, q0 + row_panel_ - 1));
    });
    frontier_ = std::max(frontier_, to);
    block_start_ = waiting_;
}

} // namespace korvane
