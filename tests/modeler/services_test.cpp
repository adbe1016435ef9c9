// The stand-in's global services, host commands and monitor, called as a module would.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/scene.h"

namespace {

using modeler::Host;
using modeler::Scene;

// Two points, the second on layer 3 (addPoint's fourth argument is the layer, as in the aim test),
// and three maps made in the order First, Set, Second, so type-wide map indices run 0 to 2 in that
// order while the UV indices run 0 to 1.
Scene sceneWithMaps() {
  Scene scene;
  scene.addPoint(0, 0, 0);
  scene.addPoint(1, 0, 0, 3);
  scene.map(kMapTypeUv, "First", 2);
  scene.map(kMapTypePick, "Set", 0);
  scene.map(kMapTypeUv, "Second", 2);
  // Only the UV type gets a current map, which is why currentMap answers null for the pick type
  // below.
  scene.currentMaps[kMapTypeUv] = "Second";
  // The surface Skin has colour map Paint and one Diffuse texture with one layer naming Second;
  // the surface test reads that layer's projection and vertex map handle.
  scene.surfaces.push_back({"Skin", "Paint", {{"Diffuse", {{0, 5, "Second"}}}}});
  return scene;
}

// Calls the host's global lookup with a service name and 0 and casts the untyped answer to the
// service's table; it answers null for a withheld or unknown name, and the tests call it only
// after a Host::Scope for their host is made.
template <typename Service>
Service* lookup(const char* name) {
  return static_cast<Service*>(Host::globalLookup()(name, 0));
}

// Each listed service is found first, then withheld, and from then on the same lookup answers
// null.
TEST(Services, EveryServiceCanBeWithheld) {
  Host host;
  Host::Scope scope(host);
  const char* names[] = {kServiceMessages,    kServiceSceneObjects, kServiceStateQuery,    kServiceMonitor,
                         kServicePanels,      kServiceXPanel,       kServiceSurfaces,      kServiceTextures,
                         kServiceDisplayInfo, kServiceProductInfo,  kServiceSystemId,      kServiceLocaleInfo,
                         kServiceFontList,    kServiceFileRequest,  kServiceDirectoryInfo};
  for (const char* name : names) {
    EXPECT_NE(Host::globalLookup()(name, 0), nullptr) << name;
    // Withholding acts on the lookups made after it, so the found-then-missing pair checks exactly
    // that one call.
    host.withholdService(name);
    EXPECT_EQ(Host::globalLookup()(name, 0), nullptr) << name;
  }
  // An unknown name answers null just as a withheld one does.
  EXPECT_EQ(Host::globalLookup()("No Such Service", 0), nullptr);
}

TEST(Services, SceneObjectsAndStateQueryDescribeTheScene) {
  Host host(sceneWithMaps());
  Host::Scope scope(host);
  auto* objects = lookup<SceneObjectsService>(kServiceSceneObjects);
  // Counts are per type, and type 0 counts every map: 2 UV maps plus 1 pick map gives 3.
  EXPECT_EQ(objects->mapCount(kMapTypeUv), 2);
  EXPECT_EQ(objects->mapCount(0), 3);
  // Indexes within the type: UV index 1 is Second, and index 2 is past the two UV maps, so the
  // answer is null.
  EXPECT_STREQ(objects->mapName(kMapTypeUv, 1), "Second");
  EXPECT_EQ(objects->mapName(kMapTypeUv, 2), nullptr);
  // The pick map was made with dimension 0 in sceneWithMaps.
  EXPECT_EQ(objects->mapDimension(kMapTypePick, 0), 0);
  // Indexes across all maps in creation order, so index 1 is Set, the pick map.
  EXPECT_EQ(objects->mapType(1), kMapTypePick);

  auto* state = lookup<StateQueryService>(kServiceStateQuery);
  // Second comes from currentMaps as set in sceneWithMaps; the pick type has no entry there and
  // answers null.
  EXPECT_STREQ(state->currentMap(1, &kMapTypeUv), "Second");
  EXPECT_EQ(state->currentMap(1, &kMapTypePick), nullptr);
  // Only layer 1 is in the foreground of this scene.
  EXPECT_STREQ(state->layerList(kLayersForeground, nullptr), "1");
  // Layers 1 and 3 hold points, so of layers 1 to 10 those two are left out of the empty list.
  EXPECT_STREQ(state->layerList(kLayersEmpty, nullptr), "2 4 5 6 7 8 9 10");
  EXPECT_STREQ(state->objectName(), "Unnamed");
  host.scene().name.clear();   // an object never saved has no name
  // After its name is cleared, the object's name is answered as null, not as an empty text.
  EXPECT_EQ(state->objectName(), nullptr);
}

TEST(Services, SurfaceTextureLayersGiveTheEditsMapHandle) {
  Host host(sceneWithMaps());
  Host::Scope scope(host);
  auto* surfaces = lookup<SurfaceService>(kServiceSurfaces);
  auto* textures = lookup<TextureService>(kServiceTextures);
  // byName answers an array ended by a null entry; found[1] being null shows that only one surface
  // is named Skin.
  const SurfaceId* found = surfaces->byName("Skin", nullptr);
  ASSERT_NE(found[0], nullptr);
  EXPECT_EQ(found[1], nullptr);
  EXPECT_STREQ(surfaces->colourMap(found[0]), "Paint");
  // A texture name the surface does not hold answers null.
  EXPECT_EQ(surfaces->texture(found[0], "Bump"), nullptr);
  TextureId texture = surfaces->texture(found[0], "Diffuse");
  TextureLayerId layer = textures->firstLayer(texture);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(textures->nextLayer(texture, layer), nullptr);
  int32_t projection = 0;
  VertexMapId handle = nullptr;
  // parameter answers 1 when it fills the value through the given pointer.
  EXPECT_EQ(textures->parameter(layer, kTextureProjection, &projection), 1);
  EXPECT_EQ(projection, kProjectionUv);
  EXPECT_EQ(textures->parameter(layer, kTextureVertexMap, &handle), 1);
  // The edit's selectMap answers the very handle the texture layer gave for Second, so a handle
  // read from a texture works in an edit.
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  EXPECT_EQ(edit->selectMap(edit->state, nullptr, kMapTypeUv, "Second"), handle);
  // The edit is ended here; while it is open the host refuses commands, as
  // RefusedWhileAnEditIsOpen shows.
  edit->end(edit->state, 0, 0);
}

TEST(Services, MessagesAreRecordedWithTheirSecondLine) {
  Host host;
  Host::Scope scope(host);
  auto* messages = lookup<MessageService>(kServiceMessages);
  messages->info("This mesh can not be developed", nullptr);
  messages->error("cannot open file", "/tmp/x");
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0].kind, modeler::MessageRecord::Info);
  // A null second text is recorded as absent, not as an empty text.
  EXPECT_FALSE(host.messages[0].hasSecondText);
  EXPECT_EQ(host.messages[1].kind, modeler::MessageRecord::Error);
  EXPECT_EQ(host.messages[1].secondText, "/tmp/x");
}

