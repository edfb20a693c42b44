// The command-line front end: korvane [OPTIONS] INPUT, for scripts and
// pipelines. It never asks a question; its exit status (options.h) says how
// the run ended.
#ifndef KORVANE_COMMAND_LINE_H
#define KORVANE_COMMAND_LINE_H

#include <string>

// Parse argv (argc > 1) and run; returns the exit status.
int korvane_command_line(int argc, char** argv);

// The messages in the usual form of `program`: each line begins with
// "PROGRAM: ", in place of the "korvane: " that the shared readers and
// writers give, or added where a line has neither (those the dialogue
// shares, an allocation failure); no line ends in a blank.
std::string usual_form(const std::string& messages, const std::string& program = "korvane");

#endif
