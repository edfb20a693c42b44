// Korvane: eigenvalues and eigenvectors of a real general matrix. Without
// arguments, the dialogue on KorvaneIn.txt and KorvaneRes.txt; with them, the
// command-line mode.
#include "command_line.h"
#include "run.h"

#include <csignal>

int main(int argc, char** argv)
{
    // A reader that has gone away, or a file beyond the size limit, makes a
    // write fail instead of ending the run: the results are still written,
    // or the user is told that they could not be.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc <= 1) {
        return korvane_run();
    }
    return korvane_command_line(argc, argv);
}
