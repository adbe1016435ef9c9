// Byte-exact print forms (file streams and text streams, both print switches) and the fixed
// failure lines with their neutral results.
#include <gtest/gtest.h>

#include <sstream>

#include "mathlib/diagnostics.h"
#include "mathlib/matrix4.h"
#include "mathlib/quaternion.h"
#include "mathlib/vectorn.h"
#include "test_support.h"

using namespace mathlib;
using mathlib_test::captureFile;
using mathlib_test::captureStderr;
using mathlib_test::captureStdout;

namespace {

// Restores the module-wide print switches after every test.
class PrintTest : public testing::Test {
protected:
    void TearDown() override {
        // The print switches are module-wide, so a test that leaves one changed would alter every
        // later test; DenseFormsUnderBothSwitches asserts vertical output at its start and relies
        // on this reset.
        setPrintVertical();
        disablePrintHexBits();
    }
};

// Captures the operator<< form. It uses the stream's default number formatting, with no fixed six
// decimals and no sign padding, unlike the FILE* print forms.
template <class T>
std::string streamed(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

}  // namespace

// The file forms print six decimals and pad each non-negative value with a leading space so that
// columns line up. Vector2 and Vector3 print bare values; Vector4 and Matrix4 use braces and
// commas; matrix rows carry an index prefix, and every Matrix4 row ends in "},", including the
// last.
TEST_F(PrintTest, FixedSizeFileForms) {
    struct Case {
        const char* name;
        std::function<void(FILE*)> print;
        const char* expected;
    };
    // Each lambda writes into the FILE* that captureFile hands it, and the captured bytes must
    // match exactly.
    const Case cases[] = {
        {"Vector2", [](FILE* f) { Vector2(1, -2).print(f); }, " 1.000000 -2.000000\n"},
        {"Vector3", [](FILE* f) { Vector3(1, -2, 0.5).print(f); }, " 1.000000 -2.000000  0.500000\n"},
        {"Vector4", [](FILE* f) { Vector4(1, -2, 0, 3).print(f); },
         "{  1.000000, -2.000000,  0.000000,  3.000000 }\n"},
        {"Matrix2", [](FILE* f) { Matrix2(1, 2, 3, -4).print(f); }, "0:  1.000000  2.000000\n1:  3.000000 -4.000000\n"},
        {"Matrix3", [](FILE* f) { Matrix3(1).print(f); },
         "0:  1.000000  0.000000  0.000000\n1:  0.000000  1.000000  0.000000\n2:  0.000000  0.000000  1.000000\n"},
        {"Matrix4", [](FILE* f) { Matrix4(2).print(f); },
         "0: {  2.000000,  0.000000,  0.000000,  0.000000 },\n"
         "1: {  0.000000,  2.000000,  0.000000,  0.000000 },\n"
         "2: {  0.000000,  0.000000,  2.000000,  0.000000 },\n"
         "3: {  0.000000,  0.000000,  0.000000,  2.000000 },\n"},
    };
    // Streaming the case name after a failed comparison shows which form broke.
    for (const Case& c : cases) EXPECT_EQ(captureFile(c.print), c.expected) << c.name;
    // The quaternion goes through its argument-free print and is captured from standard output.
    // Its labels come in i, j, k, r order, so the fourth constructor argument shows up as r: 1.
    EXPECT_EQ(captureStdout([] { Quaternion(0.0, 0.0, 0.0, 1.0).print(); }),
              "i: 0.000000 j: 0.000000 k: 0.000000 r: 1.000000\n");
}

TEST_F(PrintTest, FixedSizeStreamForms) {
    // Default stream formatting keeps -2.5 short and writes whole numbers with no decimals.
    EXPECT_EQ(streamed(Vector2(1, -2.5)), "{ 1, -2.5 }");
    EXPECT_EQ(streamed(Vector3(1, 2, 3)), "{ 1, 2, 3 }");
    EXPECT_EQ(streamed(Vector4(1, 2, 3, 4)), "{ 1, 2, 3, 4 }");
    EXPECT_EQ(streamed(Matrix2(1, 2, 3, 4)), "0: { 1, 2 },\n1: { 3, 4 },\n");
    EXPECT_EQ(streamed(Matrix3(1)), "0: { 1, 0, 0 },\n1: { 0, 1, 0 },\n2: { 0, 0, 1 },\n");
    // Only the first row is compared; 18 is exactly the length of "0: { 1, 0, 0, 0 },".
    EXPECT_EQ(streamed(Matrix4(1)).substr(0, 18), "0: { 1, 0, 0, 0 },");
    // Unlike the file form, the stream form puts no space after each label's colon.
    EXPECT_EQ(streamed(Quaternion(0.5, 0.0, -1.0, 1.0)), "i:0.5 j:0 k:-1 r:1");
}

TEST_F(PrintTest, DenseFormsUnderBothSwitches) {
    const double v[] = {1.0, -2.0};
    const VectorN vec(2, v);
    const double m[] = {1, 2, 3, 4, 5, 6};  // 2 columns of 3 rows
    // The constructor takes the column count first, and the data fills column by column: column 0
    // holds 1, 2, 3 and column 1 holds 4, 5, 6.
    const MatrixNM mat(2, 3, m);

    // This holds only because TearDown restored the vertical switch after any earlier test.
    ASSERT_TRUE(isPrintVertical());
    EXPECT_EQ(captureFile([&](FILE* f) { vec.print(f); }), " 1.000000\n-2.000000\n");
    // An empty vector prints nothing at all while vertical, but a lone newline once the horizontal
    // switch is set.
    EXPECT_EQ(captureFile([&](FILE* f) { VectorN().print(f); }), "");
    // Vertically, line i lists entry i of every column, and each value is followed by a space,
    // which leaves a trailing space before each newline.
    EXPECT_EQ(captureFile([&](FILE* f) { mat.print(f); }),
              "0:  1.000000  4.000000 \n1:  2.000000  5.000000 \n2:  3.000000  6.000000 \n");
    // The stream forms keep the same layout as print but drop the padding and the fixed decimals.
    EXPECT_EQ(streamed(vec), "1\n-2\n");
    EXPECT_EQ(streamed(mat), "0: 1 4 \n1: 2 5 \n2: 3 6 \n");
    EXPECT_EQ(captureStdout([&] { vec.print(); }), " 1.000000\n-2.000000\n");

    // Horizontal mode swaps the dense layout: the vector becomes one line with a trailing space,
    // and each matrix line is one column.
    setPrintHorizontal();
    EXPECT_FALSE(isPrintVertical());
    EXPECT_EQ(captureFile([&](FILE* f) { vec.print(f); }), " 1.000000 -2.000000 \n");
    EXPECT_EQ(captureFile([&](FILE* f) { VectorN().print(f); }), "\n");
    EXPECT_EQ(captureFile([&](FILE* f) { mat.print(f); }),
              "0:  1.000000  2.000000  3.000000 \n1:  4.000000  5.000000  6.000000 \n");
    EXPECT_EQ(streamed(vec), "1 -2 ");
    EXPECT_EQ(streamed(mat), "0: 1 2 3 \n1: 4 5 6 \n");

    // With hex bits on, hexBits of each streamed value follows that value directly. The separator
    // after it still follows the vertical or horizontal switch, and the matrix keeps its row
    // prefix and trailing space.
    enablePrintHexBits();
    EXPECT_TRUE(isPrintHexBits());
    EXPECT_EQ(streamed(VectorN(1, v)), "1(3ff0000000000000) ");
    setPrintVertical();
    EXPECT_EQ(streamed(VectorN(1, v)), "1(3ff0000000000000)\n");
    EXPECT_EQ(streamed(MatrixNM(1, 1, v)), "0: 1(3ff0000000000000) \n");
}

TEST_F(PrintTest, HexBits) {
    // hexBits writes the full 64-bit pattern of the double as 16 zero-padded lower-case hex digits
    // inside parentheses.
    EXPECT_EQ(hexBits(1.0), "(3ff0000000000000)");
    EXPECT_EQ(hexBits(-2.0), "(c000000000000000)");
    EXPECT_EQ(hexBits(1.0).size(), 18u);  // "(", 16 hex digits, ")"
}

// Each case runs a failing operation with standard error captured. It checks the exact lines
// written and that the result stays neutral: an unchanged operand, a zero, or an empty value.
TEST(FailureLineTest, EveryLineAndItsNeutralResult) {
    const double three[] = {1, 2, 3};
    const double two[] = {4, 5};
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* line;
    };
    const Case cases[] = {
        {"VectorN /= 0",
         [&] {
             VectorN v(3, three);
             // Division by zero writes its line and leaves every element as it was.
             v /= 0.0;
             EXPECT_EQ(v[2], 3.0);
         },
         "divided by 0\n"},
        {"VectorN / 0", [&] { EXPECT_EQ((VectorN(3, three) / 0.0)[0], 1.0); }, "divided by 0\n"},
        {"MatrixNM / 0", [&] { EXPECT_EQ((MatrixNM(1, 3, three) / 0.0)(1, 0), 2.0); }, "divided by 0\n"},
        {"MatrixNM /= 0",
         [&] {
             MatrixNM m(1, 3, three);
             m /= 0.0;
             EXPECT_EQ(m(2, 0), 3.0);
         },
         "divided by 0\n"},
        {"VectorN normalize 0",
         [&] {
             VectorN z(3);
             // The member normalize and the free normalize each write a line, which is why the
             // case expects two; the zero vector stays zero.
             z.normalize();
             EXPECT_EQ(normalize(z)[0], 0.0);
         },
         "euclidean norm = 0\neuclidean norm = 0\n"},
        {"VectorN += lengths 2 and 3",
         [&] {
             VectorN a(2, two);
             // A length mismatch keeps the left operand's size and values; only an empty left
             // operand adopts the other's length, as QuietSizeRules shows.
             a += VectorN(3, three);
             EXPECT_EQ(a.size(), 2);
             EXPECT_EQ(a[0], 4.0);
         },
         "size mismatch error 2 3\n"},
        {"VectorN -= lengths 3 and 2",
         [&] {
             VectorN a(3, three);
             a -= VectorN(2, two);
             EXPECT_EQ(a[0], 1.0);
         },
         "size mismatch error 3 2\n"},
        {"VectorN dot 4 and 5", [&] { EXPECT_EQ(VectorN(4).dot(VectorN(5)), 0.0); }, "size mismatch error 4 5\n"},
        {"row vector times matrix, one column mismatched",
         [&] {
             // Two columns of three ones each; shrinking column 1 to two entries makes only that
             // column mismatch the three-long row vector.
             MatrixNM m(2, 3, 1.0);
             m.column(1).resize(2);
             // Each result entry is the row's dot product with one column. Column 0 gives 1 + 2 +
             // 3 = 6, and column 1 mismatches, giving 0 and one line, so the result still has one
             // entry per column.
             const VectorN r = VectorN(3, three) * m;
             EXPECT_EQ(r.size(), 2);
             EXPECT_EQ(r[0], 6.0);
             EXPECT_EQ(r[1], 0.0);
         },
         "size mismatch error 3 2\n"},
        {"MatrixNM 2x3 + 3x2",
         [&] {
             // a has 3 columns of 2 rows; the line prints rows x columns, so a appears as 2x3 and
             // the other operand as 3x2.
             MatrixNM a(3, 2, 1.0);
             a += MatrixNM(2, 3, 1.0);
             EXPECT_EQ(a(0, 0), 1.0);
         },
         "size mismatch error 2x3 3x2\n"},
        {"MatrixNM -=",
         [&] {
             MatrixNM a(3, 2, 1.0);
             a -= MatrixNM(3, 3, 1.0);
         },
         "size mismatch error 2x3 3x3\n"},
        {"matrix * vector",
         [&] {
             VectorN r(2, two);
             // A two-column matrix cannot take a three-long vector. multiply writes a line and
             // leaves r untouched, and the operator form returns an empty vector, writing the
             // second line.
             multiply(r, MatrixNM(2, 2, 1.0), VectorN(3, three));
             EXPECT_EQ(r[1], 5.0);
             EXPECT_TRUE((MatrixNM(2, 2, 1.0) * VectorN(3, three)).empty());
         },
         "matrix * vector error\nmatrix * vector error\n"},
        {"matrix * matrix",
         [&] {
             MatrixNM r(1, 1, 9.0);
             // The left factor has 2 columns but the right factor has 3 rows, so r keeps its 1 x 1
             // value of 9. The operator form and *= then add the other two lines, with *= leaving
             // a at 2 columns.
             multiply(r, MatrixNM(2, 2, 1.0), MatrixNM(2, 3, 1.0));
             EXPECT_EQ(r(0, 0), 9.0);
             EXPECT_EQ((MatrixNM(2, 2, 1.0) * MatrixNM(1, 3, 1.0)).columns(), 0);
             MatrixNM a(2, 2, 1.0);
             a *= MatrixNM(1, 1, 1.0);
             EXPECT_EQ(a.columns(), 2);
         },
         "matrix * matrix error\nmatrix * matrix error\nmatrix * matrix error\n"},
        {"Matrix2 inverse", [&] { Matrix2(0.0).inverted(); }, "determinant = 0\n"},
        {"Vector2 normalize", [&] { normalize(Vector2()); }, "abs = 0\n"},
    };
    // Standard error is captured separately for each case, so every expected text covers one case
    // only.
    for (const Case& c : cases) EXPECT_EQ(captureStderr(c.run), c.line) << c.name;
}

