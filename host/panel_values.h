// Value records of panel controls: the integer, floating, text and pointer forms of a control's
// attributes as "LWPanelServices" reads and writes them, and the bounded text copy of text options.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_api.h"

namespace host {

// Sets an integer attribute (value and default both `value`).
void setIntegerValue(PanelControl* control, int32_t attribute, int32_t value);
// Reads an integer attribute.
int32_t integerValue(PanelControl* control, int32_t attribute);
// Sets and reads the control's value in the floating form.
void setFloatValue(PanelControl* control, double value);
double floatValue(PanelControl* control);
// Sets the control's value from a text buffer of `length` bytes (the host may read that many).
void setTextValue(PanelControl* control, char* buffer, int32_t length);
// Reads the control's text value into `target` of `size` bytes (cut and zero-terminated).
void textValue(PanelControl* control, char* target, std::size_t size);
// Sets a pointer attribute (the event function or its user data).
void setPointerValue(PanelControl* control, int32_t attribute, void* pointer);

// Copies `text` (null: empty) into `target` of `size` bytes, cut to size - 1 characters and
// zero-terminated; `text` may overlap `target`.
void copyText(char* target, std::size_t size, const char* text);

}  // namespace host
