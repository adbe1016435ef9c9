/*
 * Tests hostwrap's host-state set-up and command helpers against modeler::Host. initHostState
 * looks up the product information first and stops at once without it, needs each of its other
 * services, and takes missing value globals as 0. The command helpers look a command's code up,
 * keep non-zero codes in commandCodeCache and repeat lookups that answered 0, then pass their
 * arguments as CommandValue records to the command local's execute. The last test sends SETLAYER
 * and SETBLAYER through the host and checks that a later edit lands in the chosen layer.
 */
#include "hostwrap/host_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostwrap/host_state.h"
#include "modeler/host.h"

namespace {

using namespace hostwrap;

// A lookup that records every name asked for and answers through the stand-in host.
std::vector<std::string> askedNames;
void* recordingLookup(const char* name, int32_t mode) {
  askedNames.push_back(name);
  // Answers through the current host's own lookup, so the recording changes no answer.
  return modeler::Host::globalLookup()(name, mode);
}

TEST(HostState, MissingProductInfoStopsAtOnce) {
  modeler::Host host;
  modeler::Host::Scope scope(host);
  host.withholdService("Product Info");
  askedNames.clear();
  EXPECT_EQ(initHostState(recordingLookup, host.commandLocal("")), nullptr);
  // Only one name was asked for: the set-up gives up before any other lookup.
  EXPECT_EQ(askedNames, std::vector<std::string>{"Product Info"});
}

TEST(HostState, ValueGlobalsMayBeMissingServicesMayNot) {
  struct Case {
    const char* withheld;
    bool initialises;
  };
  const Case cases[] = {
      {"", true},
      {"System ID", true},
      {"Locale Info", true},
      {"LWM: Dynamic Monitor", false},
      {"LWM: State Query 3", false},
      {"Surface Functions 2", false},
      {"LWM: Font List", false},
      {"Host Display Info", false},
      {"File Request", false},
      {"Info Messages 2", false},
      {"Directory Info", false},
  };
  for (const Case& c : cases) {
    modeler::Host host;
    modeler::Host::Scope scope(host);
    // An empty name withholds nothing, the case in which every value is present.
    if (*c.withheld) host.withholdService(c.withheld);
    HostState* state = initHostState(modeler::Host::globalLookup(), host.commandLocal(""));
    EXPECT_EQ(state != nullptr, c.initialises) << c.withheld;
    // A value the host does not give is 0; the stand-in gives both otherwise.
    if (state) {
      EXPECT_EQ(state->systemId == 0, std::string(c.withheld) == "System ID") << c.withheld;
      EXPECT_EQ(state->localeId == 0, std::string(c.withheld) == "Locale Info") << c.withheld;
    }
  }
}

TEST(HostState, DecodesTheProductWord) {
  modeler::Host host;
  modeler::Host::Scope scope(host);
  HostState* state = initHostState(modeler::Host::globalLookup(), host.commandLocal(""));
  ASSERT_NE(state, nullptr);
  // The stand-in answers version 11.6, build 2000, product 1.
  EXPECT_FLOAT_EQ(state->hostVersion, 11.6f);
  EXPECT_EQ(state->hostBuild, 2000);
  EXPECT_EQ(state->productCode, 1);
  EXPECT_EQ(state->executeFlags, 0);
}

// A command local that counts lookups and keeps the argument records of each execute.
struct FakeLocal {
  int lookups = 0;
  int32_t answerCode = 17;
  std::vector<std::vector<CommandValue>> executed;
  // Counts each lookup and answers the code the test set, so setting 0 makes the command look
  // unknown to the host.
  static int32_t lookup(void* data, const char*) {
    FakeLocal* self = static_cast<FakeLocal*>(data);
    ++self->lookups;
    return self->answerCode;
  }
  static int32_t execute(void* data, int32_t code, int32_t argc, const CommandValue* argv, int32_t, CommandValue*) {
    FakeLocal* self = static_cast<FakeLocal*>(data);
    self->executed.emplace_back(argv, argv + argc);
    // Execute answers 5 for code 0 and 0 otherwise, so a helper that ran without a known code
    // leaves lastResult 5 and answers false.
    return code == 0 ? 5 : 0;
  }
  CommandLocal local() {
    CommandLocal l{};
    l.data = this;
    l.argument = "";
    l.lookup = lookup;
    l.execute = execute;
    return l;
  }
};

TEST(HostCommands, CodeIsLookedUpOnceAndZeroIsRetried) {
  modeler::Host host;
  modeler::Host::Scope scope(host);
  FakeLocal fake;
  CommandLocal local = fake.local();
  // The code cache is global; it is reset so that codes cached by earlier tests do not skip the
  // lookups counted here.
  commandCodeCache() = CommandCodeCache{};
  ASSERT_NE(initHostState(modeler::Host::globalLookup(), &local), nullptr);

  fake.answerCode = 0;   // the host does not know the command yet
  EXPECT_FALSE(runSetBLayerCommand("2"));
  EXPECT_EQ(hostState()->lastResult, 5);
  EXPECT_FALSE(runSetBLayerCommand("2"));
  EXPECT_EQ(fake.lookups, 2) << "a lookup that answered 0 is repeated";

  fake.answerCode = 17;
  EXPECT_TRUE(runSetLayerCommand("1"));
  EXPECT_TRUE(runSetLayerCommand("2 3"));
  EXPECT_TRUE(runSetLayerCommand("4"));
  // SETBLAYER made two lookups because each answered 0; SETLAYER adds one and its three runs reuse
  // the cached code.
  EXPECT_EQ(fake.lookups, 3) << "SETLAYER looked up once, then cached";
  EXPECT_EQ(hostState()->lastResult, 0);
}

TEST(HostCommands, ArgumentRecordsOfOptionalArguments) {
  modeler::Host host;
  modeler::Host::Scope scope(host);
  FakeLocal fake;
  CommandLocal local = fake.local();
  ASSERT_NE(initHostState(modeler::Host::globalLookup(), &local), nullptr);

  // With -1 the optional integer record is typed kValueNone; with 5 it is an integer whose value
  // and default are both 5.
  runSetObjectCommand("obj", -1);
  runSetObjectCommand("obj", 5);
  // A null second argument also becomes a kValueNone record, keeping two records per execute.
  runCmdSeqCommand("seq", nullptr);
  ASSERT_EQ(fake.executed.size(), 3u);
  ASSERT_EQ(fake.executed[0].size(), 2u);
  EXPECT_EQ(fake.executed[0][0].type, kValueText);
  EXPECT_STREQ(fake.executed[0][0].text, "obj");
  EXPECT_EQ(fake.executed[0][0].textLength, 0);
  EXPECT_EQ(fake.executed[0][1].type, kValueNone);
  EXPECT_EQ(fake.executed[1][1].type, kValueInteger);
  EXPECT_EQ(fake.executed[1][1].intValue, 5);
  EXPECT_EQ(fake.executed[1][1].intDefault, 5);
  ASSERT_EQ(fake.executed[2].size(), 2u);
  EXPECT_EQ(fake.executed[2][1].type, kValueNone);
}

TEST(HostCommands, SetLayerThroughTheStandInMovesLaterEdits) {
  modeler::Scene scene;
  scene.addPoint(0, 0, 0, 1);
  modeler::Host host(scene);
  modeler::Host::Scope scope(host);
  commandCodeCache() = CommandCodeCache{};   // codes of the fake host of earlier tests mean nothing here
  ASSERT_NE(initHostState(modeler::Host::globalLookup(), host.commandLocal("")), nullptr);
  ASSERT_TRUE(runSetLayerCommand("3"));
  ASSERT_TRUE(runSetBLayerCommand("1"));
  EXPECT_EQ(host.scene().primaryLayer(), 3);
  EXPECT_EQ(host.scene().backgroundLayers, std::vector<int32_t>{1});

  // The edit begins after the layer commands, so its new point must fall in primary layer 3.
  EditOperation* edit = hostState()->commandLocal->beginEdit(0, 0, kEditScopeAll);
  ASSERT_NE(edit, nullptr);
  const double p[3] = {1, 2, 3};
  EXPECT_NE(edit->addPoint(edit->state, p), nullptr);
  edit->end(edit->state, 0, 0);
  ASSERT_EQ(host.scene().points.size(), 2u);
  // Index 1 because the scene already held one point, added in layer 1.
  EXPECT_EQ(host.scene().points[1].layer, 3);

  EXPECT_FALSE(runSetLayerCommand("not-a-layer")) << "a refused command answers false";
  // A refused command leaves a non-zero lastResult.
  EXPECT_NE(hostState()->lastResult, 0);
}

}  // namespace