// These cases resolve without writing anything. An empty left operand of += or -= takes the
// other's shape, an empty right operand of -= changes nothing, and multiplying two column-less
// matrices gives a result with no columns.
TEST(FailureLineTest, QuietSizeRules) {
    const double three[] = {1, 2, 3};
    const std::string err = captureStderr([&] {
        VectorN empty;
        empty += VectorN(3, three);  // takes the other's length
        EXPECT_EQ(empty.size(), 3);
        EXPECT_EQ(empty[2], 3.0);
        VectorN full(3, three);
        full -= VectorN();  // nothing happens
        EXPECT_EQ(full[0], 1.0);
        MatrixNM m;
        // The empty matrix minus a 2 x 2 of ones becomes that matrix negated, so each entry is -1.
        m -= MatrixNM(2, 2, 1.0);
        EXPECT_EQ(m(1, 1), -1.0);
        MatrixNM r(1, 1, 5.0);
        multiply(r, MatrixNM(), MatrixNM());  // two matrices without columns
        EXPECT_EQ(r.columns(), 0);
    });
    EXPECT_EQ(err, "");
}

// Every failure line goes to the one sink; a scope moves them and gives them back.
namespace {
// Kept at file scope so that a plain function pointer can reach the collected text.
std::string gSunk;
void sinkInto(const char* text) { gSunk += text; }
}  // namespace

