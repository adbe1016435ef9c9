// Out-of-line members of Vector2, Vector3 and Vector4, and the scalar angle helpers.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "mathlib/diagnostics.h"
#include "mathlib/vector4.h"

namespace mathlib {

// "% f" leaves a blank where a plus sign would go, so positive and negative values line up in
// columns.
void Vector2::print(FILE* f) const { std::fprintf(f, "% f % f\n", x, y); }
void Vector3::print(FILE* f) const { std::fprintf(f, "% f % f % f\n", x, y, z); }
void Vector4::print(FILE* f) const { std::fprintf(f, "{ % f, % f, % f, % f }\n", x, y, z, w); }

std::ostream& operator<<(std::ostream& os, const Vector2& v) { return os << "{ " << v.x << ", " << v.y << " }"; }
std::ostream& operator<<(std::ostream& os, const Vector3& v) {
    return os << "{ " << v.x << ", " << v.y << ", " << v.z << " }";
}
std::ostream& operator<<(std::ostream& os, const Vector4& v) {
    return os << "{ " << v.x << ", " << v.y << ", " << v.z << ", " << v.w << " }";
}

Vector2& Vector2::normalize() {
    const double l = length(*this);
    if (l == 0.0) {
        diagnosticWrite("abs = 0\n");
        return *this;
    }
    x /= l;
    y /= l;
    return *this;
}
Vector2 normalize(const Vector2& v) { return Vector2(v).normalize(); }

Vector4& Vector4::normalize() {
    // Vector4 has no length(), so the length is taken from the squared length here.
    const double l = std::sqrt(lengthSquared(*this));
    if (l == 0.0) {
        diagnosticWrite("abs = 0\n");
        return *this;
    }
    return *this /= l;
}
Vector4 normalize(const Vector4& v) { return Vector4(v).normalize(); }

// With w exactly 0.0 the point lies at infinity, and its direction is returned undivided.
Vector3 dehomogenize(const Vector4& v) {
    if (v.w == 0.0) return {v.x, v.y, v.z};
    return {v.x / v.w, v.y / v.w, v.z / v.w};
}

Vector2 dehomogenize(const Vector3& v) {
    if (v.z == 0.0) return {v.x, v.y};
    return {v.x / v.z, v.y / v.z};
}

Vector3 toDegrees(const Vector3& v) { return {radiansToDegrees(v.x), radiansToDegrees(v.y), radiansToDegrees(v.z)}; }

// Close to k = 1, sin(theta) approaches 0, so the linear blend avoids dividing by it. For a =
// (1,0,0), b = (0,1,0) and t = 0.5: theta = π/2, giving (sin π/4, sin π/4, 0) ≈ (0.707, 0.707, 0).
Vector3 slerp(const Vector3& a, const Vector3& b, double t) {
    const double k = dot(a, b);
    if (1.0 - k < 1e-8) return (1.0 - t) * a + t * b;
    const double theta = acosClamped(k);
    return (a * std::sin((1.0 - t) * theta) + b * std::sin(t * theta)) / std::sin(theta);
}

bool isNaN(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // An all-ones exponent with a zero mantissa is an infinity, so the mantissa test is what keeps
    // infinities out.
    return (bits & 0x7ff0000000000000ULL) == 0x7ff0000000000000ULL && (bits & 0x000fffffffffffffULL) != 0;
}

int splitDouble(unsigned* exponent, unsigned long long* mantissa, double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // For 1.0 the exponent is 1023 and the mantissa 0, and the call returns 0.
    if (exponent) *exponent = unsigned((bits >> 52) & 0x7ff);
    if (mantissa) *mantissa = static_cast<unsigned long long>(bits & 0x000fffffffffffffULL);
    return int(bits >> 63);
}

// Arguments outside (-1, 1) become 1 when greater than -1, else -1; a NaN fails both tests.
static double clampUnit(double x) {
    // A NaN fails both comparisons here and at the next line, so it ends up as -1.
    if (x > -1.0 && x < 1.0) return x;
    return x > -1.0 ? 1.0 : -1.0;
}
double acosClamped(double x) { return std::acos(clampUnit(x)); }
double asinClamped(double x) { return std::asin(clampUnit(x)); }
double sqrtClamped(double x) { return std::sqrt(x < 0.0 ? 0.0 : x); }

double atan2Positive(double y, double x) {
    const double a = std::atan2(y, x);
    // std::atan2 gives values in [-π, π], and only negative results get 2π added: atan2(-1, 0) =
    // -π/2 becomes 3π/2.
    return a < 0.0 ? a + kTwoPi : a;
}

double angleDifference(double a, double b) {
    const double d = a - b;
    // Only one turn is added or taken away, so a = 3, b = -3 gives 6 - 2π ≈ -0.283. A difference
    // beyond 3π stays out of range.
    if (d > kPi) return -kTwoPi + d;
    if (d < -kPi) return d + kTwoPi;
    return d;
}

}  // namespace mathlib
