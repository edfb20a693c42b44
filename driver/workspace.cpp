// allocate_workspace, and the order in which a workspace is released.
#include "workspace.h"

#include <limits>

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
    w->scale.reset(new_named_array<double>(n, "scale", messages));
    if (!w->scale) {
        return false;
    }
    // The pivot record keeps the name the user has always been shown.
    w->pivots.reset(new_named_array<int>(n, "trace", messages));
    if (!w->pivots) {
        return false;
    }
    w->B.reset(new_named_matrix(n, "B", messages));
    if (!w->B) {
        return false;
    }
    w->wi.reset(new_named_array<double>(n, "wi", messages));
    if (!w->wi) {
        return false;
    }
    w->wr.reset(new_named_array<double>(n, "wr", messages));
    if (!w->wr) {
        // This one path has always released wi before scale and pivots.
        w->A.reset();
        w->B.reset();
        w->wi.reset();
        return false;
    }
    if (condition) {
        w->Y.reset(new_named_matrix(n, "Y", messages));
        if (!w->Y) {
            return false;
        }
        w->condition.reset(new_named_array<double>(n, "condition", messages));
        if (!w->condition) {
            return false;
        }
        w->error_bound.reset(new_named_array<double>(n, "error_bound", messages));
        if (!w->error_bound) {
            return false;
        }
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
