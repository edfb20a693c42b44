// The schedule of a double step's reflections: what each one does at once
// and what waits until a block of them is complete.
//
// A double step makes its reflections one after another, each from column
// k-1 of A as the reflections before it left it. So each reflection at once
// takes the part of A that the next ones read: its row operations up to the
// last column its block's column operations touch, and its column operations
// on the rows k+1..k+3 below its own k. The rest waits until its block of
// tuning.reflector_block reflections is complete and is then applied in
// cache-sized passes: the row operations right of the block, the column
// operations on the rows at or above each reflection's k, and B.
//
// Reads   A, and the reflections handed on in ascending k.
// Leaves  after end(), A (as far as Reach says) and B (through DeferredB,
//         when there is one) transformed by every reflection in order,
//         element by element exactly as if each reflection had been applied
//         whole before the next was made.
// Relies  on a block's pending row operations touching only columns right of
//         its last k + 2, and its pending column operations only rows at or
//         above each reflection's k, which no later reflection of the block
//         reads. Internal: not installed.
#ifndef KORVANE_QR_SCHEDULE_H
#define KORVANE_QR_SCHEDULE_H

#include "korvane_solver.h"
#include "qr_deferred_b.h"
#include "qr_reflector.h"
#include "tuning.h"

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
    StepSchedule(int n, Matrix A, const Reach& reach, const Tuning& tuning);

    // A double step on rows and columns m..en begins.
    void begin(int m, int en);
    // The next reflection of the step, whose k is above the previous one's.
    void hand_on(const Reflector& R);
    // The step is complete: apply what waits.
    void end();

private:
    void flush();

    int n_;
    Matrix A_;
    Reach reach_;
    int block_;
    int row_panel_;
    int m_ = 0, en_ = 0, k1_ = -1, last_column_ = 0;
    Reflector refl_[tuning::reflector_block];
    int count_ = 0;
};

} // namespace korvane

#endif
