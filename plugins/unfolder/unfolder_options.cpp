#include "plugins/unfolder/unfolder_options.h"

#include <cstring>

namespace unfolder {

UnfolderOptions& moduleOptions() {
  static UnfolderOptions options;
  return options;
}

void copyText(char (&target)[kTextLength], const char* text) {
  if (text == nullptr) text = "";
  const std::size_t length = strnlen(text, kTextLength - 1);
  std::memmove(target, text, length);
  target[length] = 0;
}

}  // namespace unfolder
