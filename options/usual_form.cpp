// usual_form: every line of the messages begun with the program's name.
#include "usual_form.h"

std::string usual_form(const std::string& messages, const std::string& program)
{
    const std::string shared = "korvane: ", own = program + ": ";
    std::string text;
    std::size_t start = 0;
    // Lines are split at '\n'. A last line without one is still taken, and a final '\n' adds no
    // empty line: "a\n" gives one line. Empty messages give empty text.
    while (start < messages.size()) {
        std::size_t end = messages.find('\n', start);
        end = end == std::string::npos ? messages.size() : end;
        std::string line = messages.substr(start, end - start);
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        // The program's own prefix is tested first, so it is never doubled. Another program's
        // "korvane: " is replaced by the program's own prefix.
        if (line.rfind(own, 0) == 0) {
            line = line.substr(own.size());
        } else if (line.rfind(shared, 0) == 0) {
            line = line.substr(shared.size());
        }
        text += own + line + "\n";
        start = end + 1;
    }
    return text;
}
