/*
 * Wraps a panel control's get and set calls: each function fills a zero-initialised CommandValue
 * record with a type tag and the matching field, then calls the control's own set or get function,
 * passing the control itself as the first argument. Text reads go through a zeroed scratch buffer
 * of the caller's size, which is forced to end in a zero and then copied into the caller's buffer
 * with copyText.
 */
#include "host/panel_values.h"

#include <cstring>
#include <vector>

namespace host {

void setIntegerValue(PanelControl* control, int32_t attribute, int32_t value) {
  CommandValue record{};
  record.type = kValueInteger;
  record.intValue = value;
  record.intDefault = value;
  control->set(control, attribute, &record);
}

int32_t integerValue(PanelControl* control, int32_t attribute) {
  CommandValue record{};
  record.type = kValueInteger;
  control->get(control, attribute, &record);
  return record.intValue;
}

void setFloatValue(PanelControl* control, double value) {
  CommandValue record{};
  record.type = kValueFloat;
  record.floatValue = value;
  control->set(control, kControlValue, &record);
}

double floatValue(PanelControl* control) {
  CommandValue record{};
  record.type = kValueFloat;
  control->get(control, kControlValue, &record);
  return record.floatValue;
}

void setTextValue(PanelControl* control, char* buffer, int32_t length) {
  CommandValue record{};
  record.type = kValueText;
  record.buffer = buffer;
  record.textLength = length;
  control->set(control, kControlValue, &record);
}

void textValue(PanelControl* control, char* target, std::size_t size) {
  if (size == 0) return;
  std::vector<char> buffer(size, 0);
  CommandValue record{};
  record.type = kValueText;
  record.buffer = buffer.data();
  record.textLength = int32_t(size);
  control->get(control, kControlValue, &record);
  // Zeroing the last byte guarantees a terminated string whatever the control wrote into the
  // scratch buffer.
  buffer[size - 1] = 0;
  copyText(target, size, buffer.data());
}

void setPointerValue(PanelControl* control, int32_t attribute, void* pointer) {
  CommandValue record{};
  record.type = kValuePointer;
  record.pointer = pointer;
  control->set(control, attribute, &record);
}

void copyText(char* target, std::size_t size, const char* text) {
  if (size == 0) return;
  if (text == nullptr) text = "";
  // strnlen caps the scan at size - 1, so with size 4 and "abcdef" the target receives "abc" and a
  // zero.
  const std::size_t length = strnlen(text, size - 1);
  std::memmove(target, text, length);
  target[length] = 0;
}

}  // namespace host
