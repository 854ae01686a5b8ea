// The check's report: one line a fact, on standard output.
#ifndef VERNUDGE_REPORT_H
#define VERNUDGE_REPORT_H

#include "assess.h"

#include <string>

// TEXT as one line may show it: control characters (C0 and C1), bytes that
// are no printable UTF-8 and backslashes escaped as C writes them, so that
// one fact stays one line and no name can steer the terminal.
std::string shown(const std::string &text);

// The lines for the library at PATH. SIGNATURE: NSS's signature file
// beside it, where there is one.
void print_assessment(const std::string &path, const Assessment &assessment, const std::string &signature);

// The lines for the tree at TOP: each folder's build and what to carry.
// READ_WHOLE: every file and folder below TOP could be read.
void print_advice(const std::string &top, const TreeAdvice &tree, bool read_whole);

#endif
