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

StepSchedule::StepSchedule(int n, Matrix A, const Reach& reach, const Tuning& tuning)
    : n_(n), A_(A), reach_(reach),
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
        end_block();
        const int k0 = m_ + (k - m_) / block_ * block_;
        k1_ = std::min(en_ - 1, k0 + block_ - 1);
        if (waiting_ + block_ > capacity_)
            drain();
        // The columns this block touches take the row operations of the
        // earlier reflections first.
        catch_up(std::min(last_column_, k1_ + 2));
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
    end_block();
    drain();
}

// The column operations of the block step_[block_start_..waiting_-1], ending
// at k1_, on the rows at or above each reflection's own k, and B's share.
void StepSchedule::end_block()
{
    const int count = waiting_ - block_start_;
    if (count == 0)
        return;
    const Reflector* block = step_ + block_start_;
    reflect_columns(A_, reach_.first_row, k1_, block, count);
    if (reach_.b != nullptr)
        reach_.b->add_block(block, count);
    frontier_ = std::min(last_column_, k1_ + 2);
    block_start_ = waiting_;
}

// The row operations of every waiting reflection on columns frontier_+1..to.
void StepSchedule::catch_up(int to)
{
    if (waiting_ > 0 && frontier_ < to)
        reflect_rows(A_, step_, waiting_, frontier_ + 1, to);
    frontier_ = std::max(frontier_, to);
}

// The row operations of every waiting reflection on the rest of their rows;
// column panels keep the rows in cache across reflections.
void StepSchedule::drain()
{
    for (int p0 = frontier_ + 1; waiting_ > 0 && p0 <= last_column_; p0 += row_panel_)
        reflect_rows(A_, step_, waiting_, p0, std::min(last_column_, p0 + row_panel_ - 1));
    waiting_ = 0;
    block_start_ = 0;
}

} // namespace korvane
