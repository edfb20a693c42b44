// Korvane: eigenvalues and eigenvectors of a real general matrix. Without
// arguments, the dialogue on KorvaneIn.txt and KorvaneRes.txt; with them, the
// command-line mode.
#include "command_line.h"
#include "run.h"

int main(int argc, char** argv)
{
    if (argc <= 1) {
        return korvane_run();
    }
    return korvane_command_line(argc, argv);
}
