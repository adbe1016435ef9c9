/*
 * Checks host::platform::releasePages: on Linux it gives back only the whole pages inside the
 * range, which then read as zeros, and keeps partial pages and every byte outside; a stretch
 * shorter than a page, a null start or a zero size must change nothing.
 */
#include "host/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifdef __linux__
TEST(Platform, ReleasedPagesAreGivenBackWholeAndTheirNeighboursKept) {
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  // Eight pages' worth, filled; the stretch given back starts and ends inside a page.
  std::vector<unsigned char> bytes(8 * page + 1, 0x5A);
  const uintptr_t base = reinterpret_cast<uintptr_t>(bytes.data());
  // Rounds the base up to a page boundary and adds half a page, so the stretch starts mid-page
  // and, five pages long, also ends mid-page, covering four whole pages.
  const size_t first = ((base + page - 1) & ~uintptr_t(page - 1)) - base + page / 2;  // half a page in
  const size_t count = 5 * page;
  host::platform::releasePages(bytes.data() + first, count);
  const uintptr_t wholeBegin = (base + first + page - 1) & ~uintptr_t(page - 1);
  const uintptr_t wholeEnd = (base + first + count) & ~uintptr_t(page - 1);
  ASSERT_EQ(wholeEnd - wholeBegin, 4 * page);
  // The whole pages inside are no longer resident and read as zeros; every other byte is kept.
  std::vector<unsigned char> resident(4);
  // mincore sets bit 0 of a page's byte while the page is resident, so all four must show it
  // clear.
  ASSERT_EQ(::mincore(reinterpret_cast<void*>(wholeBegin), wholeEnd - wholeBegin, resident.data()), 0);
  for (unsigned char r : resident) EXPECT_EQ(r & 1, 0);
  size_t zeros = 0, kept = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uintptr_t at = base + i;
    if (at >= wholeBegin && at < wholeEnd) zeros += bytes[i] == 0;
    else kept += bytes[i] == 0x5A;
  }
  EXPECT_EQ(zeros, wholeEnd - wholeBegin);
  EXPECT_EQ(kept, bytes.size() - (wholeEnd - wholeBegin));
}
#endif

TEST(Platform, ReleasingLessThanAPageOrNothingChangesNothing) {
#ifdef __linux__
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
#else
  const size_t page = 4096;
#endif
  std::vector<unsigned char> bytes(3 * page, 0x5A);
  host::platform::releasePages(bytes.data() + 10, page - 96);
  // A null start with a large size must be ignored, touching no memory.
  host::platform::releasePages(nullptr, 1 << 20);
  host::platform::releasePages(bytes.data(), 0);
  size_t kept = 0;
  for (unsigned char b : bytes) kept += b == 0x5A;
  EXPECT_EQ(kept, bytes.size());
}

}  // namespace
