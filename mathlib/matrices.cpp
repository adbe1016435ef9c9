// Out-of-line members of Matrix2, Matrix3 and Matrix4: printing, inversion, rotations.
#include <cmath>
#include <ostream>

#include "mathlib/diagnostics.h"
#include "mathlib/matrix4.h"
#include "mathlib/quaternion.h"

namespace mathlib {

// Shared by the three operator<< overloads: element (r, c) is read at n·r + c, and std::endl
// flushes the stream after every row.
static void writeRows(std::ostream& os, const double* m, int n) {
    for (int r = 0; r < n; ++r) {
        os << r << ": { ";
        for (int c = 0; c < n; ++c) os << (c ? ", " : "") << m[n * r + c];
        os << " }," << std::endl;
    }
}

// ---- Matrix2

void Matrix2::print(FILE* f) const {
    for (int r = 0; r < 2; ++r) std::fprintf(f, "%d: % f % f\n", r, m[2 * r], m[2 * r + 1]);
}
std::ostream& operator<<(std::ostream& os, const Matrix2& m) { writeRows(os, m.m, 2); return os; }

Matrix2& Matrix2::invert() {
    const double det = determinant();
    // Only an exact 0.0 is refused; a nearly singular matrix is still inverted.
    if (det == 0.0) {
        diagnosticWrite("determinant = 0\n");
        return *this;
    }
    const double f = 1.0 / det;
    // Closed form (d, -b; -c, a)/det. For (1, 2; 3, 4), det = -2 gives (-2, 1; 1.5, -0.5).
    return set(m[3] * f, -(m[1] * f), -(m[2] * f), m[0] * f);
}

// ---- Matrix3

void Matrix3::print(FILE* f) const {
    for (int r = 0; r < 3; ++r) std::fprintf(f, "%d: % f % f % f\n", r, m[3 * r], m[3 * r + 1], m[3 * r + 2]);
}
std::ostream& operator<<(std::ostream& os, const Matrix3& m) { writeRows(os, m.m, 3); return os; }

Matrix3& Matrix3::transpose() {
    // Swaps the three mirrored pairs, index 3r + c with 3c + r.
    std::swap(m[1], m[3]);
    std::swap(m[2], m[6]);
    std::swap(m[5], m[7]);
    return *this;
}

Matrix3& Matrix3::cofactor() {
    // All nine values are read before set overwrites m; each entry becomes its signed 2x2 minor.
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    return set(e * i - f * h, -(d * i - f * g), d * h - e * g,
               -(b * i - c * h), a * i - c * g, -(a * h - b * g),
               b * f - c * e, -(a * f - c * d), a * e - b * d);
}
Matrix3& Matrix3::adjugate() { return cofactor().transpose(); }

Matrix3& Matrix3::invert() {
    // The determinant must be taken before adjugate replaces m.
    const double det = determinant();
    if (det == 0.0) {
        diagnosticWrite("determinant = 0\n");
        return *this;
    }
    const double f = 1.0 / det;
    adjugate();
    return *this *= f;
}

double Matrix3::sumAbs() const {
    double s = 0.0;
    for (double v : m) s += std::fabs(v);
    return s;
}

Matrix3& Matrix3::setRotationX(double t) {
    const double c = std::cos(t), s = std::sin(t);
    // In row form, row (0, 1, 0) maps to (0, c, s), so y turns toward z for positive t.
    return set(1, 0, 0, 0, c, s, 0, -s, c);
}
Matrix3& Matrix3::setRotationY(double t) {
    const double c = std::cos(t), s = std::sin(t);
    // Row (0, 0, 1) maps to (s, 0, c), so z turns toward x.
    return set(c, 0, -s, 0, 1, 0, s, 0, c);
}
Matrix3& Matrix3::setRotationZ(double t) {
    const double c = std::cos(t), s = std::sin(t);
    // Row (1, 0, 0) maps to (c, s, 0), so x turns toward y.
    return set(c, s, 0, -s, c, 0, 0, 0, 1);
}

Matrix3& Matrix3::setRotation(const Vector3& axis, double s, double c) {
    const double l = length(axis);
    if (l == 0.0) return set(1, 0, 0, 0, 1, 0, 0, 0, 1);
    // Only the axis is normalised, and sine and cosine enter as given. Axis (0, 0, 2) with sine 1
    // and cosine 0 gives rows (0, 1, 0), (-1, 0, 0), (0, 0, 1), the same as setRotationZ(π/2).
    const double x = axis.x / l, y = axis.y / l, z = axis.z / l, t = 1.0 - c;
    return set(x * x * t + c, x * y * t + z * s, x * z * t - y * s,
               x * y * t - z * s, y * y * t + c, y * z * t + x * s,
               x * z * t + y * s, y * z * t - x * s, z * z * t + c);
}
Matrix3& Matrix3::setRotation(const Vector3& axis, double angle) {
    return setRotation(axis, std::sin(angle), std::cos(angle));
}

Matrix3::Matrix3(const Quaternion& q) {
    // Scale 2/|q|²: exactly 2 for the unit quaternions every caller passes, and the rotation of
    // the normalised quaternion otherwise. The zero quaternion stands for no rotation.
    const double n2 = normSquared(q);
    if (n2 == 0.0) {
        set(1, 0, 0, 0, 1, 0, 0, 0, 1);
        return;
    }
    // Example: i = j = 0 and k = r = 1 give |q|² = 2 and s = 1, so the rows are (0, 1, 0), (-1, 0,
    // 0), (0, 0, 1), the quarter turn about z.
    const double s = 2.0 / n2;
    const double x = q.i, y = q.j, z = q.k, w = q.r;
    set(1 - s * (y * y + z * z), s * (x * y + z * w), s * (x * z - y * w),
        s * (x * y - z * w), 1 - s * (x * x + z * z), s * (y * z + x * w),
        s * (x * z + y * w), s * (y * z - x * w), 1 - s * (x * x + y * y));
}

// The skew part gives 2·sin θ times the axis, and (trace - 1)/2 gives cos θ, so the sine found is
// never negative. If the skew part vanishes, a positive cosine means no rotation and the axis
// defaults to x. Otherwise the matrix is treated as a half turn.
void axisSinCos(Vector3& axis, double* sine, double* cosine, const Matrix3& m) {
    axis.set(m(1, 2) - m(2, 1), m(2, 0) - m(0, 2), m(0, 1) - m(1, 0));
    double c = (m(0, 0) + m(1, 1) + m(2, 2) - 1.0) * 0.5;
    const double len = length(axis);
    double s = len * 0.5;
    if (s != 0.0) {
        axis /= len;
    } else if (c > 0.0) {
        axis.set(1, 0, 0);
    } else {
        // Half turn: the axis from the diagonal. Clamped, since a diagonal rounded just below
        // -1 would otherwise give a NaN component.
        double x = sqrtClamped((m(0, 0) + 1.0) * 0.5);
        double y = sqrtClamped((m(1, 1) + 1.0) * 0.5);
        double z = sqrtClamped((m(2, 2) + 1.0) * 0.5);
        // For a half turn each diagonal entry is 2n² - 1, which gives each component's magnitude.
        // The largest component stays positive, the first one winning ties. The others take the
        // signs of the products 2·n_i·n_j in the off-diagonal entries. Diagonal (-1, -1, 1) gives
        // the axis (0, 0, 1).
        int largest = 0;
        double best = x;
        if (y > best) { largest = 1; best = y; }
        if (z > best) largest = 2;
        if (largest == 0) {
            if (m(0, 1) < 0.0) y = -y;
            if (m(2, 0) < 0.0) z = -z;
        } else if (largest == 1) {
            if (m(0, 1) < 0.0) x = -x;
            if (m(1, 2) < 0.0) z = -z;
        } else {
            if (m(2, 0) < 0.0) x = -x;
            if (m(1, 2) < 0.0) y = -y;
        }
        axis.set(x, y, z);
    }
    // Normalises (s, c) so that sine² + cosine² = 1 even when the matrix is not exactly
    // orthogonal.
    const double f = 1.0 / std::sqrt(s * s + c * c);
    s *= f;
    c *= f;
    if (sine) *sine = s;
    if (cosine) *cosine = c;
}

void axisAngle(Vector3& axis, double* angle, const Matrix3& m) {
    double s = 0.0, c = 0.0;
    axisSinCos(axis, &s, &c, m);
    if (angle) *angle = std::atan2(s, c);
}

// ---- Matrix4

Matrix4::Matrix4(const Quaternion& q, double d) { set(Matrix3(q), d); }

void Matrix4::print(FILE* f) const {
    for (int r = 0; r < 4; ++r)
        std::fprintf(f, "%d: { % f, % f, % f, % f },\n", r, m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]);
}
std::ostream& operator<<(std::ostream& os, const Matrix4& m) { writeRows(os, m.m, 4); return os; }

