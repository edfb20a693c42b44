// The spectrum as a picture: the eigenvalues in the complex plane, as SVG.
#ifndef KORVANE_SPECTRUM_PLOT_H
#define KORVANE_SPECTRUM_PLOT_H

#include "results_format.h"

#include <string>

// A whole SVG document: a square plot of the complex plane on one scale for
// both axes, framed, with ticks, tick labels and grid lines, the real and
// imaginary axes where they fall inside, one marker per eigenvalue that is a
// finite number, and a title naming `source`, n and how the iteration ended.
// With condition numbers (r.error_bound not null) each eigenvalue also gets
// its error-bound disk to scale; a disk less than 1.5 pixels across is
// marked by a ring around the marker instead, and an infinite bound by a
// marker of its own; a legend says which is which. The view spans the
// eigenvalues with a margin; a larger disk is cut off at the frame.
std::string spectrum_svg(const Results& r, const std::string& source);

#endif
