// write_results_text and write_results_json: the numbers of a solve, in the
// digit count the writer has been set to.
#include "results_format.h"

#include <cmath>

#include "korvane_fingerprint.hpp"

namespace {

// Real and imaginary part of component i of vector j of V (B or Y).
struct Component {
    double re;
    double im;
};

Component component(const Results& r, korvane::Matrix V, int i, int j)
{
    if (r.wi[j] > 0.0) {
        return {V[i][j], V[i][j + 1]};
    }
    if (r.wi[j] < 0.0) {
        // The second of a pair: the conjugate of the vector before it.
        return {V[i][j - 1], -V[i][j]};
    }
    return {V[i][j], 0.0};
}

// JSON has no infinities and no not-a-number.
void json_number(NumberWriter& out, double value)
{
    if (std::isfinite(value)) {
        out.number(value);
    } else {
        out.text("null");
    }
}

void json_pair(NumberWriter& out, double re, double im)
{
    out.text("[");
    json_number(out, re);
    out.text(", ");
    json_number(out, im);
    out.text("]");
}

// "name": [ item(0), ..., item(count - 1) ], one item a line, after the
// members before it.
template <std::size_t N, typename Item>
void json_array(NumberWriter& out, const char (&name)[N], int count, Item item)
{
    out.text(",\n  ");
    out.text(name);
    out.text(": [");
    for (int j = 0; j < count; ++j) {
        if (j > 0) {
            out.text(",");
        }
        out.text("\n    ");
        item(j);
    }
    out.text("\n  ]");
}

// The vectors of V (B or Y), each as its n complex components.
template <std::size_t N>
void json_vectors(NumberWriter& out, const char (&name)[N], const Results& r, korvane::Matrix V)
{
    json_array(out, name, r.n, [&](int j) {
        out.text("[");
        for (int i = 0; i < r.n; ++i) {
            const Component c = component(r, V, i, j);
            if (i > 0) {
                out.text(", ");
            }
            json_pair(out, c.re, c.im);
        }
        out.text("]");
    });
}

} // namespace

std::string results_fingerprint(const Results& r)
{
    korvane::FingerprintedResults f;
    f.n = r.n;
    f.ierr = r.ierr;
    f.wr = r.wr;
    f.wi = r.wi;
    f.vectors = r.B;
    f.condition = r.condition;
    f.error_bound = r.error_bound;
    f.left_vectors = r.Y;
    return korvane::fingerprint(f);
}

void write_results_text(NumberWriter& out, const Results& r)
{
    const bool conditioned = r.condition != nullptr;
    if (conditioned) {
        out.text("The eigenvalues, condition numbers and error bounds are:\n\n");
    } else {
        out.text("The eigenvalues are:\n\n");
    }
    for (int i = 0; i < r.n; ++i) {
        out.number(r.wr[i]);
        out.text(" + ");
        out.number(r.wi[i]);
        out.text("i ");
        if (conditioned) {
            out.text("  ");
            out.number(r.condition[i]);
            out.text("   ");
            out.number(r.error_bound[i]);
        }
        out.text("\n");
    }
    out.text("\n");

    if (r.B != nullptr) {
        out.text("The eigenvector Matrix is:\n\n");
        for (int i = 0; i < r.n; ++i) {
            for (int j = 0; j < r.n; ++j) {
                out.number(r.B[i][j]);
                out.text("   ");
            }
            out.text("\n");
        }
        out.text("\n");
    }
}

void write_results_json(NumberWriter& out, const Results& r)
{
    out.text("{\n  \"n\": ");
    out.integer(r.n);
    out.text(",\n  \"ierr\": ");
    out.integer(r.ierr);
    out.text(",\n  \"fingerprint\": \"");
    out.text(results_fingerprint(r));
    out.text("\"");
    json_array(out, "\"eigenvalues\"", r.n, [&](int j) { json_pair(out, r.wr[j], r.wi[j]); });
    if (r.condition != nullptr) {
        json_array(out, "\"condition\"", r.n, [&](int j) { json_number(out, r.condition[j]); });
        json_array(out, "\"error_bound\"", r.n, [&](int j) { json_number(out, r.error_bound[j]); });
    }
    if (r.B != nullptr) {
        json_vectors(out, "\"eigenvectors\"", r, r.B);
    }
    if (r.Y != nullptr) {
        json_vectors(out, "\"left_vectors\"", r, r.Y);
    }
    out.text("\n}\n");
}
