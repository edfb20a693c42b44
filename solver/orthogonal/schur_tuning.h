// The constants of the orthogonal engine's Schur form, named once: the same
// on every machine, since they change which operations run (shifts, windows,
// deflation), and so the bits. Each says why it has its value; the figures
// behind them are in docs/performance.md.
#ifndef KORVANE_ORTHOGONAL_SCHUR_TUNING_H
#define KORVANE_ORTHOGONAL_SCHUR_TUNING_H

namespace korvane::schur_tuning {

// Active blocks below this order take the double-shift iteration: below it
// the windows and products of the multishift sweep cost more than they save.
constexpr int small_block_below = 75;

// Shifts per multishift sweep for an active block of order n (even, at
// least 2): more shifts mean fewer sweeps and larger products, up to where
// the window's own work (cubic in the shifts) outweighs the gain.
constexpr int shifts_for(int n)
{
    return n < 150 ? 10 : n < 590 ? 24 : n < 3000 ? 64 : n < 6000 ? 128 : 256;
}

// The trailing deflation window for an active block of order n: half again
// the shifts, so that its undeflated eigenvalues give the next sweep's
// shifts with room to spare.
constexpr int deflation_window_for(int n)
{
    return shifts_for(n) * 3 / 2;
}

// When aggressive early deflation finds at least this percentage of its
// window converged, the sweep is skipped and the window tried again at once:
// the deflations come cheaper than a sweep.
constexpr int skip_sweep_percent = 14;

// Steps the chain of bulges moves per window, in units of the chain's own
// length: the window is the chain plus the steps, and its factor reaches
// the rest of the matrix as one product per window.
constexpr int chain_steps_per_window = 1;

// Iterations on one active block without a deflation before exceptional
// shifts are used in the multishift iteration, and in the double-shift
// iteration for small blocks: a cycle of the ordinary shifts is broken
// before it can use up the budget.
constexpr int exceptional_every = 6;
constexpr int small_exceptional_every = 10;

// The exceptional shifts: a complex pair a +- i b with a = h(i,i) + 0.75 s
// and b = sqrt(0.4375) s, s the magnitude of the last two subdiagonal
// elements.
constexpr double exceptional_offset = 0.75;
constexpr double exceptional_spread = 0.4375;

// Iterations in all, per order of the matrix, before the engine gives up.
constexpr int iterations_per_order = 30;

} // namespace korvane::schur_tuning

#endif
