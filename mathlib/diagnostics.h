#pragma once
// The developer lines that the library and the flattening code write for standard error ("abs = 0",
// "determinant = 0", "size mismatch error ...", "s_bound empty", "lscm superlu error ...") all pass
// through one module-wide sink. By default it is standard error. A module running inside a host
// points it at standard output for the length of its run, beside its other developer lines: a
// desktop host shows neither, and the stand-in discards both unless asked to show them.
#include <cstdio>

namespace mathlib {

// Receives one diagnostic text (a whole line, newline included).
using DiagnosticSink = void (*)(const char* text);

// Writes the text to the current sink.
void diagnosticWrite(const char* text);
// printf-style; at most 511 characters reach the sink.
void diagnosticPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Makes `sink` the current sink (null: standard error) and returns the previous one.
DiagnosticSink setDiagnosticSink(DiagnosticSink sink);

// The two sinks a module chooses between.
void writeToStandardError(const char* text);
void writeToStandardOutput(const char* text);

// Sets a sink for the life of the object and restores the previous one at its end.
class DiagnosticSinkScope {
public:
    explicit DiagnosticSinkScope(DiagnosticSink sink) : previous_(setDiagnosticSink(sink)) {}
    ~DiagnosticSinkScope() { setDiagnosticSink(previous_); }
    DiagnosticSinkScope(const DiagnosticSinkScope&) = delete;
    DiagnosticSinkScope& operator=(const DiagnosticSinkScope&) = delete;

private:
    DiagnosticSink previous_;
};

}  // namespace mathlib
