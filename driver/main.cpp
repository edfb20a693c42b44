// Korvane: eigenvalues and eigenvectors of a real general matrix. Without
// arguments, the dialogue on KorvaneIn.txt and KorvaneRes.txt; with them, the
// command-line mode.
#include "command_line.h"
#include "dialogue.h"
#include "signals.h"

int main(int argc, char** argv)
{
    set_up_signals();
    if (argc <= 1) {
        return korvane_dialogue();
    }
    return korvane_command_line(argc, argv);
}
