#include "modeler/text_fields.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace modeler {

bool splitWords(const std::string& line, std::vector<std::string>* words) {
  size_t count = 0;
  const size_t end = line.find('#');
  const size_t length = end == std::string::npos ? line.size() : end;
  size_t i = 0;
  while (i < length) {
    while (i < length && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i == length) break;
    const size_t start = i;
    while (i < length && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (count < words->size()) (*words)[count].assign(line, start, i - start);
    else words->emplace_back(line, start, i - start);
    ++count;
  }
  words->resize(count);
  return count > 0;
}

bool parseNumber(const std::string& text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == 0;
}

bool parseInteger32(const std::string& text, int32_t* value) {
  char* end = nullptr;
  errno = 0;
  long long number = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end != 0 || errno == ERANGE ||
      number < INT32_MIN || number > INT32_MAX)
    return false;
  *value = int32_t(number);
  return true;
}

bool parseSwitchWord(const std::string& text, int32_t* value) {
  if (text == "1" || text == "on" || text == "true" || text == "yes") *value = 1;
  else if (text == "0" || text == "off" || text == "false" || text == "no") *value = 0;
  else return false;
  return true;
}

bool parseItemChoice(const std::vector<std::string>& items, const std::string& text, int32_t* index) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) {
      *index = int32_t(i);
      return true;
    }
  int32_t number = 0;
  if (!parseInteger32(text, &number) || number < 0 || size_t(number) >= items.size()) return false;
  *index = number;
  return true;
}

std::string shortestNumberText(double value) {
  char text[40];
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value || !std::isfinite(value)) break;
  }
  return text;
}

bool parseStoredNumber(const std::string& text, double* value, std::string* what) {
  if (!parseNumber(text, value)) *what = "\"" + text + "\" is not a number";
  else if (!std::isfinite(*value)) *what = "\"" + text + "\" is not a finite number";
  else if (std::isinf(static_cast<float>(*value))) *what = "\"" + text + "\" is beyond the float range";
  else return true;
  return false;
}

std::string fileStem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace modeler
