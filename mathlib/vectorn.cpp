// VectorN arithmetic, printing and the module-wide print switches.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "mathlib/diagnostics.h"
#include "mathlib/vectorn.h"

namespace mathlib {

namespace {
// File-local switch read by VectorN::print, VectorN's stream operator and isPrintVertical; any
// change through the setters affects every later print in the program.
unsigned char gPrintVertical = 1;
unsigned char gPrintHexBits = 0;
}  // namespace

bool isPrintVertical() { return gPrintVertical != 0; }
void setPrintHorizontal() { gPrintVertical = 0; }
void setPrintVertical() { gPrintVertical = 1; }
bool isPrintHexBits() { return gPrintHexBits != 0; }
void enablePrintHexBits() { gPrintHexBits = 1; }
void disablePrintHexBits() { gPrintHexBits = 0; }

// memcpy reads the bit pattern without breaking aliasing rules, and the two halves go out
// separately because %08x takes an unsigned int; for 1.0 this gives "(3ff0000000000000)". The
// 24-byte buffer holds the 19 characters with room to spare.
std::string hexBits(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    char text[24];
    std::snprintf(text, sizeof text, "(%08x%08x)", unsigned(bits >> 32), unsigned(bits & 0xffffffffu));
    return text;
}

// Converts each float to double one by one; the types differ, so the double overload's memcpy
// cannot be used here.
VectorN& VectorN::assign(int n, const float* values) {
    resize(n);
    for (int i = 0; i < n; ++i) v_[size_t(i)] = values[i];
    return *this;
}

VectorN& VectorN::assign(int n, const double* values) {
    resize(n);
    // The n > 0 test keeps a negative n from turning into a huge size_t count.
    if (n > 0) std::memcpy(v_.data(), values, sizeof(double) * size_t(n));
    return *this;
}

VectorN& VectorN::setZero() {
    for (double& x : v_) x = 0.0;
    return *this;
}

void VectorN::print(FILE* f) const {
    if (isPrintVertical()) {
        for (double x : v_) std::fprintf(f, "% f\n", x);
    } else {
        for (double x : v_) std::fprintf(f, "% f ", x);
        std::fputc('\n', f);
    }
}
void VectorN::print() const { print(stdout); }

// Uses the stream's own number format, not "% f". In vertical mode std::endl also flushes after
// every value.
std::ostream& operator<<(std::ostream& os, const VectorN& v) {
    const bool vertical = isPrintVertical(), hex = isPrintHexBits();
    for (double x : v) {
        os << x;
        if (hex) os << hexBits(x);
        if (vertical)
            os << std::endl;
        else
            os << ' ';
    }
    return os;
}

VectorN& VectorN::operator*=(double s) {
    for (double& x : v_) x *= s;
    return *this;
}

// Only an exact 0.0 is refused; a tiny divisor can still produce infinities.
VectorN& VectorN::operator/=(double s) {
    if (s == 0.0) {
        diagnosticWrite("divided by 0\n");
        return *this;
    }
    for (double& x : v_) x /= s;
    return *this;
}

VectorN VectorN::operator*(double s) const { return VectorN(*this) *= s; }
VectorN VectorN::operator/(double s) const { return VectorN(*this) /= s; }
// Multiplying by -1.0 turns 0.0 elements into -0.0.
VectorN VectorN::operator-() const { return VectorN(*this) *= -1.0; }

// The shared size rule of sums and differences; returns false when nothing is to be done.
static bool prepareElementwise(VectorN& target, const VectorN& other) {
    if (other.empty()) return false;
    // An empty target takes the other's length filled with zeros, so {} += {1, 2} gives {1, 2},
    // and {} -= {1, 2} gives {-1, -2}.
    if (target.empty()) target.resize(other.size());
    if (target.size() != other.size()) {
        diagnosticPrintf("size mismatch error %d %d\n", target.size(), other.size());
        return false;
    }
    return true;
}

VectorN& VectorN::operator+=(const VectorN& o) {
    if (!prepareElementwise(*this, o)) return *this;
    for (size_t i = 0; i < v_.size(); ++i) v_[i] += o.v_[i];
    return *this;
}

VectorN& VectorN::operator-=(const VectorN& o) {
    if (!prepareElementwise(*this, o)) return *this;
    for (size_t i = 0; i < v_.size(); ++i) v_[i] -= o.v_[i];
    return *this;
}

VectorN VectorN::operator+(const VectorN& o) const { return VectorN(*this) += o; }
VectorN VectorN::operator-(const VectorN& o) const { return VectorN(*this) -= o; }

double dot(int n, const double* a, const double* b) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

double VectorN::dot(const VectorN& o) const {
    // The 0.0 returned on mismatch cannot be told apart from a true zero product except through
    // the diagnostic line.
    if (size() != o.size()) {
        diagnosticPrintf("size mismatch error %d %d\n", size(), o.size());
        return 0.0;
    }
    return mathlib::dot(size(), data(), o.data());
}

double VectorN::norm() const { return std::sqrt(mathlib::dot(size(), data(), data())); }

VectorN& VectorN::normalize() {
    const double n = norm();
    if (n == 0.0) {
        diagnosticWrite("euclidean norm = 0\n");
        return *this;
    }
    for (double& x : v_) x /= n;
    return *this;
}

VectorN normalize(const VectorN& v) { return VectorN(v).normalize(); }

VectorN VectorN::operator*(const MatrixNM& m) const {
    VectorN r(m.columns());
    // r starts with one 0.0 per column. A mismatched column is skipped, so its slot stays 0.0
    // while the other columns are still computed.
    for (int c = 0; c < m.columns(); ++c) {
        const VectorN& col = m.column(c);
        if (col.size() != size()) {
            diagnosticPrintf("size mismatch error %d %d\n", size(), col.size());
            continue;
        }
        r[c] = mathlib::dot(size(), data(), col.data());
    }
    return r;
}

}  // namespace mathlib
