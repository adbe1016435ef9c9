// The modeler tool: exit status, messages and output files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/modeler/modeler_cli.h"

namespace {

using modeler_test::exists;
using modeler_test::modeler;
using modeler_test::Outcome;
using modeler_test::ownFile;

class ModelerTool : public testing::Test {
 protected:
  void SetUp() override {
    input = ownFile("quad.off");
    std::ofstream(input) << "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n";
    output = ownFile("out.json");
    std::remove(output.c_str());
  }
  void TearDown() override {
    std::remove(input.c_str());
    std::remove(output.c_str());
  }
  std::string probe = std::string(PROBE_MODULE_DIR) + "/probe_good.so";
  std::string input, output;
};

TEST_F(ModelerTool, RunsACommandWithScriptedAnswersAndWritesTheScene) {
  Outcome run = modeler("run " + probe + " " + input + " --args panel --set \"Count=12\" --set \"Mode=beta\" -o " + output);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("info: Name=beta;Enabled=0;Count=12;"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("probe: result 0; points 4 (+0), polygons 1 (+0)"), std::string::npos) << run.out;
  EXPECT_TRUE(exists(output));
}

TEST_F(ModelerTool, FailuresExitNonZeroAndWriteNothing) {
  struct Case {
    std::string arguments;
    int status;
    const char* message;
  };
  const std::string bad = ownFile("bad.off");
  std::ofstream(bad) << "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 9\n";
  const Case cases[] = {
      {"run " + probe + " " + bad + " -o " + output, 2, "bad.off:6: point index 9 is out of range"},
      {"run " + probe + " " + input + " --args panel --set \"Colour=red\" -o " + output, 2, "\"Colour\""},
      {"run " + probe + " " + input + " --args bogus -o " + output, 1, "error: unknown probe: bogus"},
      {"run " + probe + " " + input + " --select points:0,9 -o " + output, 2, "out of range"},
      {"run " + std::string(PROBE_MODULE_DIR) + "/probe_bad_sync.so " + input + " -o " + output, 2,
       "synchronisation word"},
      {"run nosuchmodule " + input + " -o " + output, 2, "cannot load module"},
      {"frobnicate", 2, "unknown command"},
  };
  for (const Case& c : cases) {
    Outcome run = modeler(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
    EXPECT_FALSE(exists(output)) << c.arguments;
  }
  std::remove(bad.c_str());
}

TEST_F(ModelerTool, ListsControlsAndSummarisesScenes) {
  Outcome controls = modeler("controls " + probe);
  EXPECT_EQ(controls.status, 0) << controls.err;
  EXPECT_NE(controls.out.find("\"Name\" (EditControl) = \"first\""), std::string::npos) << controls.out;
  EXPECT_NE(controls.out.find("\"Mode\" (PopDownControl) = \"alpha\"  items: \"alpha\", \"beta\", \"gamma\""),
            std::string::npos)
      << controls.out;

  Outcome sample = modeler("sample two-rims -o " + output);
  EXPECT_EQ(sample.status, 0) << sample.err;
  Outcome info = modeler("info " + output);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("points: 288 (selected 0)"), std::string::npos) << info.out;
  EXPECT_EQ(modeler("--help").status, 0);
  EXPECT_EQ(modeler("run --help").status, 0);
}

}  // namespace
