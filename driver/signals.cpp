// set_up_signals.
#include "signals.h"

#include <csignal>

void set_up_signals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
