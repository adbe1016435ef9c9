/*
 * Keeps the module's single set of options, fills it from a run's argument text, and derives from
 * it the values one run works with. readDecimatorArguments writes each token straight into the
 * stored options as it is read, so a parse that fails partway has still changed the earlier
 * values. runWeights only reads the options and returns adjusted copies, so the stored values keep
 * whatever the panel or the arguments gave them.
 */
#include "plugins/decimator/decimator_options.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "host/panel_values.h"
#include "hostwrap/argument_list.h"

namespace decimator {

DecimatorOptions& moduleOptions() {
  // A function-local static: it is made on the first call and lives as long as the module, so
  // every run and the panel read and change this one set.
  static DecimatorOptions options;
  return options;
}

void copyText(char (&target)[kTextLength], const char* text) { host::copyText(target, kTextLength, text); }

bool readDecimatorArguments(const char* text, DecimatorOptions& options, RunMapNames& names) {
  std::vector<std::string> tokens;
  hostwrap::tokenizeArguments(tokens, text);
  // Text with no token fails here, before any option has been touched.
  if (tokens.empty()) return false;
  hostwrap::ArgumentList list(tokens);
  DecimatorOptions& o = options;
  // Each value goes straight into its static, so the values before a missing one stay stored.
  if (!list.popString(o.goalText, kTextLength)) return false;
  if (!list.popValue(o.surfaceBorderWeight) || !list.popValue(o.boundaryPreservationWeight) ||
      !list.popValue(o.preserveSelected) || !list.popValue(o.preserveVolume) || !list.popValue(o.continuous) ||
      !list.popValue(o.vertexColorWeight) || !list.popValue(o.vertexColorBorderWeight) ||
      !list.popValue(o.vertexUvWeight) || !list.popValue(o.vertexUvBorderWeight) ||
      !list.popValue(o.weightMapWeight) || !list.popValue(o.endoMorphWeight) ||
      !list.popValue(o.subpatchWeightWeight) || !list.popValue(o.useImportanceMap))
    return false;
  if (!list.popString(names.importance)) return false;
  if (!list.popValue(o.useEnvelope) || !list.popValue(o.outerEnvelope) || !list.popValue(o.innerEnvelope) ||
      !list.popValue(o.errorCheckPrecision) || !list.popValue(o.useEnvelopeMap))
    return false;
  if (!list.popString(names.envelope)) return false;
  if (!list.popString(o.logFilePath, kTextLength)) return false;
  // The log switch is not read from the arguments: "x.log" turns it on, an empty last token turns
  // it off.
  o.outputLogFile = o.logFilePath[0] != 0 ? 1 : 0;
  return true;
}

namespace {

// NaN and negative values count as 0, an infinite one as the largest finite value.
float magnitude(float value) { return value > 0.0f ? std::min(value, FLT_MAX) : 0.0f; }

}  // namespace

RunWeights runWeights(const DecimatorOptions& o) {
  RunWeights w;
  // Per-cent values are divided in float32 and then widened, as the panel and log show them.
  w.colour = double(magnitude(o.vertexColorWeight) / 100.0f);
  w.uv = double(magnitude(o.vertexUvWeight) / 100.0f);
  w.weightMap = double(magnitude(o.weightMapWeight) / 100.0f);
  w.morph = double(magnitude(o.endoMorphWeight) / 100.0f);
  w.subpatch = double(magnitude(o.subpatchWeightWeight) / 100.0f);
  w.surfaceBorder = double(magnitude(o.surfaceBorderWeight));
  w.boundaryPreservation = double(magnitude(o.boundaryPreservationWeight));
  // These stay float; magnitude turns -2 into 0 and an infinity into FLT_MAX.
  w.colourBorder = magnitude(o.vertexColorBorderWeight);
  w.uvBorder = magnitude(o.vertexUvBorderWeight);
  w.outerEnvelope = magnitude(o.outerEnvelope);
  w.innerEnvelope = magnitude(o.innerEnvelope);
  // A NaN fails the comparison and becomes 1, like 0.5 does; 3 and an infinity pass unchanged.
  w.errorCheckPrecision = o.errorCheckPrecision > 1.0f ? o.errorCheckPrecision : 1.0f;
  return w;
}

}  // namespace decimator
