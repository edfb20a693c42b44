// The program's signal dispositions: set_up_signals.
#include "signals.h"

#include "write_guard.h"

#include <csignal>

void set_up_signals()
{
    ignore_signal(SIGPIPE);
    ignore_signal(SIGXFSZ);
}
