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

StepSchedule::StepSchedule(int n, Matrix A, const Reach& reach, const Tuning& tuning)
    : n_(n), A_(A), reach_(reach),
      block_(std::max(1, std::min(tuning.reflector_block, tuning::reflector_block))),
      row_panel_(std::max(1, tuning.row_panel))
{
}

void StepSchedule::begin(int m, int en)
{
    m_ = m;
    en_ = en;
    k1_ = -1;
    last_column_ = reach_.last_column(n_, en);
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
    reflect_rows(A_, &R, 1, k, std::min(last_column_, k1_ + 2));
    const int last = std::min(en_, k + 3);
    for (int i = k + 1; i <= last; ++i)
        reflect_columns_of_row(A_[i], R);
}

void StepSchedule::end() { flush(); }

// Apply what the block refl_[0..count_-1] (ending at k1_) left pending.
void StepSchedule::flush()
{
    if (count_ == 0)
        return;
    // Column panels keep the rows of the block in cache across reflections.
    for (int p0 = k1_ + 3; p0 <= last_column_; p0 += row_panel_) {
        const int p1 = std::min(last_column_, p0 + row_panel_ - 1);
        reflect_rows(A_, refl_, count_, p0, p1);
    }
    // Rows above the block see every reflection; row i of the block only
    // those with k >= i.
    reflect_columns(A_, reach_.first_row, k1_, refl_, count_);
    if (reach_.b != nullptr)
        reach_.b->add_block(refl_, count_);
    count_ = 0;
}

} // namespace korvane
