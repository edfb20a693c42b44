// The form of the messages of korvane and korvane-mpi on the command line.
#ifndef KORVANE_USUAL_FORM_H
#define KORVANE_USUAL_FORM_H

#include <string>

// The messages in the usual form of `program`: each line begins with
// "PROGRAM: ", in place of the "korvane: " that the shared readers and
// writers give, or added where a line has neither (those the dialogue
// shares, an allocation failure); no line ends in a blank.
std::string usual_form(const std::string& messages, const std::string& program = "korvane");

#endif
