/*
 * Checks the reporting helpers: a message box goes to standard error behind a fixed caption, the
 * diagnostic stream stays unopened so writes vanish, and the user profile folder is USERPROFILE,
 * falling back to HOME.
 */
#include "host/report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/platform.h"

namespace {

TEST(Reports, MessageBoxGoesToStandardErrorWithTheCaption) {
  testing::internal::CaptureStderr();
  host::showMessageBox("Memory exhausted");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "LightWave Plugin: Memory exhausted\n");
}

TEST(Reports, DiagnosticStreamDiscardsWhatIsWritten) {
  std::ofstream& stream = host::diagnosticStream();
  EXPECT_FALSE(stream.is_open());
  stream << "fixed uv " << 1 << "\n";   // never opened: nothing is written anywhere
  stream.close();                        // closing an unopened stream has no effect on later writes
  stream.clear();
  EXPECT_FALSE(stream.is_open());
}

TEST(Platform, UserProfileFallsBackToHome) {
  const char* saved = std::getenv("USERPROFILE");
  std::string keep = saved != nullptr ? saved : "";
  // With the variable removed the lookup must take HOME; the saved value is put back at the end so
  // later tests see the original environment.
  unsetenv("USERPROFILE");
  const char* home = std::getenv("HOME");
  if (home != nullptr) {
    EXPECT_STREQ(host::platform::userProfileFolder(), home);
  }
  setenv("USERPROFILE", "/tmp/profile", 1);
  EXPECT_STREQ(host::platform::userProfileFolder(), "/tmp/profile");
  if (saved != nullptr) setenv("USERPROFILE", keep.c_str(), 1);
  else unsetenv("USERPROFILE");
}

}  // namespace
