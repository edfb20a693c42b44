// arrange_eigensystem: the phase and the order asked for, on everything
// that belongs to the eigenvalues, as the last stage of every front end.
//
// Reads   n, the phase and the order asked for, and what the solve left
//         after a normal end: wr, wi, and where not null the unit right
//         vectors B, the unit left vectors Y, cond and bound.
// Leaves  B and Y each in the phase asked for (canonical_phase), then
//         everything sorted together (sort_eigenvalues): the vector,
//         condition number and bound at place k are still those of the
//         eigenvalue at place k. perm and work as sort_eigenvalues leaves
//         them (perm the identity when the order is none).
// Relies  on ierr = -1, as both stages do.
#include "korvane_solver.h"

#include <initializer_list>

namespace korvane {

void arrange_eigensystem(int n, Phase phase, SortOrder order, double* wr, double* wi, Matrix B, Matrix Y,
                         double* cond, double* bound, int* perm, double* work)
{
    if (phase == Phase::canonical)
        for (Matrix M : {B, Y})
            if (M != nullptr)
                canonical_phase(n, M, wi);
    sort_eigenvalues(n, order, wr, wi, B, Y, cond, bound, perm, work);
}

} // namespace korvane