TEST(Services, MonitorRecordsAndAnswersStopAtTheGivenStep) {
  Host host;
  // The host's monitor answers stop from the third step call on.
  host.monitorStopAtStep = 3;
  Host::Scope scope(host);
  auto* monitors = lookup<MonitorService>(kServiceMonitor);
  ProgressMonitor* monitor = monitors->create("", "");
  ASSERT_NE(monitor, nullptr);
  monitor->init(monitor->data, 10);
  EXPECT_EQ(monitor->step(monitor->data, 1), 0);
  EXPECT_EQ(monitor->step(monitor->data, 1), 0);
  // The third step is the first to answer stop; the two before it answer 0.
  EXPECT_NE(monitor->step(monitor->data, 1), 0);
  monitor->done(monitor->data);
  monitors->destroy(monitor);
  // Seven events: create, init, three steps, done and destroy, which is why Init sits at index 1.
  ASSERT_EQ(host.monitorEvents.size(), 7u);
  EXPECT_EQ(host.monitorEvents[1].kind, modeler::MonitorEvent::Init);
  EXPECT_EQ(host.monitorEvents[1].count, 10u);
  EXPECT_EQ(host.monitorEvents.back().kind, modeler::MonitorEvent::Destroy);
  // No host error means the create, init, step, done, destroy order was accepted.
  EXPECT_TRUE(host.hostErrors.empty());
}

