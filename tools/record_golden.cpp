// korvane_record_golden FOLDER: records the golden corpus (tests/golden_corpus.h)
// into FOLDER, normally tests/golden: the bits of each case recorded in full
// as NAME.txt, the fingerprints of the others in fingerprints.txt
// (tests/golden_files.h). Only for a change that is meant to change the
// arithmetic; test_golden then holds every later build to the new files.
#include <cstdio>
#include <fstream>
#include <string>

#include "golden_files.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_record_golden FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string fingerprints;
    for (const GoldenCase& c : golden_corpus()) {
        const std::string bits = bits_of(c);
        if (c.full) {
            std::ofstream out(folder + "/" + c.name + ".txt", std::ios::binary);
            if (!(out << bits && out.flush())) {
                std::fprintf(stderr, "cannot write %s/%s.txt\n", folder.c_str(), c.name.c_str());
                return 1;
            }
        } else {
            fingerprints += c.name + " " + fingerprint_of(bits) + "\n";
        }
    }
    std::ofstream out(folder + "/fingerprints.txt", std::ios::binary);
    if (!(out << fingerprints && out.flush())) {
        std::fprintf(stderr, "cannot write %s/fingerprints.txt\n", folder.c_str());
        return 1;
    }
    return 0;
}
