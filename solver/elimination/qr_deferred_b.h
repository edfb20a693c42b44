// The transformations of B during the QR iteration: applied at once, or,
// above the order tuning.defer_b_above, gathered over many double steps and
// applied together.
//
// No step of the iteration reads B, so its updates may wait: applied a panel
// of B's rows at a time, B then passes through the cache once per batch
// rather than once per double step, and each of its elements still takes
// every transformation in order. The waiting records are kept in the part of
// A below its third subdiagonal, which the iteration never reads or writes
// (it held the multipliers of the reduction); without room there, a
// transformation is applied at once.
//
// Reads   B held transposed in Bt (rows low..igh of B are elements low..igh
//         of the rows of Bt), the transformations handed to it.
// Leaves  after complete, Bt transformed by every transformation handed in,
//         in the order they were handed in; A below its third subdiagonal
//         overwritten by records.
// Relies  on complete being called before B is read and before the
//         iteration ends, normally or not (StepSchedule::finish does).
//         Internal: not installed.
//
// The rows of B are independent: the records, when they are flushed, go to
// the pool's second lane in pieces by ranges of B's rows, and the iteration
// goes on meanwhile. The room below the third subdiagonal is cut in two
// halves that take the records in turn, so that new records never overwrite
// those still being applied: a half is used again only once its last flush
// has run (its ticket in flushed_).
#ifndef KORVANE_QR_DEFERRED_B_H
#define KORVANE_QR_DEFERRED_B_H

#include <cstdint>

#include "korvane_solver.h"
#include "kernels/qr_reflector.h"
#include "tuning.h"
#include "thread/worker_pool.h"

namespace korvane {

class DeferredB {
public:
    DeferredB(int n, Matrix A, int low, int igh, Matrix Bt, const Tuning& tuning,
              WorkerPool& pool);

    // The reflections of one block of a double step, in order: applied to B
    // at once, or kept to wait.
    void add_block(const Reflector* R, int count);
    // Whether a block reaches B at once.
    bool at_once() const { return !defer_; }
    // The rotation of a real pair.
    void add(const Rotation& G);
    // Hand everything that waits to the second lane.
    void flush();
    // Apply everything that waits, and be back when B holds it.
    void complete();

private:
    // What a record holds: which transformation it is, and its numbers.
    enum class Kind { three_rows, two_rows, rotation };
    struct Record {
        Kind kind;
        Reflector reflector;  // for a rotation: k, and p, q in v0, v1
    };

    static void store(double* slot, const Record& rec);
    static Record load(const double* slot);
    void add(const Record& rec);
    void apply_block(const Reflector* R, int count);
    int rows() const { return igh_ - low_ + 1; }
    void apply(const Record& rec, int i0, int i1);
    void flush_rows(int first_row, int count, int i0, int i1);
    // A piece of a flush: the records from first_row on, on B's rows i0..i1.
    struct Piece {
        DeferredB* b;
        int first_row, count, i0, i1;
        void operator()() const { b->flush_rows(first_row, count, i0, i1); }
    };
    bool room() const;
    static void next_slot(int& row, int& col);
    void reset();

    int n_;
    Matrix A_;
    int low_, igh_;
    Matrix Bt_;
    WorkerPool& pool_;
    bool defer_;
    int b_panel_;
    int deferred_b_panel_;
    int group_;
    int row_, col_, count_;
    // The halves of the room: rows n-1 down to split_, and split_-1 up (with
    // split_ 0, the whole room is the first); the one in use, and each one's
    // last ticket on the second lane.
    int split_;
    int half_ = 0;
    std::uint64_t flushed_[2] = {0, 0};
};

} // namespace korvane

#endif
