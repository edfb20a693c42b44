// The tuning of the fast stages and of their threads, in one place: the
// sizes of blocks, panels and tiles, the order above which the QR stage lets
// the transformations of B wait, and how work is shared out among threads.
//
// None of them changes a bit of any result. Each decides only how the same
// operations on each element are grouped in time or shared among threads;
// every element still takes them in the order of the plain loops. The sizes
// in bytes below say what each value keeps in which cache.
//
// Tuning holds the values a stage reads, defaulting to the constants below.
// The stages' tests set small values, so that every grouping runs at small
// orders and is compared with the plain loops. Internal: not installed.
#ifndef KORVANE_TUNING_H
#define KORVANE_TUNING_H

#include <algorithm>
#include <climits>

namespace korvane {

namespace tuning {

// Reflections of one double step made before the rest of A takes them: a
// tile of 32 rows by the block's 34 columns (8.5 KiB) stays in L1 while it
// takes all 32 in one pass, so each row above the block is read once per
// block instead of once per reflection.
constexpr int reflector_block = 32;

// Reflections of one double step whose row operations wait until the
// columns they act on are reached: up to n = 2050 a whole double step fits,
// and each element of A takes its row and its column operations in one visit
// to its columns. The QR stage holds two such buffers (steps take them in
// turn), allocated once per solve: at most 2048 reflections of 48 bytes,
// 96 KiB each, and no more than the order needs.
constexpr int step_reflectors = 2048;

// Columns per pass of the waiting row operations beyond the columns the
// blocks reach (right of en, or all of them when too many wait): 512 columns
// are 4 KiB of each row, so the six rows a run of reflections acts on stay in
// L1 and the rows the next runs share with it in L2.
constexpr int row_panel = 512;

// Rows of B per pass when a block's transformations reach B at once: the same
// reasoning as row_panel, on B held transposed.
constexpr int b_panel = 512;

// Above this order the transformations of B wait, gathered over many double
// steps and applied a panel of B at a time: up to it (B is 8 n^2 bytes,
// 9.7 MB at 1100) the cache serves B well enough between double steps that
// waiting gained nothing when measured.
constexpr int defer_b_above = 1100;

// Rows of B per pass over the waiting records: one pass touches 256 doubles
// (2 KiB) of each row of B held transposed, the rows a group of 32 records
// acts on (about 34 of them, 68 KiB) stay in L2 across the group, and the
// records, which no cache holds, are read once per 256 rows of B. Against
// 64, the QR stage at n = 2000 took 7 to 14 % less time in paired runs.
constexpr int deferred_b_panel = 256;

// On several threads the room for the waiting records is cut in two halves
// that take them in turn: the first half is rows n / deferred_b_split .. n-1
// (rows i >= n/sqrt(2) hold about half of the room below the third
// subdiagonal). On the calling thread alone the whole room is one half.
constexpr double deferred_b_split = 1.4142135623730951;

// Pieces of one flush of the waiting records per thread of the pool: whole
// panels of B's rows to each piece, several a thread, so that the caller can
// take some when it waits.
constexpr int flush_pieces_per_thread = 8;

// Rows of A per tile of column operations, and the shorter tile for the rest:
// 32 rows side by side give the adders enough independent sums to hide their
// latency, and a tile of a block (34 columns) fits in L1. Fixed at compile
// time: the tiles are register-sized loops.
constexpr int column_tile_rows = 32;
constexpr int column_tile_rows_short = 8;

// The product of the back-substitution sums 16 rows of B by 8 new columns in
// a local tile: 128 sums (16 AVX-512 or 32 AVX2 registers' worth, 1 KiB)
// stay close while the old columns stream past, each read once for all 8.
// Fixed at compile time.
constexpr int product_rows = 16;
constexpr int product_columns = 8;

// With room for two strips of 16 of B's rows (at most 32n doubles, 0.5 MiB
// at n = 2000), the product takes the rows of the triangular factor two at
// a time into the running sums of all the new columns: the two old rows of
// the strip (8 AVX2 registers) and one row of sums (4) stay in registers,
// and the factor is read along its rows, once a strip. Fixed at compile time.
constexpr int product_terms = 2;

// An eigenvector of at least this many components is formed in a block of
// its own and written into A when done: its row sums then read it along the
// block, where down A's column each term is a row, and from 512 on a page,
// of its own. Shorter ones are formed in A's columns, with the same
// arithmetic.
constexpr int vector_block_from = 256;

// Multipliers per pass of the reduction's column operations: with all of a
// step's multipliers in one chunk (2048 of them, 16 KiB, half an L1 of 32
// KiB) each row is read once per step up to n = 2049.
constexpr int reduction_chunk = 2048;

// Rows of A whose chains of the reduction's column operations run side by
// side: eight independent sums hide the adders' latency, and each
// multiplier, loaded once, serves all eight. Fixed at compile time: the
// chains are a register-sized loop.
constexpr int reduction_chain_rows = 8;

// ---- Threads ----

// Up to this order a second thread did not measurably pay on the loaded
// machine it was tried on, so a matrix that small is solved on one, whatever
// the settings ask for.
constexpr int single_thread_up_to = 500;

// Below this many flops a part of a job costs more in handing out and
// waiting than another thread gains (WorkerPool::parts_for).
constexpr double min_part_flops = 4.0e4;

// Polls of a flag before a waiting thread of the pool goes to sleep: some
// tens of microseconds. Every polls_per_yield polls a spinning thread offers
// its core to others.
constexpr int spin_polls = 1 << 12;
constexpr int polls_per_yield = 256;

// Tasks a lane of the pool holds posted and not yet run; a stage posting
// more waits for (or runs) the oldest.
constexpr int lane_slots = 64;

// Eigenvectors the back-substitution forms side by side, at most: one part
// per thread, and their records of progress on the stack (64 bytes each).
constexpr int vector_parts = 64;

// Rows between two reports of a vector's progress to the vector behind it:
// it follows a little later, and the cache line holding the progress moves
// between the cores less often.
constexpr int progress_rows = 8;

} // namespace tuning

// What the stages read. Each value is taken into its range by clamped,
// once, where a stage begins: below 1 it is 1, and a block, chunk or buffer
// size above its constant (which also sizes the stage's buffers) is the
// constant; the reflections that may wait are at least one block.
struct Tuning {
    int reflector_block = tuning::reflector_block;
    int row_panel = tuning::row_panel;
    int step_reflectors = tuning::step_reflectors;
    int b_panel = tuning::b_panel;
    int defer_b_above = tuning::defer_b_above;
    int deferred_b_panel = tuning::deferred_b_panel;
    int reduction_chunk = tuning::reduction_chunk;
};

inline Tuning clamped(const Tuning& t)
{
    const auto within = [](int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); };
    Tuning c;
    c.reflector_block = within(t.reflector_block, 1, tuning::reflector_block);
    c.row_panel = within(t.row_panel, 1, INT_MAX);
    c.step_reflectors = within(t.step_reflectors, c.reflector_block, tuning::step_reflectors);
    c.b_panel = within(t.b_panel, 1, INT_MAX);
    c.defer_b_above = t.defer_b_above;
    c.deferred_b_panel = within(t.deferred_b_panel, 1, INT_MAX);
    c.reduction_chunk = within(t.reduction_chunk, 1, tuning::reduction_chunk);
    return c;
}

} // namespace korvane

#endif
