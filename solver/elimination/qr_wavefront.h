// The eigenvectors of the quasi-triangular form formed side by side, each
// following the one before it row by row.
//
// The vectors are formed from the highest en down. The vector of en writes
// only its own columns, but in every row it passes; the vectors before it
// (higher en) read those rows of the quasi-triangular form, its columns
// among them. So a vector takes row i only once the vector before it is done
// with rows i and up, and says so for its own rows as it goes. The k-th
// vector runs on part k % parts, one part to a thread; a vector waits only
// for the one before it, on another part, so every part must be under way at
// once (WorkerPool::run_at_once). On one thread, nothing to wait for.
//
// Reads   wi (which en has a vector of its own: wi[en] <= 0).
// Leaves  what form(en, meet) leaves for each such en.
// Relies  on form calling meet.before(i) before it reads or writes row i and
//         meet.after(i) once done reading it, rows from the top down; it may
//         write its own columns of a row later, since no vector after it
//         reads them and the vectors before it are done with row i by then.
//         Internal: not installed.
#ifndef KORVANE_QR_WAVEFRONT_H
#define KORVANE_QR_WAVEFRONT_H

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "tuning.h"
#include "thread/worker_pool.h"

namespace korvane {

// A vector formed alone waits for nothing.
struct Alone {
    void before(int) {}
    void after(int) {}
};

// A vector's progress, as one increasing number: the k-th vector from the
// top done with rows i and up is k (n + 1) + n - i.
struct Front {
    std::atomic<std::uint64_t>* mine;
    const std::atomic<std::uint64_t>* ahead;  // null for the first vector
    std::uint64_t k;
    int n;
    std::uint64_t seen = 0;  // the last progress read from ahead

    std::uint64_t key(std::uint64_t vector, int row) const
    {
        return vector * static_cast<std::uint64_t>(n + 1) + static_cast<std::uint64_t>(n - row);
    }
    void before(int i)
    {
        if (ahead == nullptr)
            return;
        const std::uint64_t need = key(k - 1, i);
        for (int poll = 0; seen < need; ++poll) {
            WorkerPool::relax(poll);
            seen = ahead->load(std::memory_order_acquire);
        }
    }
    // Said every tuning::progress_rows rows, and at the last.
    void after(int i)
    {
        if (i % tuning::progress_rows == 0)
            mine->store(key(k, i), std::memory_order_release);
    }
};

// form(en, meet) for every en with a vector of its own, from the highest
// down, on as many parts as the work (flops in all) pays for.
template <typename Form>
void wavefront(int n, const double* wi, double flops, WorkerPool& pool, const Form& form)
{
    int count = 0;
    for (int en = 0; en < n; ++en)
        count += wi[en] <= 0.0 ? 1 : 0;
    const int parts =
        std::min({pool.parts_for(flops), pool.size(), count, tuning::vector_parts});
    if (parts <= 1) {
        Alone alone;
        for (int en = n - 1; en >= 0; --en)
            if (wi[en] <= 0.0)
                form(en, alone);
        return;
    }
    // Each part's progress on a cache line of its own.
    struct alignas(64) PartFront {
        std::atomic<std::uint64_t> key{0};
    };
    PartFront fronts[tuning::vector_parts];
    pool.run_at_once(parts, [&](int part) {
        std::uint64_t k = 0;
        for (int en = n - 1; en >= 0; --en) {
            if (wi[en] > 0.0)
                continue;
            if (static_cast<int>(k % parts) == part) {
                const int before = static_cast<int>((k + parts - 1) % parts);
                Front front{&fronts[part].key, k == 0 ? nullptr : &fronts[before].key, k, n};
                form(en, front);
                // Done with every row.
                fronts[part].key.store(front.key(k, 0), std::memory_order_release);
            }
            ++k;
        }
    });
}

} // namespace korvane

#endif
