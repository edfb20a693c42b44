// The picture of the spectrum, rendered by a real SVG renderer (rsvg-convert)
// and its pixels read back: the markers must stand where the eigenvalues are,
// on one scale for both axes, and the error-bound disks must have their size.
#include "results_format.h"
#include "scratch_folder.h"
#include "spectrum_plot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Pixel {
    int r, g, b;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    Pixel at(double x, double y) const
    {
        const int i = static_cast<int>(std::lround(x));
        const int j = static_cast<int>(std::lround(y));
        if (i < 0 || j < 0 || i >= width || j >= height) {
            return {-1, -1, -1};
        }
        const unsigned char* p = &rgb[(static_cast<std::size_t>(j) * width + i) * 3];
        return {p[0], p[1], p[2]};
    }
};

// The SVG as rsvg-convert draws it, one pixel to a unit.
Image render(const std::string& svg)
{
    const ScratchFolder folder;
    write_file(folder.path() / "plot.svg", svg);
    const std::string command = "rsvg-convert -o '" + (folder.path() / "plot.png").string() + "' '" +
                                (folder.path() / "plot.svg").string() + "'";
    Image image;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "rsvg-convert failed (Debian package librsvg2-bin)";
        return image;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    const std::string file = (folder.path() / "plot.png").string();
    if (!png_image_begin_read_from_file(&png, file.c_str())) {
        ADD_FAILURE() << "cannot read " << file;
        return image;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "cannot decode " << file;
    }
    return image;
}

bool marker_blue(Pixel p)
{
    return p.b > 140 && p.r < 110 && p.g < 140;
}

// Inside a disk: the translucent orange over white or over a grid line.
bool tinted(Pixel p)
{
    return p.r > 200 && p.r - p.b > 25 && !marker_blue(p);
}

bool dark_grey(Pixel p)
{
    return p.r < 190 && std::abs(p.r - p.b) < 30 && std::abs(p.r - p.g) < 30;
}

bool red(Pixel p)
{
    return p.r > 150 && p.g < 110 && p.b < 130;
}

struct Point {
    double x, y;
};

// The centres of the connected patches of marker blue, top to bottom.
std::vector<Point> markers(const Image& image)
{
    std::vector<char> seen(static_cast<std::size_t>(image.width) * image.height, 0);
    std::vector<Point> centres;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (seen[static_cast<std::size_t>(y) * image.width + x] || !marker_blue(image.at(x, y))) {
                continue;
            }
            double sx = 0, sy = 0, count = 0;
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen[static_cast<std::size_t>(y) * image.width + x] = 1;
            while (!todo.empty()) {
                const auto [i, j] = todo.back();
                todo.pop_back();
                sx += i;
                sy += j;
                ++count;
                for (const auto& [di, dj] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    const int u = i + di, v = j + dj;
                    if (u >= 0 && v >= 0 && u < image.width && v < image.height &&
                        !seen[static_cast<std::size_t>(v) * image.width + u] && marker_blue(image.at(u, v))) {
                        seen[static_cast<std::size_t>(v) * image.width + u] = 1;
                        todo.push_back({u, v});
                    }
                }
            }
            centres.push_back({sx / count, sy / count});
        }
    }
    return centres;
}

// The eigenvalue markers: every blue patch but the legend's, the lowest.
std::vector<Point> eigenvalue_markers(const Image& image, std::size_t n)
{
    std::vector<Point> all = markers(image);
    EXPECT_EQ(all.size(), n + 1) << "one marker for each eigenvalue and one in the legend";
    std::size_t lowest = 0;
    for (std::size_t k = 1; k < all.size(); ++k) {
        if (all[k].y > all[lowest].y) {
            lowest = k;
        }
    }
    if (!all.empty()) {
        all.erase(all.begin() + static_cast<long>(lowest));
    }
    return all;
}

// The nearest marker to where the expected point is, by index.
const Point& nearest(const std::vector<Point>& points, Point p)
{
    std::size_t best = 0;
    for (std::size_t k = 1; k < points.size(); ++k) {
        if (std::hypot(points[k].x - p.x, points[k].y - p.y) < std::hypot(points[best].x - p.x, points[best].y - p.y)) {
            best = k;
        }
    }
    return points[best];
}

