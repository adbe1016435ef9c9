// Running the `modeler` binary from a test: exit status, standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace modeler_test {

struct Outcome {
  int status = -1;
  std::string out, err;
};

inline std::string slurp(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// A file name of the running test's own (ctest runs tests side by side).
inline std::string ownFile(const std::string& name) {
  // Suite and test name: tests of two suites may share a name and run at once.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  return testing::TempDir() + "cli_" + test->test_suite_name() + "_" + test->name() + "_" + name;
}

inline Outcome modeler(const std::string& arguments) {
  const std::string out = ownFile("stdout.txt"), err = ownFile("stderr.txt");
  int raw = std::system((std::string(MODELER_BINARY) + " " + arguments + " > " + out + " 2> " + err).c_str());
  Outcome outcome;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  outcome.out = slurp(out);
  outcome.err = slurp(err);
  return outcome;
}

inline bool exists(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace modeler_test
