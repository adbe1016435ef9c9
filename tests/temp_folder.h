// Folders a test writes its files into: under the test run's temporary directory, and removed
// when the test program ends, so runs leave nothing behind.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// The folders made so far; its destructor, at the program's end, removes each with its contents.
// Only in the process that made them: a forked child that exits normally leaves them alone.
class TempFolders {
 public:
  ~TempFolders() {
    if (::getpid() != owner_) return;
    std::error_code ignored;
    for (const std::string& folder : folders_) std::filesystem::remove_all(folder, ignored);
  }
  void add(std::string folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.push_back(std::move(folder));
  }

 private:
  const pid_t owner_ = ::getpid();
  std::mutex mutex_;
  std::vector<std::string> folders_;
};

inline TempFolders& tempFolders() {
  static TempFolders folders;
  return folders;
}

// Makes a new empty folder named `prefix` plus six random characters in testing::TempDir();
// returns its path without a trailing slash; throws when it cannot be made.
inline std::string makeTempFolder(const std::string& prefix) {
  std::error_code ignored;  // the run's directory may have been cleared since it was configured
  std::filesystem::create_directories(testing::TempDir(), ignored);
  std::string pattern = testing::TempDir() + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
  tempFolders().add(pattern);
  return pattern;
}

}  // namespace testsupport