TEST(FailureLineTest, LinesFollowTheDiagnosticSink) {
    const double two[] = {1, 2};
    // The global persists across tests, so text from an earlier run must not count here.
    gSunk.clear();
    std::string err = captureStderr([&] {
        // While the scope lives, every failure line goes to sinkInto instead of standard error,
        // including text formatted by diagnosticPrintf.
        const DiagnosticSinkScope scope(&sinkInto);
        normalize(Vector2());
        Matrix3(0.0).inverted();
        EXPECT_EQ(VectorN(4).dot(VectorN(2, two)), 0.0);
        diagnosticPrintf("lscm superlu error %d %d\n", 3, 1);
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(gSunk, "abs = 0\ndeterminant = 0\nsize mismatch error 4 2\nlscm superlu error 3 1\n");
    // Taking the size here lets the last check show that no later write reached the sink.
    const size_t sunk = gSunk.size();
    // Out of the scope, and after a null sink, they are standard error's again.
    EXPECT_EQ(captureStderr([] { normalize(Vector2()); }), "abs = 0\n");
    // setDiagnosticSink returns the sink it replaces. Getting writeToStandardError back shows that
    // the scope restored the default when it ended.
    const DiagnosticSink previous = setDiagnosticSink(&sinkInto);
    EXPECT_EQ(previous, &writeToStandardError);
    // Setting a null sink returns sinkInto, and the next write still reaches standard error, so a
    // null sink falls back to the default.
    EXPECT_EQ(setDiagnosticSink(nullptr), &sinkInto);
    EXPECT_EQ(captureStderr([] { diagnosticWrite("s_bound empty\n"); }), "s_bound empty\n");
    EXPECT_EQ(gSunk.size(), sunk);
}
