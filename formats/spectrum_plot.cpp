// spectrum_svg: the picture written by hand as SVG text. A plot this plain
// (lines, circles, a few labels) needs no drawing library, and SVG keeps the
// program free of one: any browser, viewer or document shows it, scales it
// without loss, and a test renders it with a renderer of its own choosing.
#include "spectrum_plot.h"
#include "number_text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The canvas, in pixels: the plot square and the room around it for the
// title above, the labels left and below, and the legend at the bottom.
constexpr double plot_size = 600;
constexpr double left = 90;
constexpr double top = 60;
constexpr double right_margin = 30;
constexpr double legend_height = 90;
constexpr double width = left + plot_size + right_margin;
constexpr double height = top + plot_size + 50 + legend_height;

// Below this many pixels across a disk cannot be told from its marker.
constexpr double smallest_disk = 1.5;
constexpr double marker_radius = 3.5;
constexpr double small_disk_ring = 7;

const char* const marker_colour = "#1f4fbf";
const char* const disk_colour = "#d95f02";
const char* const infinite_colour = "#c0143c";

std::string number(double value, int digits = 7)
{
    char text[max_number_text];
    return std::string(text, format_number(text, value, digits));
}

std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The square of the complex plane in view, and where a point of it lands.
struct View {
    double x0, y0, span; // lower left corner and side

    double px(double x) const { return left + (x - x0) / span * plot_size; }
    double py(double y) const { return top + (y0 + span - y) / span * plot_size; }
    double pixels(double length) const { return length / span * plot_size; }
};

// The eigenvalues that are numbers, with a tenth of the widest extent to
// spare on each side. One point alone, or none, gets a view around it of
// its own size (or of 2 around zero).
View view_of(const Results& r)
{
    double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
    for (int j = 0; j < r.n; ++j) {
        if (std::isfinite(r.wr[j]) && std::isfinite(r.wi[j])) {
            xmin = std::min(xmin, r.wr[j]);
            xmax = std::max(xmax, r.wr[j]);
            ymin = std::min(ymin, r.wi[j]);
            ymax = std::max(ymax, r.wi[j]);
        }
    }
    if (xmin > xmax) {
        xmin = xmax = ymin = ymax = 0;
    }
    const double cx = xmin / 2 + xmax / 2;
    const double cy = ymin / 2 + ymax / 2;
    double span = std::max(xmax - xmin, ymax - ymin) * 1.2;
    const double size = std::max(std::fabs(cx), std::fabs(cy));
    // No narrower than the doubles around the centre can show.
    span = std::max(span, size * 1e-12);
    if (!(span > 0) || !std::isfinite(span)) {
        span = size > 0 && std::isfinite(size) ? size : 2;
    }
    return {cx - span / 2, cy - span / 2, span};
}

// Tick values on one axis from lo to hi: a step of 1, 2 or 5 times a power
// of ten giving four to ten ticks, each value an exact multiple of the step.
struct Ticks {
    double step;
    long long first, last; // tick k is at k * step
    int digits;            // enough to tell neighbouring ticks apart
};

Ticks ticks_for(double lo, double hi)
{
    const double raw = (hi - lo) / 6;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double scaled = raw / power;
    const double step = (scaled < 1.5 ? 1 : scaled < 3 ? 2 : scaled < 7 ? 5 : 10) * power;
    Ticks t{step, static_cast<long long>(std::ceil(lo / step)), static_cast<long long>(std::floor(hi / step)), 1};
    const double largest = std::max(std::fabs(lo), std::fabs(hi));
    t.digits = std::clamp(static_cast<int>(std::ceil(std::log10(largest / step))) + 2, 1, max_digits);
    return t;
}

void line(std::string& svg, double x1, double y1, double x2, double y2, const char* style)
{
    svg += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" +
           number(y2) + "\" " + style + "/>\n";
}

void text(std::string& svg, double x, double y, const char* anchor, const std::string& content,
          const std::string& extra = "")
{
    svg += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
           escaped(content) + "</text>\n";
}

void circle(std::string& svg, double x, double y, double radius, const std::string& style)
{
    svg += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"" + number(radius) + "\" " + style +
           "/>\n";
}

