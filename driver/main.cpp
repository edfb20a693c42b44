// Korvane: eigenvalues and eigenvectors of a real general matrix, read from
// KorvaneIn.txt and written to KorvaneRes.txt.
#include "run.h"

#include <csignal>

int main()
{
    // A console that nobody reads any more, or a file beyond the size limit,
    // makes a write fail instead of ending the run: the results file is
    // still written, or the user is told that it could not be.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return korvane_run();
}
