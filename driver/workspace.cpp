// allocate_workspace, and the order in which a workspace is released.
#include "workspace.h"

#include <limits>
#include <utility>

Workspace::~Workspace()
{
    Y.reset();
    condition.reset();
    error_bound.reset();
    A.reset();
    B.reset();
    scale.reset();
    pivots.reset();
    wi.reset();
    wr.reset();
}

bool allocate_workspace(int n, OwnedMatrix A, bool condition, Workspace* w, std::ostream& messages)
{
    w->n = n;
    w->A = std::move(A);
    // The pivot record keeps the name trace, which the user has always been
    // shown.
    if (!allocate_named(&w->scale, n, "scale", messages) || !allocate_named(&w->pivots, n, "trace", messages) ||
        !allocate_named(&w->B, n, "B", messages) || !allocate_named(&w->wi, n, "wi", messages)) {
        return false;
    }
    if (!allocate_named(&w->wr, n, "wr", messages)) {
        // This one path has always released wi before scale and pivots.
        w->A.reset();
        w->B.reset();
        w->wi.reset();
        return false;
    }
    if (condition && !(allocate_named(&w->Y, n, "Y", messages) &&
                       allocate_named(&w->condition, n, "condition", messages) &&
                       allocate_named(&w->error_bound, n, "error_bound", messages))) {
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
