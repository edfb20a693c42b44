// The transformations of B during the QR iteration: see qr_deferred_b.h.
#include "qr_deferred_b.h"

#include <algorithm>

#include "kernels/qr_kernels.h"

namespace korvane {

namespace {

// Doubles per record: the k, the kind and five numbers, one to spare.
constexpr int record_size = 8;

} // namespace

DeferredB::DeferredB(int n, Matrix A, int low, int igh, Matrix Bt, const Tuning& tuning,
                     WorkerPool& pool)
    : n_(n), A_(A), low_(low), igh_(igh), Bt_(Bt), pool_(pool), defer_(n > tuning.defer_b_above),
      b_panel_(tuning.b_panel), deferred_b_panel_(tuning.deferred_b_panel),
      group_(tuning.reflector_block),
      // On the caller alone a flush is over before the next record comes:
      // fewer, longer batches.
      split_(pool.size() > 1 ? static_cast<int>(n / tuning::deferred_b_split) : 0)
{
    reset();
}

void DeferredB::add_block(const Reflector* R, int count)
{
    if (!defer_) {
        apply_block(R, count);
        return;
    }
    for (int t = 0; t < count; ++t)
        add(Record{R[t].two ? Kind::two_rows : Kind::three_rows, R[t]});
}

void DeferredB::apply_block(const Reflector* R, int count)
{
    // Panels keep the rows of the block in cache across reflections.
    for (int p0 = low_; p0 <= igh_; p0 += b_panel_) {
        const int p1 = std::min(igh_, p0 + b_panel_ - 1);
        reflect_transposed(Bt_, R, count, p0, p1);
    }
}

void DeferredB::add(const Rotation& G)
{
    add(Record{Kind::rotation, Reflector{G.k, false, G.p, G.q, 0.0, 0.0, 0.0}});
}

void DeferredB::add(const Record& rec)
{
    if (!defer_) {
        apply(rec, low_, igh_);
        return;
    }
    if (!room()) {
        flush();
        if (!room()) {
            // B takes it at once, after what the lane still holds.
            pool_.drain(WorkerPool::second_lane);
            apply(rec, low_, igh_);
            return;
        }
    }
    store(A_[row_] + col_, rec);
    ++count_;
    next_slot(row_, col_);
}

void DeferredB::flush()
{
    if (count_ > 0) {
        const int first_row = half_ == 0 ? n_ - 1 : split_ - 1;
        const int panels = (rows() + deferred_b_panel_ - 1) / deferred_b_panel_;
        const int pieces = std::min(panels, tuning::flush_pieces_per_thread * pool_.size());
        std::uint64_t ticket = 0;
        for (int p = 0; p < pieces; ++p) {
            const int i0 = WorkerPool::part_start(low_, igh_, p, pieces, deferred_b_panel_);
            const int i1 = WorkerPool::part_start(low_, igh_, p + 1, pieces, deferred_b_panel_) - 1;
            if (i0 <= i1)
                ticket = pool_.post(Piece{this, first_row, count_, i0, i1}, WorkerPool::second_lane);
        }
        flushed_[half_] = ticket;
        if (split_ > 0)
            half_ = 1 - half_;
    }
    // The other half is used again once the second lane is done with it.
    pool_.lane_wait(flushed_[half_], WorkerPool::second_lane);
    reset();
}

void DeferredB::complete()
{
    flush();
    pool_.drain(WorkerPool::second_lane);
}

// The count records from first_row on, in order, on B's rows i0..i1.
void DeferredB::flush_rows(int first_row, int count, int i0, int i1)
{
    for (int p0 = i0; p0 <= i1; p0 += deferred_b_panel_) {
        const int p1 = std::min(i1, p0 + deferred_b_panel_ - 1);
        // Consecutive reflections go to the vector loops together; a
        // rotation ends a group.
        Reflector group[tuning::reflector_block];
        int g = 0;
        int row = first_row;
        int col = 0;
        for (int t = 0; t < count; ++t) {
            const Record rec = load(A_[row] + col);
            const bool rotation = rec.kind == Kind::rotation;
            if (rotation || g == group_) {
                reflect_transposed(Bt_, group, g, p0, p1);
                g = 0;
            }
            if (rotation)
                apply(rec, p0, p1);
            else
                group[g++] = rec.reflector;
            next_slot(row, col);
        }
        reflect_transposed(Bt_, group, g, p0, p1);
    }
}

void DeferredB::store(double* slot, const Record& rec)
{
    const Reflector& R = rec.reflector;
    slot[0] = R.k;
    slot[1] = static_cast<double>(static_cast<int>(rec.kind));
    slot[2] = R.v0;
    slot[3] = R.v1;
    slot[4] = R.v2;
    slot[5] = R.u1;
    slot[6] = R.u2;
}

DeferredB::Record DeferredB::load(const double* slot)
{
    const Kind kind = static_cast<Kind>(static_cast<int>(slot[1]));
    return Record{kind, Reflector{static_cast<int>(slot[0]), kind == Kind::two_rows, slot[2],
                                  slot[3], slot[4], slot[5], slot[6]}};
}

void DeferredB::apply(const Record& rec, int i0, int i1)
{
    if (rec.kind == Kind::rotation)
        rotate_transposed(Bt_, Rotation{rec.reflector.k, rec.reflector.v0, rec.reflector.v1}, i0, i1);
    else
        reflect_transposed(Bt_, &rec.reflector, 1, i0, i1);
}

// Row i offers columns 0..i-4; records fill a half's rows from its last up.
bool DeferredB::room() const
{
    return row_ - 3 >= record_size && (half_ == 1 || row_ >= split_);
}

void DeferredB::next_slot(int& row, int& col)
{
    col += record_size;
    if (col + record_size > row - 3) {
        --row;
        col = 0;
    }
}

void DeferredB::reset()
{
    row_ = half_ == 0 ? n_ - 1 : split_ - 1;
    col_ = 0;
    count_ = 0;
}

} // namespace korvane
