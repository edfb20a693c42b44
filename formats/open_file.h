// Opening the program's two text files, with the message the user sees when
// that fails. The dialogue's messages go to standard output.
#ifndef KORVANE_OPEN_FILE_H
#define KORVANE_OPEN_FILE_H

#include <iostream>
#include <locale>
#include <type_traits>

// Open one of the two files by bare name, with the number syntax of the
// classic locale: the files read and write a decimal point and no digit
// grouping whatever the user's locale says. When the open fails the user is
// told so with `message` on `messages`.
template <typename FileStream>
bool open_file(FileStream& file, const char* name, const char* message, std::ostream& messages = std::cout)
{
    file.imbue(std::locale::classic());
    file.open(name);
    // A folder of that name opens for reading and fails only at the first
    // read, which would pass for a file without a valid order.
    if constexpr (std::is_base_of_v<std::istream, FileStream>) {
        file.peek();
    }
    if (!file.is_open() || file.bad()) {
        messages << message;
        return false;
    }
    return true;
}

#endif
