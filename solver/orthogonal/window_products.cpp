// apply_outside: a window's orthogonal factor Q carried to the rest of the
// view (contract in real_schur.h) by the fixed-order matrix product.
//
// Three products, independent of one another: Q^T times the window's rows
// right of it, the columns above it times Q, and Z's columns times Q. Each
// goes through a buffer (the product cannot overwrite its operand) and is
// cut into whole columns (the first) or whole rows (the others) over the
// pool: each element of the result is one product's sum in the kernel's
// fixed order, so the cut, and the number of threads, change no bit.
#include <algorithm>
#include <vector>

#include "kernels/gemm.h"
#include "real_schur.h"
#include "thread/worker_pool.h"

namespace korvane {

namespace {

// Rows or columns per part are a multiple of this: whole cache lines.
constexpr int part_align = 8;

// One of the three products: C (rows x cols at C, row stride ldc) times Q
// from the right (from_left false), or Q^T times C (from_left true).
struct Product {
    double* C;
    std::ptrdiff_t ldc;
    int rows;
    int cols;
    bool from_left;
    double* buffer;
};

// The part first..last of a product: columns of C from the left, rows of C
// from the right.
void multiply_part(const Product& p, const double* Q, std::ptrdiff_t ldq, int order, int first, int last)
{
    const int count = last - first + 1;
    if (p.from_left) {
        // buffer: order x count, row stride count.
        double* b = p.buffer + static_cast<std::ptrdiff_t>(first) * order;
        std::fill(b, b + static_cast<std::ptrdiff_t>(order) * count, 0.0);
        kernels::gemm(kernels::Op::transpose, kernels::Op::none, order, count, order, false, Q,
                      static_cast<int>(ldq), p.C + first, static_cast<int>(p.ldc), b, count);
        for (int i = 0; i < order; ++i)
            std::copy(b + static_cast<std::ptrdiff_t>(i) * count, b + static_cast<std::ptrdiff_t>(i + 1) * count,
                      p.C + i * p.ldc + first);
        return;
    }
    double* b = p.buffer + static_cast<std::ptrdiff_t>(first) * order;
    std::fill(b, b + static_cast<std::ptrdiff_t>(count) * order, 0.0);
    kernels::gemm(kernels::Op::none, kernels::Op::none, count, order, order, false, p.C + first * p.ldc,
                  static_cast<int>(p.ldc), Q, static_cast<int>(ldq), b, order);
    for (int i = 0; i < count; ++i)
        std::copy(b + static_cast<std::ptrdiff_t>(i) * order, b + static_cast<std::ptrdiff_t>(i + 1) * order,
                  p.C + (first + i) * p.ldc);
}

} // namespace

void apply_outside(const SchurView& v, int k1, int k2, int lo, int hi, const double* Q, std::ptrdiff_t ldq,
                   WorkerPool& pool)
{
    const int order = k2 - k1 + 1;
    const int right = v.right(hi), top = v.top(lo);
    Product products[3];
    int count = 0;
    if (right > k2)
        products[count++] = Product{v.H + k1 * v.ldh + k2 + 1, v.ldh, order, right - k2, true, nullptr};
    if (k1 > top)
        products[count++] = Product{v.H + top * v.ldh + k1, v.ldh, k1 - top, order, false, nullptr};
    if (v.Z != nullptr)
        products[count++] = Product{v.Z + k1, v.ldz, v.zrows, order, false, nullptr};
    if (count == 0)
        return;

    // Each product's extent along its cut, its buffer and its parts.
    std::ptrdiff_t room = 0;
    int parts[3] = {0, 0, 0};
    for (int p = 0; p < count; ++p) {
        const int extent = products[p].from_left ? products[p].cols : products[p].rows;
        room += static_cast<std::ptrdiff_t>(extent) * order;
        const double flops = 2.0 * order * order * extent;
        parts[p] = std::min(pool.parts_for(flops), (extent + part_align - 1) / part_align);
    }
    std::vector<double> own;
    std::vector<double>& buffer = v.room != nullptr ? *v.room : own;
    if (buffer.size() < static_cast<size_t>(room))
        buffer.resize(static_cast<size_t>(room));
    std::ptrdiff_t offset = 0;
    for (int p = 0; p < count; ++p) {
        products[p].buffer = buffer.data() + offset;
        offset += static_cast<std::ptrdiff_t>(products[p].from_left ? products[p].cols : products[p].rows) * order;
    }
    const int total = parts[0] + parts[1] + parts[2];
    pool.run(total, [&](int part) {
        int p = 0;
        while (part >= parts[p]) {
            part -= parts[p];
            ++p;
        }
        const Product& product = products[p];
        const int extent = product.from_left ? product.cols : product.rows;
        const int first = WorkerPool::part_start(0, extent - 1, part, parts[p], part_align);
        const int last = WorkerPool::part_start(0, extent - 1, part + 1, parts[p], part_align) - 1;
        if (first <= last)
            multiply_part(product, Q, ldq, order, first, last);
    });
}

} // namespace korvane