// The frame, the grid with its tick labels, and the two axes where they
// pass through the view.
void axes(std::string& svg, const View& v)
{
    const char* const grid = "stroke=\"#e0e0e0\" stroke-width=\"1\"";
    const char* const tick = "stroke=\"#000000\" stroke-width=\"1\"";
    const Ticks tx = ticks_for(v.x0, v.x0 + v.span);
    for (long long k = tx.first; k <= tx.last; ++k) {
        const double x = v.px(static_cast<double>(k) * tx.step);
        line(svg, x, top, x, top + plot_size, grid);
        line(svg, x, top + plot_size, x, top + plot_size + 5, tick);
        text(svg, x, top + plot_size + 20, "middle", number(static_cast<double>(k) * tx.step, tx.digits));
    }
    const Ticks ty = ticks_for(v.y0, v.y0 + v.span);
    for (long long k = ty.first; k <= ty.last; ++k) {
        const double y = v.py(static_cast<double>(k) * ty.step);
        line(svg, left, y, left + plot_size, y, grid);
        line(svg, left - 5, y, left, y, tick);
        text(svg, left - 8, y + 4, "end", number(static_cast<double>(k) * ty.step, ty.digits));
    }
    const char* const axis = "stroke=\"#808080\" stroke-width=\"1\"";
    if (v.y0 < 0 && v.y0 + v.span > 0) {
        line(svg, left, v.py(0), left + plot_size, v.py(0), axis);
    }
    if (v.x0 < 0 && v.x0 + v.span > 0) {
        line(svg, v.px(0), top, v.px(0), top + plot_size, axis);
    }
    svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(plot_size) +
           "\" height=\"" + number(plot_size) + "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
    text(svg, left + plot_size / 2, top + plot_size + 42, "middle", "Re");
    text(svg, left - 62, top + plot_size / 2, "middle", "Im",
         " transform=\"rotate(-90 " + number(left - 62) + " " + number(top + plot_size / 2) + ")\"");
}

std::string title_of(const Results& r, const std::string& source)
{
    std::string title = source + ": n = " + std::to_string(r.n);
    if (r.ierr == -1) {
        return title + ", all eigenvalues found";
    }
    const int missing = static_cast<int>(std::count_if(r.wr, r.wr + r.n, [](double x) { return std::isnan(x); }));
    return title + ", ierr = " + std::to_string(r.ierr) + ": the QR iteration did not converge, " +
           std::to_string(missing) + " eigenvalues not found";
}

// What each mark means, one line each, below the plot.
void legend(std::string& svg, const Results& r, int small_disks, int infinite_bounds)
{
    double y = top + plot_size + 68;
    const double x = left + 20;
    const auto entry = [&](const std::string& mark, const std::string& meaning) {
        svg += mark;
        text(svg, x + 16, y + 4, "start", meaning);
        y += 20;
    };
    std::string mark;
    circle(mark, x, y, marker_radius, std::string("fill=\"") + marker_colour + "\"");
    entry(mark, "eigenvalue");
    if (r.error_bound == nullptr) {
        return;
    }
    mark.clear();
    circle(mark, x, y, 6, std::string("fill=\"") + disk_colour + "\" fill-opacity=\"0.25\" stroke=\"" + disk_colour +
                               "\"");
    entry(mark, "error-bound disk, to scale");
    if (small_disks > 0) {
        mark.clear();
        circle(mark, x, y, small_disk_ring, "fill=\"none\" stroke=\"#707070\" stroke-width=\"1.5\"");
        entry(mark, "ring: the disk is too small to see (under " + number(smallest_disk, 2) + " pixels across)");
    }
    if (infinite_bounds > 0) {
        mark.clear();
        circle(mark, x, y, marker_radius + 1.5, std::string("fill=\"none\" stroke=\"") + infinite_colour +
                                                    "\" stroke-width=\"2\"");
        entry(mark, "infinite condition number: no bound");
    }
}

} // namespace

std::string spectrum_svg(const Results& r, const std::string& source)
{
    const View v = view_of(r);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " +
                      number(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    text(svg, width / 2, 30, "middle", title_of(r, source), " font-size=\"15\"");
    axes(svg, v);

    svg += "<defs><clipPath id=\"plot\"><rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" +
           number(plot_size) + "\" height=\"" + number(plot_size) + "\"/></clipPath></defs>\n";
    svg += "<g clip-path=\"url(#plot)\">\n";
    int small_disks = 0;
    int infinite_bounds = 0;
    // Disks first, so that every marker stays on top of them.
    for (int pass = 0; pass < 2; ++pass) {
        for (int j = 0; j < r.n; ++j) {
            if (!std::isfinite(r.wr[j]) || !std::isfinite(r.wi[j])) {
                continue;
            }
            const double x = v.px(r.wr[j]);
            const double y = v.py(r.wi[j]);
            if (pass == 1) {
                circle(svg, x, y, marker_radius, std::string("fill=\"") + marker_colour + "\"");
                continue;
            }
            if (r.error_bound == nullptr) {
                continue;
            }
            const double radius = v.pixels(r.error_bound[j]);
            if (!std::isfinite(r.error_bound[j])) {
                ++infinite_bounds;
                circle(svg, x, y, marker_radius + 1.5, std::string("fill=\"none\" stroke=\"") + infinite_colour +
                                                           "\" stroke-width=\"2\"");
            } else if (2 * radius < smallest_disk) {
                ++small_disks;
                circle(svg, x, y, small_disk_ring, "fill=\"none\" stroke=\"#707070\" stroke-width=\"1.5\"");
            } else {
                // Beyond the view a disk only has to cover it.
                circle(svg, x, y, std::min(radius, 4 * plot_size),
                       std::string("fill=\"") + disk_colour + "\" fill-opacity=\"0.25\" stroke=\"" + disk_colour +
                           "\"");
            }
        }
    }
    svg += "</g>\n";
    legend(svg, r, small_disks, infinite_bounds);
    svg += "</svg>\n";
    return svg;
}