// A monitor stepped once per unit of work keeps one run per change of the count, and every read
// (size, index, iteration, front, back) still sees each step on its own, in order.
TEST(Services, MonitorLogKeepsRunsOfStepsAndReadsThemOneByOne) {
  Host host;
  // Stop is answered from the 200,003rd step call on, counting every step and not the runs the log
  // keeps.
  host.monitorStopAtStep = 200003;
  Host::Scope scope(host);
  auto* monitors = lookup<MonitorService>(kServiceMonitor);
  ProgressMonitor* monitor = monitors->create("Reducing", "mesh");
  monitor->init(monitor->data, 400000);
  const uint32_t counts[] = {2, 2, 1, 2, 2, 2};   // one step of another count, then a long run
  int32_t stops = 0;
  // Each stop answer must be 1 for the total of 4 below to hold.
  for (uint32_t count : counts) stops += monitor->step(monitor->data, count);
  for (int i = 0; i < 200000; ++i) stops += monitor->step(monitor->data, 2);
  monitor->done(monitor->data);
  monitors->destroy(monitor);
  // The stop answer counts steps, not runs: the 200,003rd of the 200,006 steps and the
  // three after it answer stop.
  EXPECT_EQ(stops, 4);
  const modeler::MonitorLog& log = host.monitorEvents;
  // Create, init, 200,006 steps, done and destroy make 200,010 events, each step counted on its
  // own.
  EXPECT_EQ(log.size(), 200010u);
  // Seven runs at most: create, init, the two steps of count 2, the one of count 1, the long run
  // of count 2, done and destroy.
  EXPECT_LE(log.runCount(), 7u);
  EXPECT_EQ(log.front().kind, modeler::MonitorEvent::Create);
  // The monitor's title and second text are kept joined by a bar.
  EXPECT_EQ(log.front().text, "Reducing|mesh");
  EXPECT_EQ(log[1].count, 400000u);
  // Indices 2 to 5 are the first four steps, with counts 2, 2, 1, 2, so index 4 is the lone step
  // of count 1.
  EXPECT_EQ(log[4].count, 1u);
  EXPECT_EQ(log[5].count, 2u);
  EXPECT_EQ(log.back().kind, modeler::MonitorEvent::Destroy);
  size_t steps = 0, events = 0;
  uint64_t sum = 0;
  std::vector<uint32_t> firstCounts;
  for (const modeler::MonitorEvent& e : log) {
    ++events;
    if (e.kind != modeler::MonitorEvent::Step) continue;
    ++steps;
    sum += e.count;
    if (firstCounts.size() < 6) firstCounts.push_back(e.count);
  }
  EXPECT_EQ(events, log.size());
  EXPECT_EQ(steps, 200006u);
  // 2+2+1+2+2+2 = 11 from the first six steps plus 200,000 steps of 2 gives 400,011.
  EXPECT_EQ(sum, 400011u);
  // The first six steps read back one by one in their own order, although the first two share a
  // run.
  EXPECT_EQ(firstCounts, std::vector<uint32_t>(std::begin(counts), std::end(counts)));
}

TEST(HostCommands, LayersAndMapsByCodeAndByText) {
  Host host(sceneWithMaps());
  Host::Scope scope(host);
  // lookup answers a nonzero code for a known command and 0 for an unknown one, which is why code
  // 0 is refused below.
  CommandLocal* local = host.commandLocal("");
  int32_t setLayer = local->lookup(local->data, "SETLAYER");
  int32_t setBLayer = local->lookup(local->data, "SETBLAYER");
  ASSERT_NE(setLayer, 0);
  EXPECT_EQ(local->lookup(local->data, "NOSUCH"), 0);

  CommandValue argument{};
  argument.type = kValueText;
  // A layer list is one text of layer numbers split on spaces.
  argument.text = "3 1";
  CommandValue result{};
  EXPECT_EQ(local->execute(local->data, setLayer, 1, &argument, 0, &result), 0);
  // The layers keep the order they were given in, and the primary layer is the first one listed,
  // 3.
  EXPECT_EQ(host.scene().foregroundLayers, (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(host.scene().primaryLayer(), 3);
  argument.text = "2";
  EXPECT_EQ(local->execute(local->data, setBLayer, 1, &argument, 0, &result), 0);
  EXPECT_EQ(host.scene().backgroundLayers, std::vector<int32_t>{2});

  // Refused: an unknown code, an empty or bad layer list; the layers stay.
  EXPECT_NE(local->execute(local->data, 0, 1, &argument, 0, &result), 0);
  argument.text = "";
  EXPECT_NE(local->execute(local->data, setLayer, 1, &argument, 0, &result), 0);
  argument.text = "11";
  // Layer 11 is refused; the layers set before stay as they were.
  EXPECT_NE(local->execute(local->data, setLayer, 1, &argument, 0, &result), 0);
  EXPECT_EQ(host.scene().foregroundLayers, (std::vector<int32_t>{3, 1}));

  // evaluate takes the whole command as one text: a name, the map type and the quoted map name.
  EXPECT_EQ(local->evaluate(local->data, "SELECTVMAP TXUV \"First\""), 0);
  EXPECT_EQ(host.scene().currentMaps.at(kMapTypeUv), "First");
  EXPECT_NE(local->evaluate(local->data, "SELECTVMAP TXUV \"Missing\""), 0);
  EXPECT_NE(local->evaluate(local->data, "FROBNICATE 1"), 0);
  // Every call is recorded, refused ones too: two accepted executes, three refused ones and three
  // evaluations make 8.
  EXPECT_EQ(host.commands.size(), 8u);
  EXPECT_EQ(host.commands[0].name, "SETLAYER");
  EXPECT_EQ(host.commands[0].arguments, std::vector<std::string>{"3 1"});
}

TEST(HostCommands, RefusedWhileAnEditIsOpen) {
  Host host(sceneWithMaps());
  Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  // While the edit is open the command is refused; once the edit ends the same command is
  // accepted.
  EXPECT_NE(host.runCommand("SETLAYER", {"2"}), 0);
  edit->end(edit->state, 0, 0);
  EXPECT_EQ(host.runCommand("SETLAYER", {"2"}), 0);
}

}  // namespace
