// The decimator's argument string, Goal text and the values a run derives from its options.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/decimator/decimator_options.h"
#include "plugins/decimator/goal_list.h"

namespace {

using decimator::DecimatorOptions;
using decimator::RunMapNames;

const char* kFullArguments =
    "\"0.5 0.25\" 6 21 1 1 1 30 7 40 8 50 60 70 1 \"Imp Map\" 1 2.5 3.5 4 1 <Env Map> /tmp/log.txt";

TEST(DecimatorArguments, TwentyTwoValuesFillEveryOption) {
  DecimatorOptions o;
  RunMapNames names;
  ASSERT_TRUE(decimator::readDecimatorArguments(kFullArguments, o, names));
  EXPECT_STREQ(o.goalText, "0.5 0.25");
  EXPECT_EQ(o.surfaceBorderWeight, 6.0f);
  EXPECT_EQ(o.boundaryPreservationWeight, 21.0f);
  EXPECT_EQ(o.preserveSelected, 1);
  EXPECT_EQ(o.preserveVolume, 1);
  EXPECT_EQ(o.continuous, 1);
  EXPECT_EQ(o.vertexColorWeight, 30.0f);
  EXPECT_EQ(o.vertexColorBorderWeight, 7.0f);
  EXPECT_EQ(o.vertexUvWeight, 40.0f);
  EXPECT_EQ(o.vertexUvBorderWeight, 8.0f);
  EXPECT_EQ(o.weightMapWeight, 50.0f);
  EXPECT_EQ(o.endoMorphWeight, 60.0f);
  EXPECT_EQ(o.subpatchWeightWeight, 70.0f);
  EXPECT_EQ(o.useImportanceMap, 1);
  EXPECT_EQ(names.importance, "Imp Map");
  EXPECT_EQ(o.useEnvelope, 1);
  EXPECT_EQ(o.outerEnvelope, 2.5f);
  EXPECT_EQ(o.innerEnvelope, 3.5f);
  EXPECT_EQ(o.errorCheckPrecision, 4.0f);
  EXPECT_EQ(o.useEnvelopeMap, 1);
  EXPECT_EQ(names.envelope, "Env Map");
  EXPECT_STREQ(o.logFilePath, "/tmp/log.txt");
  EXPECT_EQ(o.outputLogFile, 1);
  // The panel's remembered choices are not touched by arguments.
  EXPECT_EQ(o.importanceMapName, "");
  EXPECT_EQ(o.envelopeMapName, "");
}

TEST(DecimatorArguments, MissingValuesEndTheReadAndKeepWhatCameBefore) {
  struct Case {
    const char* text;
    float surfaceBorder;   // expected after the read
    int32_t continuous;
  };
  const Case cases[] = {
      {"", 5.0f, 0},                          // no token at all
      {"   ", 5.0f, 0},                       // blanks only
      {".3 9", 9.0f, 0},                      // two values
      {".3 9 20 0 0 1 10 5 10 5 10 10 10 0 \"\" 0 1 1 3 0 \"\"", 9.0f, 1},   // 21 values
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DecimatorOptions o;
    RunMapNames names;
    EXPECT_FALSE(decimator::readDecimatorArguments(c.text, o, names));
    EXPECT_EQ(o.surfaceBorderWeight, c.surfaceBorder);
    EXPECT_EQ(o.continuous, c.continuous);
    EXPECT_EQ(o.outputLogFile, 0);
  }
}

TEST(DecimatorArguments, NumberFormsFollowTheDecimalGrammar) {
  struct Case {
    const char* token;   // the 2nd value (float) and, repeated, the 4th (int32)
    float asFloat;
    int32_t asInt;
  };
  const Case cases[] = {
      {"1e2", 100.0f, 1},           // an integer read stops at the 'e'
      {"-3.5", -3.5f, -3},
      {"+.5", 0.5f, 7},             // no digit before the point: no integer, value kept
      {"7abc", 7.0f, 7},
      {"abc", 5.0f, 7},             // not a number: kept
      {"nan", 5.0f, 7},
      {"inf", 5.0f, 7},
      {"0x10", 0.0f, 0},            // hexadecimal is read as its leading 0
      {"1e400", FLT_MAX, 1},        // saturates
      {"-99999999999", -1e11f, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    DecimatorOptions o;
    o.preserveSelected = 7;
    RunMapNames names;
    const std::string text = std::string(".5 ") + c.token + " 20 " + c.token +
                             " 0 0 10 5 10 5 10 10 10 0 \"\" 0 1 1 3 0 \"\" \"\"";
    ASSERT_TRUE(decimator::readDecimatorArguments(text.c_str(), o, names));
    EXPECT_EQ(o.surfaceBorderWeight, c.asFloat);
    EXPECT_EQ(o.preserveSelected, c.asInt);
  }
}

TEST(DecimatorArguments, NamesPathsAndUnclampedValues) {
  DecimatorOptions o;
  RunMapNames names{"old", "old"};
  const std::string longGoal(600, '9');
  const std::string text = longGoal + " 5 20 0 0 0 10 5 10 5 10 10 10 1 \"\" 1 -2 -3 0.5 1 <> \"\" extra tokens";
  ASSERT_TRUE(decimator::readDecimatorArguments(text.c_str(), o, names));
  EXPECT_EQ(std::strlen(o.goalText), 511u);
  EXPECT_EQ(names.importance, "");   // empty token: none
  EXPECT_EQ(names.envelope, "");
  EXPECT_EQ(o.outerEnvelope, -2.0f);  // stored as given ...
  EXPECT_EQ(o.errorCheckPrecision, 0.5f);
  EXPECT_EQ(o.outputLogFile, 0);      // empty path: no log
  // ... while the run works with magnitudes and a precision of at least 1.
  const decimator::RunWeights w = decimator::runWeights(o);
  EXPECT_EQ(w.outerEnvelope, 0.0f);
  EXPECT_EQ(w.innerEnvelope, 0.0f);
  EXPECT_EQ(w.errorCheckPrecision, 1.0f);
}

TEST(DecimatorArguments, RunWeightsArePerCentMagnitudes) {
  DecimatorOptions o;
  o.vertexColorWeight = 25.0f;
  o.vertexUvWeight = -10.0f;
  o.weightMapWeight = 0.0f;
  o.endoMorphWeight = FLT_MAX;
  o.subpatchWeightWeight = 100.0f;
  o.boundaryPreservationWeight = -1.0f;
  o.vertexColorBorderWeight = -5.0f;
  const decimator::RunWeights w = decimator::runWeights(o);
  EXPECT_EQ(w.colour, double(25.0f / 100.0f));
  EXPECT_EQ(w.uv, 0.0);
  EXPECT_EQ(w.weightMap, 0.0);
  EXPECT_EQ(w.morph, double(FLT_MAX / 100.0f));
  EXPECT_EQ(w.subpatch, 1.0);
  EXPECT_EQ(w.boundaryPreservation, 0.0);
  EXPECT_EQ(w.surfaceBorder, 5.0);
  EXPECT_EQ(w.colourBorder, 0.0f);
  EXPECT_EQ(w.uvBorder, 5.0f);
}

TEST(DecimatorGoals, GoalTextTable) {
  struct Case {
    const char* text;
    int32_t polygons;
    std::vector<int32_t> goals;   // largest first
  };
  const Case cases[] = {
      {".5", 1000, {500}},
      {"0.5 0.25", 1000, {500, 250}},
      {"1", 1000, {1}},                 // 1 is an absolute count
      {"0.999", 1000, {999}},
      {"500 500", 1000, {500}},
      {"250 500", 1000, {500, 250}},
      {"0.5, 0.25", 1000, {500}},       // the comma ends the reading
      {"  120\t0.1 ", 1000, {120, 100}},
      {"300abc 200", 1000, {300}},
      {"", 1000, {}},
      {"abc 0.5", 1000, {}},
      {"0", 1000, {0}},
      {"-0.5 -20", 1000, {0}},          // negative goals ask for as few polygons as possible
      {"1e12", 1000, {INT32_MAX}},
      {"0.3333", 7, {2}},               // truncated toward zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decimator::readGoals(c.text, c.polygons), c.goals);
  }
}

}  // namespace
