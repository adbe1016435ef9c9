/*
 * Holds the module's one function-local options instance and the bounded text copy into its
 * fields.
 */
#include "plugins/unfolder/unfolder_options.h"

#include "host/panel_values.h"

namespace unfolder {

UnfolderOptions& moduleOptions() {
  static UnfolderOptions options;
  return options;
}

void copyText(char (&target)[kTextLength], const char* text) { host::copyText(target, kTextLength, text); }

}  // namespace unfolder
