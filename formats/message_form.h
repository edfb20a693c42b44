// The form the program's messages to the user take: that of the front end
// that runs. The dialogue's are its fixed texts, which its users know word
// for word ("Allocation for A failed. \n", "Cannot open the input file.\n");
// the command line's are one line each, "PROGRAM: what happened\n", PROGRAM
// being the name the program runs under (korvane, korvane-mpi). Each
// message is made in its form where it is made, and written as it is.
//
// The command line's form also stands for the command line's way with its
// files: every file of a run checked before the input is read, standard
// output recognised under any of its names (pipeline.h, results_file.h).
#ifndef KORVANE_MESSAGE_FORM_H
#define KORVANE_MESSAGE_FORM_H

#include <string>

struct MessageForm {
    enum class Kind { dialogue, command_line };
    Kind kind = Kind::dialogue;
    const char* program = "korvane";

    static MessageForm dialogue() { return MessageForm{}; }
    static MessageForm command_line(const char* program = "korvane")
    {
        return MessageForm{Kind::command_line, program};
    }

    bool is_command_line() const { return kind == Kind::command_line; }

    // A message that is one line, "PROGRAM: what\n": every message of the
    // command line, and those of the dialogue that have no fixed text.
    std::string line(const std::string& what) const { return std::string(program) + ": " + what + "\n"; }
};

#endif
