// decimator from the command line, as a user runs it on a mesh file.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/modeler/modeler_cli.h"

namespace {

using modeler_test::modeler;
using modeler_test::ownFile;

// A collinear quad makes the math library write its developer line "determinant = 0" while the
// reader triangulates it; a desktop host hides such lines, and so does the stand-in unless --verbose.
TEST(DecimatorCommandLine, DeveloperLinesStayHiddenUnlessVerbose) {
  const std::string input = ownFile("collinear.obj"), output = ownFile("out.obj");
  std::ofstream(input) << "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 0 1 0\nf 1 2 3 4\nf 1 2 5\n";
  const auto quiet = modeler("run decimator " + input + " -o " + output);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("determinant"), std::string::npos) << quiet.err;
  const auto verbose = modeler("run decimator " + input + " -o " + output + " --verbose");
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_NE((verbose.out + verbose.err).find("determinant = 0"), std::string::npos);
}

}  // namespace
