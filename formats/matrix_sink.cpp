// MatrixInMemory: the whole matrix, as the program solves it.
#include "matrix_sink.h"

#include <algorithm>
#include <cmath>

bool MatrixInMemory::begin(int n, SinkOrder order, Mirror mirror, std::ostream& messages)
{
    n_ = n;
    order_ = order;
    mirror_ = mirror;
    if (!allocate_named(&M_, n, "A", form_, messages)) {
        return false;
    }
    if (order == SinkOrder::entries) {
        if (!allocate_named(&cleared_, n, "the rows of A", form_, messages)) {
            M_.reset();
            return false;
        }
        std::fill(cleared_.get(), cleared_.get() + n, false);
    }
    return true;
}

// Row i of A, cleared when an entry first reaches it, so that a short file
// costs only the rows it reaches.
double* MatrixInMemory::row(int i)
{
    if (!cleared_[i]) {
        std::fill(M_[i], M_[i] + n_, 0.0);
        cleared_[i] = true;
    }
    return M_[i];
}

bool MatrixInMemory::add(int i, int j, double v, const EntryAt&)
{
    double& a = row(i)[j];
    a += v;
    return std::isfinite(a);
}

void MatrixInMemory::end()
{
    korvane::Matrix T = M_.get();
    switch (order_) {
    case SinkOrder::rows:
        return;
    case SinkOrder::columns:
        // The mirror image of what was given, above the diagonal of T.
        if (mirror_ != Mirror::none) {
            for (int i = 0; i < n_; ++i) {
                if (mirror_ == Mirror::skew) {
                    T[i][i] = 0.0;
                }
                for (int j = 0; j < i; ++j) {
                    T[i][j] = mirror_image(mirror_, T[j][i]);
                }
            }
        }
        transpose_in_place(n_, T);
        return;
    case SinkOrder::entries:
        for (int i = 0; i < n_; ++i) {
            row(i);
        }
        return;
    }
}
