// The options of `unfolder`: module-wide values that the panel offers on every run and takes back
// when the user confirms it, so that they persist between runs while the module is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace unfolder {

constexpr std::size_t kTextLength = 512;   // text statics and panel text buffers, zero included

struct UnfolderOptions {
  char uvMapName[kTextLength] = "UV Texture";   // "UV Map"
  int32_t makeFast = 0;                          // "Make Fast"
  int32_t divideBySurface = 1;                   // "Divide by Surface"
  int32_t separateEdge = 0;                      // "Separate Edge"
  char edgeDataPath[kTextLength] = "";           // "Edge Data"
  int32_t remakeExistingUv = 0;                  // "Remake Existing UV"
  double approximationPercent = 0.0;             // "Approximation", 0 to 100
  double boundaryPreservationWeight = 10.0;      // "Boundary Preservation Weight"
  int32_t relaxationIteration = 40;              // "Relaxation Iteration"
  std::string boundarySetName;                   // "Specify Boundary": a "PICK" set name, empty for none
  int32_t fillHole = 1;                          // "Fill Hole"
  bool edgeDataPathInitialised = false;          // the default path is filled on the first run
};

// The module's one set of options.
UnfolderOptions& moduleOptions();

// Copies text into a text static, cut to kTextLength - 1 characters and zero-terminated.
void copyText(char (&target)[kTextLength], const char* text);

}  // namespace unfolder