double Matrix4::sumAbs() const {
    double s = 0.0;
    for (double v : m) s += std::fabs(v);
    return s;
}

Matrix4& Matrix4::transpose() {
    // Only pairs above the diagonal are visited, so each pair is swapped exactly once.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) std::swap(m[4 * r + c], m[4 * c + r]);
    return *this;
}

double Matrix4::determinant() const {
    // s(i, j) is the 2x2 minor of rows 0 and 1 in columns i and j, and c(k, l) the minor of rows 2
    // and 3. Each term pairs complementary column sets, signed by their permutation.
    auto s = [this](int i, int j) { return m[i] * m[4 + j] - m[j] * m[4 + i]; };
    auto c = [this](int k, int l) { return m[8 + k] * m[12 + l] - m[8 + l] * m[12 + k]; };
    return s(0, 1) * c(2, 3) - s(0, 2) * c(1, 3) + s(0, 3) * c(1, 2) + s(1, 2) * c(0, 3) - s(1, 3) * c(0, 2)
         + s(2, 3) * c(0, 1);
}

Matrix4& Matrix4::adjugate() {
    // The minors are read from the copy while m receives the results, so no minor sees an entry
    // already replaced.
    const Matrix4 a(*this);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Cofactor (r, c): the signed minor without row r and column c.
            double minor[9];
            int k = 0;
            for (int i = 0; i < 4; ++i) {
                if (i == r) continue;
                for (int j = 0; j < 4; ++j)
                    if (j != c) minor[k++] = a.m[4 * i + j];
            }
            // There are sixteen 3x3 determinants, each by Matrix3's Sarrus rule, with the sign
            // alternating as (-1)^(r+c).
            const double det = Matrix3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6],
                                       minor[7], minor[8]).determinant();
            m[4 * c + r] = ((r + c) % 2 ? -det : det);  // transposed: adjugate
        }
    }
    return *this;
}

Matrix4& Matrix4::invert(double* detOut) {
    // Taken before adjugate overwrites m, and handed out even when it is 0.0.
    const double det = determinant();
    if (detOut) *detOut = det;
    if (det == 0.0) {
        if (!detOut) diagnosticWrite("determinant = 0\n");
        return *this;
    }
    const double f = 1.0 / det;
    adjugate();
    return *this *= f;
}

Matrix4 Matrix4::inverted() const { return Matrix4(*this).invert(nullptr); }

}  // namespace mathlib
