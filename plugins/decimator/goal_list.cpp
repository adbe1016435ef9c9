#include "plugins/decimator/goal_list.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "hostwrap/argument_list.h"

namespace decimator {

std::vector<int32_t> readGoals(const char* goalText, int32_t polygonCount) {
  std::vector<int32_t> goals;
  const std::string text = goalText != nullptr ? goalText : "";
  std::size_t position = 0;
  double v = 0.0;
  std::size_t length = 0;
  // Each number is read where the previous one ended, so "0.5, 0.25" stops at the comma.
  while (position < text.size() && hostwrap::parseLeadingDouble(text.substr(position), v, &length)) {
    position += length;
    const double goal = std::trunc(v < 1.0 ? double(polygonCount) * v : v);
    // The number grammar has no NaN or infinity; a goal outside the int32 range saturates.
    const double clamped = std::min(std::max(goal, 0.0), double(std::numeric_limits<int32_t>::max()));
    goals.push_back(int32_t(clamped));
  }
  std::sort(goals.begin(), goals.end(), std::greater<int32_t>());
  goals.erase(std::unique(goals.begin(), goals.end()), goals.end());
  return goals;
}

}  // namespace decimator