// 1, -1, 2i, -i: a cross about the origin, 2i twice as far above the real
// axis as 1 is right of the imaginary one, -i below as far as 1 is right;
// and a NaN (an eigenvalue not found) gets no marker.
TEST(SpectrumPlot, MarkersStandWhereTheEigenvaluesAreOnOneScale)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double wr[] = {1, -1, 0, 0, nan};
    const double wi[] = {0, 0, 2, -1, nan};
    const Results r{5, 5, wr, wi, nullptr};
    const std::string svg = spectrum_svg(r, "cross.txt");
    EXPECT_NE(svg.find("cross.txt: n = 5, ierr = 5: the QR iteration did not converge, 1 eigenvalues not found"),
              std::string::npos);
    const Image image = render(svg);
    const std::vector<Point> m = eigenvalue_markers(image, 4);
    ASSERT_EQ(m.size(), 4u);
    // Top to bottom: 2i, then 1 and -1 on one row, then -i.
    const Point top = m[0], bottom = m[3];
    const Point one = m[1].x > m[2].x ? m[1] : m[2];
    const Point minus_one = m[1].x > m[2].x ? m[2] : m[1];
    EXPECT_NEAR(one.y, minus_one.y, 0.5) << "1 and -1 on the real axis";
    EXPECT_NEAR(top.x, bottom.x, 0.5) << "2i and -i on the imaginary axis";
    EXPECT_NEAR(top.x, (one.x + minus_one.x) / 2, 0.5) << "the imaginary axis through the middle of -1 and 1";
    const double unit = (one.x - minus_one.x) / 2;
    EXPECT_GT(unit, 50) << "the markers spread over the plot";
    EXPECT_NEAR(one.y - top.y, 2 * unit, 1.0) << "2i above the real axis, on the scale of the real one";
    EXPECT_NEAR(bottom.y - one.y, unit, 1.0) << "-i below it";
}

// Around 1 a disk of radius 0.2 to scale; 2, with a bound far below a pixel,
// gets the ring that says so; 3, with an infinite bound, its own mark.
TEST(SpectrumPlot, ErrorBoundDisksHaveTheirSize)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double wr[] = {1, 2, 3};
    const double wi[] = {0, 0, 0};
    const double condition[] = {1e7, 1, inf};
    const double bound[] = {0.2, 1e-20, inf};
    Results r{3, -1, wr, wi, nullptr};
    r.condition = condition;
    r.error_bound = bound;
    const std::string svg = spectrum_svg(r, "disks.txt");
    EXPECT_NE(svg.find("disks.txt: n = 3, all eigenvalues found"), std::string::npos);
    const Image image = render(svg);
    const std::vector<Point> m = eigenvalue_markers(image, 3);
    ASSERT_EQ(m.size(), 3u);
    const Point a = nearest(m, {0, m[0].y});
    const Point c = nearest(m, {1e9, m[0].y});
    const Point b = nearest(m, {(a.x + c.x) / 2, m[0].y});
    const double unit = (c.x - a.x) / 2;
    ASSERT_GT(unit, 50);
    for (const double inside : {0.05, 0.1, 0.15, 0.18}) {
        EXPECT_TRUE(tinted(image.at(a.x, a.y - inside * unit))) << inside << " above 1 is inside its disk";
        EXPECT_TRUE(tinted(image.at(a.x - inside * unit, a.y + 3))) << inside << " left of 1 is inside its disk";
    }
    for (const double outside : {0.22, 0.3, 0.5}) {
        EXPECT_FALSE(tinted(image.at(a.x, a.y - outside * unit))) << outside << " above 1 is outside its disk";
    }
    EXPECT_TRUE(dark_grey(image.at(b.x, b.y - 7))) << "the ring around 2";
    EXPECT_FALSE(tinted(image.at(b.x, b.y - 3))) << "no disk drawn around 2";
    EXPECT_TRUE(red(image.at(c.x, c.y - 5))) << "the mark of an infinite bound around 3";
}

} // namespace
