// allocate_workspace, and the order in which a workspace is released.
#include "workspace.h"

#include <limits>

namespace korvane {

Workspace::~Workspace()
{
    Y.reset();
    W.reset();
    work.reset();
    condition.reset();
    error_bound.reset();
    A.reset();
    B.reset();
    scale.reset();
    pivots.reset();
    wi.reset();
    wr.reset();
}

bool allocate_workspace(int n, bool right, bool left, Workspace* w, MissingArray* missing)
{
    w->n = n;
    if (!allocate_array(&w->scale, n, "scale", missing) ||
        !allocate_array(&w->pivots, n, pivots_shown_as, missing) ||
        (right && !allocate_array(&w->B, n, "B", missing)) || !allocate_array(&w->wi, n, "wi", missing)) {
        return false;
    }
    if (!allocate_array(&w->wr, n, "wr", missing)) {
        // A, B and wi go now, before the workspace releases scale and
        // pivots: the one exception to its order (workspace.h).
        w->A.reset();
        w->B.reset();
        w->wi.reset();
        return false;
    }
    // 2n doubles for work: with A of n x n held, 2n is far below the
    // largest int.
    if (left && !(allocate_array(&w->Y, n, "Y", missing) && allocate_array(&w->W, n, "W", missing) &&
                  allocate_array(&w->work, 2 * n, "work", missing) &&
                  allocate_array(&w->condition, n, "condition", missing) &&
                  allocate_array(&w->error_bound, n, "error_bound", missing))) {
        return false;
    }

    // After a convergence failure the QR stage leaves some eigenvalues
    // unwritten; they show as nan in the results instead of whatever the
    // memory held.
    const double unset = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < n; ++i) {
        w->wr[i] = unset;
        w->wi[i] = unset;
    }
    return true;
}

} // namespace korvane
