// What the program writes on the console, for the tests that compare it
// byte for byte. These are the fixed texts of the dialogue written out a
// second time on purpose: the program holds each once (driver/dialogue.cpp,
// driver/matrix_file.cpp) and the tests hold the expected bytes apart from
// it, so that a change to the program's text fails them. Taken from the
// program instead, they would compare the text with itself.
#ifndef KORVANE_CONSOLE_TEXT_H
#define KORVANE_CONSOLE_TEXT_H

#include <string>

namespace console_text {

// The banner, the help text and the first question.
inline const std::string banner =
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

inline const std::string second_question =
    "\nAre eigenvectors to be calculated in addition to the eigenvalues?\n"
    "If yes, Enter y. \n"
    "Otherwise Enter any other key. \n";
inline const std::string not_ready = "\nNot ready. Try again when ready with information. \n";
inline const std::string normal_end = "ierr = -1  \n";
inline const std::string done = "\nDone! The solution is in the text file KorvaneRes.txt \n";
inline const std::string closing_pause = "\nEnter any key to continue. \n";
inline const std::string invalid_dimension = "Invalid dimension entered. Program terminated. \n";

} // namespace console_text

#endif
