// Korvane: eigenvalues and eigenvectors of a real general matrix, read from
// KorvaneIn.txt and written to KorvaneRes.txt.
#include "run.h"

int main()
{
    return korvane_run();
}
