// The module-wide sink of the developer lines for standard error; see diagnostics.h.
#include "mathlib/diagnostics.h"

#include <cstdarg>
#include <string>

#include "mathlib/strings.h"

namespace mathlib {

namespace {
// Starts at standard error; setDiagnosticSink replaces a null sink with writeToStandardError, so
// gSink never holds null and both writers call it without a test.
DiagnosticSink gSink = &writeToStandardError;
}  // namespace

void writeToStandardError(const char* text) { std::fputs(text, stderr); }
void writeToStandardOutput(const char* text) { std::fputs(text, stdout); }

void diagnosticWrite(const char* text) { gSink(text); }

void diagnosticPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The arguments are formatted into one string first, so the sink gets the whole line in a
    // single call.
    const std::string text = formatStringV(format, args);
    va_end(args);
    gSink(text.c_str());
}

DiagnosticSink setDiagnosticSink(DiagnosticSink sink) {
    const DiagnosticSink previous = gSink;
    gSink = sink != nullptr ? sink : &writeToStandardError;
    return previous;
}

}  // namespace mathlib
