// The schedule of a double step's reflections: see qr_schedule.h.
//
// Reads   A and the reflections of one double step.
// Leaves  A transformed by each reflection as it comes and by the rest of its
//         block at the block's end; B's share handed to DeferredB.
// Relies  on the blocks being the k of m..en-1 taken reflector_block at a
//         time from m, whether or not a k makes a reflection.
#include "qr_schedule.h"

#include <algorithm>

#include "qr_kernels.h"

namespace korvane {

StepSchedule::StepSchedule(int n, Matrix A, DeferredB& pending, const Tuning& tuning,
                           WorkerPool& pool)
    : n_(n), A_(A), pending_(pending), pool_(pool),
      block_(std::max(1, std::min(tuning.reflector_block, tuning::reflector_block))),
      row_panel_(std::max(1, tuning.row_panel))
{
}

void StepSchedule::begin(int m, int en)
{
    m_ = m;
    en_ = en;
    k1_ = -1;
    count_ = 0;
}

void StepSchedule::hand_on(const Reflector& R)
{
    const int k = R.k;
    if (k > k1_) {
        flush();
        const int k0 = m_ + (k - m_) / block_ * block_;
        k1_ = std::min(en_ - 1, k0 + block_ - 1);
    }
    refl_[count_++] = R;
    // Now: what the rest of the block reads.
    reflect_rows(A_, &R, 1, k, std::min(n_ - 1, k1_ + 2));
    const int last = std::min(en_, k + 3);
    for (int i = k + 1; i <= last; ++i)
        reflect_columns_of_row(A_[i], R);
}

void StepSchedule::end() { flush(); }

// Apply what the block refl_[0..count_-1] (ending at k1_) left pending: the
// row operations right of the block, the column operations above and in it,
// and, unless they wait, B's. Each part takes its share of each.
void StepSchedule::flush()
{
    if (count_ == 0)
        return;
    const int j0 = k1_ + 3;
    const bool b_now = pending_.at_once();
    if (!b_now)
        pending_.add_block(refl_, count_);
    // About ten flops per element and reflection.
    const double elements = (n_ - j0) + (k1_ + 1) + (b_now ? pending_.rows() : 0);
    const int parts = pool_.parts_for(10.0 * count_ * elements);
    pool_.run(parts, [&](int p) {
        // Whole cache lines of the rows, whole tiles of the columns.
        const int c0 = WorkerPool::part_start(j0, n_ - 1, p, parts, 8);
        const int c1 = WorkerPool::part_start(j0, n_ - 1, p + 1, parts, 8) - 1;
        // Column panels keep the rows of the block in cache across
        // reflections.
        for (int p0 = c0; p0 <= c1; p0 += row_panel_)
            reflect_rows(A_, refl_, count_, p0, std::min(c1, p0 + row_panel_ - 1));
        // Rows above the block see every reflection; row i of the block only
        // those with k >= i.
        const int r0 = WorkerPool::part_start(0, k1_, p, parts, tuning::column_tile_rows);
        const int r1 = WorkerPool::part_start(0, k1_, p + 1, parts, tuning::column_tile_rows) - 1;
        if (r0 <= r1)
            reflect_columns(A_, r0, r1, refl_, count_);
        if (b_now)
            pending_.apply_block(refl_, count_, p, parts);
    });
    count_ = 0;
}

} // namespace korvane
