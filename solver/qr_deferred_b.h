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
// Leaves  after flush, Bt transformed by every transformation handed in, in
//         the order they were handed in; A below its third subdiagonal
//         overwritten by records.
// Relies  on flush being called before B is read and before the iteration
//         ends, normally or not. Internal: not installed.
//
// The rows of B are independent: a block taken at once, and the records
// when they are flushed, are shared out among the threads of the pool by
// ranges of B's rows.
#ifndef KORVANE_QR_DEFERRED_B_H
#define KORVANE_QR_DEFERRED_B_H

#include "korvane_solver.h"
#include "qr_reflector.h"
#include "tuning.h"
#include "worker_pool.h"

namespace korvane {

class DeferredB {
public:
    DeferredB(int n, Matrix A, int low, int igh, Matrix Bt, const Tuning& tuning,
              WorkerPool& pool);

    // The reflections of one block of a double step, in order.
    void add_block(const Reflector* R, int count);
    // Whether a block reaches B at once, and then on how many of its rows.
    bool at_once() const { return !defer_; }
    int rows() const { return igh_ - low_ + 1; }
    // At once: part `part` of parts applies the block to its share of B's
    // rows; together they do what add_block does.
    void apply_block(const Reflector* R, int count, int part, int parts);
    // The rotation of a real pair.
    void add(const Rotation& G);
    // Apply everything that waits.
    void flush();

private:
    // What a record holds: which transformation it is, and its numbers.
    enum class Kind { three_rows, two_rows, rotation };
    struct Record {
        Kind kind;
        Reflector reflector;  // for a rotation: k, and p, q in x, y
    };

    static void store(double* slot, const Record& rec);
    static Record load(const double* slot);
    void add(const Record& rec);
    void apply(const Record& rec, int i0, int i1);
    void flush_rows(int i0, int i1);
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
};

} // namespace korvane

#endif
