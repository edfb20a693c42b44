// korvane_dialogue: the console dialogue around one run, from the banner to
// the closing pause.
#include "dialogue.h"

#include "pipeline.h"
#include "thread_count.h"

#include <cctype>
#include <iostream>

namespace {

// Printed once before anything is read. It ends with the first question, which korvane_dialogue
// reads straight after printing it.
const char* const banner =
    "                     Korvane   (14 September 2003)\n"
    "=========================================================================== \n"
    "This program calculates the eigenvalues and, optionally (if possible),\n"
    "the associated eigenvectors of a N X N real, general Matrix, A.\n"
    "\nThe A Matrix to be input should have been saved beforehand in a file named\n"
    "KorvaneIn.txt, which should be in the same folder as the Korvane executable. The\n"
    "first entry in this file should be N, the size of the N X N matrix.\n"
    "The entries for A should follow, with data for row 1 first, then row 2,\n"
    "then row 3, etc.\n"
    "\nThe data is assumed to be of type double. Variables used within this program\n"
    "are type double.\n"
    "\nOutput--eigenvalues and, optionally, eigenvectors--is written to the file\n"
    "KorvaneRes.txt.\n"
    "If eigenvectors are needed, the user should Enter 'y' when asked.\n"
    "Even if the user Enters 'y' for eigenvectors to be calculated, their \n"
    "calculation may not be possible. Note the Error Code output.\n"
    "If normal return, ierr = -1. If Error Code > 0,\n"
    "it indicates that more than 30 iterations of a subroutine were required to\n"
    "determine an eigenvalue. In this case, the subroutine terminated.\n"
    "Error Code gives the index of the eigenvalue for which the failure occurred.\n"
    "Eigenvalue[ErCode + 1], Eigenvalue[ErCode + 2], \n"
    " . . . Eigenvalue[N] should be correct, but no eigenvectors are computed.\n"
    "\nHOW TO READ THE OUTPUT:\n"
    "The eigenvectors are output as a square N X N Matrix whose entries\n"
    "correspond to the eigenvalues as follows:\n"
    "\nIf the i-th eigenvalue is real, the i-th COLUMN of the eigenvector\n"
    "Matrix contains the corresponding eigenvector.\n"
    "If the i-th eigenvalue is complex with positive imaginary part,\n"
    "COLUMNS i and (i + 1) of the eigenvector Matrix contain the real and\n"
    "imaginary parts of the corresponding eigenvector.\n"
    "The conjugate of this vector is the eigenvector for\n"
    "the conjugate eigenvalue.\n"
    "\nIs everything ready (are you ready to continue?)? If yes, Enter y. \n"
    "Otherwise Enter any other key. \n";

// One character, leading whitespace skipped; at the end of input the answer
// keeps its NUL and so counts as a no.
void read_answer(char* answer)
{
    // Once input has ended, the stream stays failed, so every later question returns at once with
    // the answer unchanged rather than waiting.
    std::cin >> *answer;
}

bool is_yes(char answer)
{
    // The cast keeps toupper defined for bytes above 127. Both y and Y count as yes, and anything
    // else, the NUL of no answer included, counts as no.
    return std::toupper(static_cast<unsigned char>(answer)) == 'Y';
}

// The closing pause: any character, or the end of input, ends the run.
int closing_pause(char* answer)
{
    // The answer itself is ignored. Only the wait for it matters.
    std::cout << "\nEnter any key to continue. \n";
    read_answer(answer);
    return 0;
}

// The second question, once the matrix is read, and the report of ierr.
class DialogueObserver : public RunObserver {
public:
    void read(int, Job* job) override
    {
        std::cout << "\nAre eigenvectors to be calculated in addition to the eigenvalues?\n"
                  << "If yes, Enter y. \n"
                  << "Otherwise Enter any other key. \n";
        // Starts as NUL so that end of input gives a no: eigenvalues only.
        char second = '\0';
        read_answer(&second);
        // The answer goes into the job the pipeline passes in, replacing whatever the caller set.
        job->vectors = is_yes(second);
    }
    void solved(int ierr) override
    {
        // -1 is the normal return. Any other value is followed by the note that the eigenvectors
        // were not computed.
        std::cout << "ierr = " << ierr << "  \n";
        if (ierr != -1) {
            std::cout << "Eigenvectors not computed. \n";
        }
    }
    // Named after the fixed results file passed to run_pipeline below.
    void written() override { std::cout << "\nDone! The solution is in the text file KorvaneRes.txt \n"; }
};

} // namespace

int korvane_dialogue()
{
    // Also reused as the closing pause's buffer. Its value there does not matter.
    char first = '\0';
    std::cout << banner;
    read_answer(&first);
    if (!is_yes(first)) {
        // A no, or end of input, ends here without reading the matrix, still with the pause.
        std::cout << "\nNot ready. Try again when ready with information. \n";
        return closing_pause(&first);
    }

    Job job;
    job.settings.threads = program_threads(0);
    DialogueObserver observer;
    // The pipeline's messages go to std::cout, among the dialogue's own lines.
    const RunEnd end = run_pipeline(Input{"KorvaneIn.txt"}, job, Output{"KorvaneRes.txt"}, std::cout, observer);
    // Only a run that has written its results pauses.
    if (end != RunEnd::written) {
        // A run that could not read, allocate or write still returns 0, without the pause.
        return 0;
    }
    return closing_pause(&first);
}
