#include "modeler/text_fields.h"

#include <cctype>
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

std::string fileStem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace modeler
