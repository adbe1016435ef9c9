// The options of `decimator`: module-wide values that keep every change while the module is loaded,
// the 22-value argument string of a run with arguments, and the values one run actually uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace decimator {

constexpr std::size_t kTextLength = 512;   // text statics and panel text buffers, zero included

// Booleans are int32 (0 off, any other value on); per-cent values are kept as given (10 = 10 %).
struct DecimatorOptions {
  char goalText[kTextLength] = ".5";             // "Goal"
  float surfaceBorderWeight = 5.0f;              // "Surface Border Weight"
  float boundaryPreservationWeight = 20.0f;      // "Boundary Preservation Weight"
  int32_t preserveSelected = 0;                  // "Preserve Selected Point(Polygon)"
  int32_t preserveVolume = 0;                    // "Preserve Volume"
  int32_t continuous = 0;                        // "Continuous"
  float vertexColorWeight = 10.0f;               // "Vertex Color Weight", per cent
  float vertexColorBorderWeight = 5.0f;          // "Vertex Color Border Weight"
  float vertexUvWeight = 10.0f;                  // "Vertex UV Weight", per cent
  float vertexUvBorderWeight = 5.0f;             // "Vertex UV Border Weight"
  float weightMapWeight = 10.0f;                 // "Vertex Weight's Weight", per cent
  float endoMorphWeight = 10.0f;                 // "Vertex EndoMorph Weight", per cent
  float subpatchWeightWeight = 10.0f;            // "Subpatch Weight's Weight", per cent
  int32_t useImportanceMap = 0;                  // "Use Importance Weight Map"
  std::string importanceMapName;                 // "Importance Map": the panel's last choice, empty = none
  int32_t useEnvelope = 0;                       // "Use Envelope"
  float outerEnvelope = 1.0f;                    // "Outer Envelope"
  float innerEnvelope = 1.0f;                    // "Inner Envelope"
  float errorCheckPrecision = 3.0f;              // "Error Check Precision"
  int32_t useEnvelopeMap = 0;                    // "Use Envelope Weight Map"
  std::string envelopeMapName;                   // "Envelope Map": the panel's last choice, empty = none
  int32_t outputLogFile = 0;                     // "Output Log File"
  char logFilePath[kTextLength] = "";            // "Log File"
};

// The module's one set of options, with the defaults above at load.
DecimatorOptions& moduleOptions();

// The weight maps one run reads by name; empty = none chosen.
struct RunMapNames {
  std::string importance;
  std::string envelope;
};

// Copies text into a text static, cut to kTextLength - 1 characters and zero-terminated.
void copyText(char (&target)[kTextLength], const char* text);

// Reads the argument text into `options`: goal, surface border weight, boundary preservation
// weight, preserve selected, preserve volume, continuous, colour weight, colour border weight, UV
// weight, UV border weight, weight-map weight, morph weight, subpatch weight, use importance,
// importance map name, use envelope, outer, inner, precision, use envelope map, envelope map name,
// log path. Returns false when the text has no token or fewer than 22 (the values read before the
// missing one stay stored). A number token that is no number leaves its value unchanged; nothing is
// clamped; the panel's remembered map names are left alone. "Output Log File" follows the path:
// on when it is not empty. `names` receives the run's two map names (an empty token means none).
bool readDecimatorArguments(const char* text, DecimatorOptions& options, RunMapNames& names);

// The values a run works with, derived from the stored options without changing them: weights,
// border weights and envelope distances are magnitudes, so a negative one counts as 0, and a
// precision that is not above 1 counts as 1 (stored values that came by argument are not clamped).
struct RunWeights {
  double colour = 0.0, uv = 0.0, weightMap = 0.0, morph = 0.0, subpatch = 0.0;   // per cent / 100
  double surfaceBorder = 0.0, boundaryPreservation = 0.0;
  float colourBorder = 0.0f, uvBorder = 0.0f;
  float outerEnvelope = 0.0f, innerEnvelope = 0.0f, errorCheckPrecision = 1.0f;
};
RunWeights runWeights(const DecimatorOptions& options);

}  // namespace decimator
