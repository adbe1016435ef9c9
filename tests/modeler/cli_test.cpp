// The modeler tool: exit status, messages and output files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/host_api.h"
#include "modeler/large_page_heap.h"
#include "modeler/runner.h"
#include "modeler/scene_io.h"
#include "tests/modeler/modeler_cli.h"

namespace {

using modeler::Scene;
using modeler_test::exists;
using modeler_test::modeler;
using modeler_test::Outcome;
using modeler_test::ownFile;
using modeler_test::slurp;

class ModelerTool : public testing::Test {
 protected:
  void SetUp() override {
    input = ownFile("quad.off");
    std::ofstream(input) << "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n";
    output = ownFile("out.json");
    std::remove(output.c_str());
  }
  void TearDown() override {
    std::remove(input.c_str());
    std::remove(output.c_str());
  }
  std::string probe = std::string(PROBE_MODULE_DIR) + "/probe_good.so";
  std::string input, output;
};

TEST_F(ModelerTool, RunsACommandWithScriptedAnswersAndWritesTheScene) {
  Outcome run = modeler("run " + probe + " " + input + " --args panel --set \"Count=12\" --set \"Mode=beta\" -o " + output);
  EXPECT_EQ(run.status, 3) << run.err;   // the probe's panel changes nothing in the scene
  EXPECT_NE(run.err.find("info: Name=beta;Enabled=0;Count=12;"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("probe: result 0; points 4 (+0), polygons 1 (+0)"), std::string::npos) << run.out;
  EXPECT_TRUE(exists(output));
}

TEST_F(ModelerTool, FailuresExitNonZeroAndWriteNothing) {
  struct Case {
    std::string arguments;
    int status;
    const char* message;
  };
  const std::string bad = ownFile("bad.off");
  std::ofstream(bad) << "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 9\n";
  const Case cases[] = {
      {"run " + probe + " " + bad + " -o " + output, 2, "bad.off:6: point index 9 is out of range"},
      {"run " + probe + " " + input + " --args panel --set \"Colour=red\" -o " + output, 2, "\"Colour\""},
      {"run " + probe + " " + input + " --args bogus -o " + output, 1, "error: unknown probe: bogus"},
      {"run " + probe + " " + input + " --select points:0,9 -o " + output, 2, "--select points: index 9 is out of range (4)"},
      {"run " + probe + " " + input + " --select polygons:1 -o " + output, 2, "--select polygons: index 1 is out of range (1)"},
      {"run " + std::string(PROBE_MODULE_DIR) + "/probe_bad_sync.so " + input + " -o " + output, 2,
       "synchronisation word"},
      {"run nosuchmodule " + input + " -o " + output, 2, "cannot load module"},
      // The module opens while the input is read; a bad input is still the error named first.
      {"run nosuchmodule " + bad + " -o " + output, 2, "bad.off:6: point index 9 is out of range"},
      {"tool nosuchmodule " + bad + " -o " + output, 2, "bad.off:6: point index 9 is out of range"},
      {"run " + probe + " " + input + " --args panel --set \"Count=many\" -o " + output, 2, "\"many\" is not a value"},
      {"frobnicate", 2, "unknown command"},
  };
  for (const Case& c : cases) {
    Outcome run = modeler(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
    EXPECT_FALSE(exists(output)) << c.arguments;
  }
  // A label the panel lacks cancels the panel: the command goes no further than its panel.
  Outcome run = modeler("run " + probe + " " + input + " --args panel --set \"Nope=1\" --set \"Count=4\" -o " + output);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("no panel control is labelled \"Nope\""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("info: cancelled"), std::string::npos) << run.err;
  EXPECT_FALSE(exists(output));
  std::remove(bad.c_str());
}

Scene readBack(const std::string& path) {
  Scene scene;
  std::string error;
  EXPECT_TRUE(modeler::readSceneFile(path, &scene, &error)) << error;
  return scene;
}

// A command that writes its result into a new layer: the output holds the foreground layers when it
// ends unless --layer says otherwise, and "%L" writes one file per layer.
TEST_F(ModelerTool, OutputsHoldTheChosenLayers) {
  using Counts = std::vector<modeler::LayerCount>;
  const std::string objOut = ownFile("layers.obj"), pattern = ownFile("layer-%L.obj");
  struct Case {
    std::string options;
    std::map<std::string, Counts> files;
  };
  const Case cases[] = {
      {"-o " + objOut, {{objOut, Counts{{2, 3, 1}}}}},
      {"-o " + objOut + " --layer all", {{objOut, Counts{{1, 4, 1}, {2, 3, 1}}}}},
      {"-o " + objOut + " --layer 1", {{objOut, Counts{{1, 4, 1}}}}},
      {"-o " + output + " --layer all", {{output, Counts{{1, 4, 1}, {2, 3, 1}}}}},
      {"-o " + pattern + " --layer all", {{ownFile("layer-1.obj"), Counts{{1, 4, 1}}}, {ownFile("layer-2.obj"), Counts{{2, 3, 1}}}}},
  };
  for (const Case& c : cases) {
    Outcome run = modeler("run " + probe + " " + input + " --args layers " + c.options);
    EXPECT_EQ(run.status, 0) << c.options << "\n" << run.err;
    EXPECT_NE(run.out.find("; layers 1 (4 points, 1 polygons), 2 (3 points, 1 polygons); foreground 2\n"),
              std::string::npos)
        << run.out;
    for (const auto& file : c.files) {
      EXPECT_EQ(modeler::countLayers(readBack(file.first)), file.second) << c.options << ": " << file.first;
      std::remove(file.first.c_str());
    }
  }
}

// Whatever can be found wrong is found before the command runs: nothing is computed or written.
TEST_F(ModelerTool, BadOptionsAreRefusedBeforeTheCommandRuns) {
  const std::string folder = ownFile("folder.obj");
  ::mkdir(folder.c_str(), 0700);
  const std::string cases[] = {
      "-o \"\"",
      "-o " + ownFile("out.stl"),
      "-o /nonexistent-folder/out.obj",
      "-o " + folder,
      "-o " + output + " --layer 0",
      "-o " + output + " --layer 11",
      "-o " + output + " --layer some",
      "-o " + output + " --seed -1",
      "-o " + output + " --seed 4294967296",
      "-o " + output + " --seed 12x",
      "-o " + output + " --stop-at-step 0",
      "-o " + output + " --stop-at-step x",
      "-o " + output + " --foreground 0",
      "-o " + output + " --foreground 1 --background 1",
  };
  for (const std::string& options : cases) {
    Outcome run = modeler("run " + probe + " " + input + " --args layers " + options);
    EXPECT_EQ(run.status, 2) << options << "\n" << run.err;
    EXPECT_EQ(run.out.find("probe: result"), std::string::npos) << options << "\n" << run.out;
    EXPECT_FALSE(exists(output)) << options;
  }
  ::rmdir(folder.c_str());
  // The largest seed is taken.
  EXPECT_EQ(modeler("run " + probe + " " + input + " --args layers --seed 4294967295").status, 0);
}

// The input's layers, set on the command line, are the ones a command works on.
TEST_F(ModelerTool, ForegroundAndBackgroundSetTheInputsLayers) {
  const std::string twoLayers = ownFile("two.obj");
  std::ofstream(twoLayers) << "o Layer 1\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no Layer 3\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\n";
  Outcome run = modeler("run " + probe + " " + twoLayers + " --args uvs:Marks --foreground 3 --background 1 --unnamed -o " + output);
  EXPECT_EQ(run.status, 0) << run.err;
  const Scene scene = readBack(output);
  EXPECT_EQ(scene.foregroundLayers, std::vector<int32_t>{3});
  EXPECT_EQ(scene.backgroundLayers, std::vector<int32_t>{});   // only the foreground is written
  EXPECT_EQ(scene.name, "");
  ASSERT_NE(scene.findMap(kMapTypeUv, "Marks"), nullptr);
  EXPECT_EQ(scene.findMap(kMapTypeUv, "Marks")->pointValueCount(), 3u);   // the foreground's points only
  std::remove(twoLayers.c_str());
}

// "all" selects every point or polygon, whatever the mesh's size; a list replaces it.
TEST_F(ModelerTool, SelectionListsTakeAll) {
  struct Case {
    std::string selections;
    size_t points, polygons;
  };
  const Case cases[] = {
      {"--select points:all", 4, 0},
      {"--select polygons:all --select points:1-2", 2, 1},
      {"--select points:all --select polygons:all", 4, 1},
  };
  for (const Case& c : cases) {
    Outcome run = modeler("run " + probe + " " + input + " " + c.selections + " -o " + output);
    EXPECT_EQ(run.status, 3) << c.selections << "\n" << run.err;   // the probe changes nothing
    const Scene scene = readBack(output);
    EXPECT_EQ(scene.selectedPointCount(), c.points) << c.selections;
    EXPECT_EQ(scene.selectedPolygonCount(), c.polygons) << c.selections;
  }
  EXPECT_EQ(modeler("run " + probe + " " + input + " --select points:al -o " + output).status, 2);
}

// Files left in the test's temporary folder under its own prefix (outputs and temporaries).
std::vector<std::string> ownFilesLeft() {
  std::vector<std::string> left;
  const std::string prefix = modeler_test::ownFile("");
  const std::string folder = prefix.substr(0, prefix.find_last_of('/') + 1);
  const std::string stem = prefix.substr(folder.size());
  if (DIR* listing = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.rfind(stem, 0) == 0 && name.find("stdout.txt") == std::string::npos &&
          name.find("stderr.txt") == std::string::npos && name.find("quad.off") == std::string::npos)
        left.push_back(name);
    }
    ::closedir(listing);
  }
  return left;
}

// Removes what an earlier run of the test, stopped midway, left under its prefix.
void removeOwnFilesLeft() {
  const std::string prefix = modeler_test::ownFile("");
  const std::string folder = prefix.substr(0, prefix.find_last_of('/') + 1);
  for (const std::string& name : ownFilesLeft()) {
    const std::string path = folder + name;
    if (std::remove(path.c_str()) != 0) ::rmdir(path.c_str());
  }
}

// Every file a module opens through the host is a regular file or none yet: a pipe named by a file
// control (to read or to write, as the script's answer or as the module's default) or in the argument
// text would block the module for ever. The run is refused before anything is computed.
TEST_F(ModelerTool, FilesAModuleWouldOpenMustNotBePipes) {
  const std::string fifo = ownFile("pipe.log"), fresh = ownFile("fresh.log");
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"--args files: --set \"Log=" + fifo + "\"", "is not a regular file (\"Log\")"},
      {"--args files: --set \"Input=" + fifo + "\"", "is not a regular file (\"Input\")"},
      {"--args files:" + fifo, "is not a regular file (\"Log\")"},   // the module's own default
      {"--args \"panel " + fifo + "\"", "--args: the argument \"" + fifo + "\" names a pipe"},
  };
  for (const Case& c : cases) {
    Outcome run = modeler("run " + probe + " " + input + " " + c.arguments + " -o " + output);
    EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
    EXPECT_EQ(run.err.find("info: Input="), std::string::npos) << c.arguments << "\n" << run.err;
    EXPECT_FALSE(exists(output)) << c.arguments;
  }
  // A file still to be made is what a save control names.
  Outcome run = modeler("run " + probe + " " + input + " --args files: --set \"Log=" + fresh + "\"");
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("info: Input=;Log=" + fresh), std::string::npos) << run.err;
  std::remove(fifo.c_str());
}

// A result holding a value the readers refuse (not finite, or beyond the float range in which the
// host keeps values) is not written as a success: exit 1, no file, no temporary left; with "%L" not
// even the files of the other layers.
TEST_F(ModelerTool, ResultsAFileCannotHoldAreNotWritten) {
  struct Case {
    const char* kind;
    std::string options;
    const char* message;
  };
  removeOwnFilesLeft();
  const std::string obj = ownFile("bad.obj"), pattern = ownFile("bad-%L.json");
  const Case cases[] = {
      {"far", "-o " + output, "not written: point 1: coordinate 6.5e+38 is beyond the float range"},
      {"far", "-o " + obj, "not written: point 1: coordinate 6.5e+38 is beyond the float range"},
      {"nan", "-o " + output, "not written: point 2: coordinate nan is not a finite number"},
      {"nan", "-o " + obj, "not written: point 2: coordinate nan is not a finite number"},
      {"uv", "-o " + output, "not written: map TXUV \"UV Texture\", point 0: -inf is not a finite number"},
      {"uv", "-o " + obj, "not written: UV map \"UV Texture\", polygon 0 at point 0: -inf is not a finite number"},
      {"far", "--layer all -o " + pattern, "is beyond the float range"},
  };
  for (const Case& c : cases) {
    Outcome run = modeler("run " + probe + " " + input + " --args bad:" + c.kind + " " + c.options);
    EXPECT_EQ(run.status, 1) << c.kind << " " << c.options << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.kind << " " << c.options << "\n" << run.err;
    EXPECT_EQ(ownFilesLeft(), std::vector<std::string>()) << c.kind << " " << c.options;
  }
  // The same run with finite values is written.
  Outcome run = modeler("run " + probe + " " + input + " --args layers --layer all -o " + pattern);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(exists(ownFile("bad-1.json")) && exists(ownFile("bad-2.json")));
  std::remove(ownFile("bad-1.json").c_str());
  std::remove(ownFile("bad-2.json").c_str());
}

// Exit 2 means nothing was written: an output of one file per layer is checked whole before any file
// is written (a later target that is a folder leaves the earlier ones unwritten and an old file as it
// was), and a layer chosen by number that the result leaves empty is refused.
TEST_F(ModelerTool, OutputsAreWrittenWholeOrNotAtAll) {
  removeOwnFilesLeft();
  const std::string pattern = ownFile("whole-%L.json"), first = ownFile("whole-1.json"), second = ownFile("whole-2.json");
  std::ofstream(first) << "old\n";
  ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
  Outcome run = modeler("run " + probe + " " + input + " --args layers --layer all -o " + pattern);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find(second + ": not a regular file"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("wrote "), std::string::npos) << run.err;
  EXPECT_EQ(slurp(first), "old\n");
  ::rmdir(second.c_str());
  std::remove(first.c_str());

  for (const std::string& options : {"--layer 7 -o " + output, "--layer 7 -o " + pattern}) {
    run = modeler("run " + probe + " " + input + " --args layers " + options);
    EXPECT_EQ(run.status, 2) << options << "\n" << run.err;
    EXPECT_NE(run.err.find("--layer 7: the layer holds nothing (layers in use: 1 2)"), std::string::npos) << run.err;
    EXPECT_EQ(ownFilesLeft(), std::vector<std::string>()) << options;
  }
}

// A scene whose foreground and background share a layer is one the host cannot hold: `info` and
// `run` refuse it alike.
TEST_F(ModelerTool, InfoAndRunShareTheRuleOnForegroundAndBackground) {
  Scene scene;
  scene.addPolygon({scene.addPoint(0, 0, 0), scene.addPoint(1, 0, 0), scene.addPoint(0, 1, 0)});
  scene.backgroundLayers = {1};
  const std::string both = ownFile("both.json");
  std::string error;
  ASSERT_TRUE(modeler::writeSceneFile(both, scene, &error)) << error;
  for (const std::string& command : {"info " + both, "run " + probe + " " + both + " --args layers -o " + output}) {
    Outcome run = modeler(command);
    EXPECT_EQ(run.status, 2) << command << "\n" << run.err;
    EXPECT_NE(run.err.find("layer 1 cannot be both a foreground and a background layer"), std::string::npos)
        << command << "\n" << run.err;
  }
  EXPECT_FALSE(exists(output));
  std::remove(both.c_str());
}

// A command that writes a UV map and leaves another current: the OBJ holds the map the summary names.
TEST_F(ModelerTool, ObjHoldsTheUvMapTheCommandWrote) {
  const std::string textured = ownFile("textured.obj"), objOut = ownFile("uvs.obj");
  std::ofstream(textured) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nf 1/1 2/1 3/1\n";
  Outcome run = modeler("run " + probe + " " + textured + " --args 'uvs:New\"Map' -o " + objOut);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("maps written: TXUV \"New\"Map\""), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("did not make it current"), std::string::npos) << run.err;
  const std::string text = slurp(objOut);
  EXPECT_NE(text.find("vt 0.125 0.75\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("vt 0.5 0.5\n"), std::string::npos) << text;
  std::remove(textured.c_str());
  std::remove(objOut.c_str());
}

TEST_F(ModelerTool, ListsControlsAndSummarisesScenes) {
  Outcome controls = modeler("controls " + probe);
  EXPECT_EQ(controls.status, 0) << controls.err;
  EXPECT_NE(controls.out.find("\"Name\" (EditControl) = \"first\""), std::string::npos) << controls.out;
  EXPECT_NE(controls.out.find("\"Mode\" (PopDownControl) = \"alpha\"  items: \"alpha\", \"beta\", \"gamma\""),
            std::string::npos)
      << controls.out;

  Outcome sample = modeler("sample two-rims -o " + output);
  EXPECT_EQ(sample.status, 0) << sample.err;
  Outcome info = modeler("info " + output);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("points: 288 (selected 0)"), std::string::npos) << info.out;
  EXPECT_EQ(modeler("--help").status, 0);
  EXPECT_EQ(modeler("run --help").status, 0);

  // Per layer counts, and each surface's colour map and texture layers.
  const std::string textured = ownFile("info.obj");
  std::ofstream(textured) << "o Layer 2\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nvt 0 0\nvt 1 0\nvt 0 1\n"
                             "usemtl Skin\nf 1/1 2/2 3/3\n";
  info = modeler("info " + textured);
  EXPECT_EQ(info.status, 0) << info.err;
  for (const char* line : {"layer 2: 3 points (selected 0), 1 polygons (selected 0)\n",
                           "surface \"Skin\": 1 polygons; colour map RGB  \"Vertex Color\"\n",
                           "  texture BaseColor layer 1: image through UV map \"UV Texture\"\n"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  std::remove(textured.c_str());
}

// "run" on a large input works with the allocator's heap on large pages: the program starts again
// with the tunable added to the caller's own, and a caller's own choice of it stands; a small input
// is not worth the restart, and a program already restarted never restarts again. The probe tells
// what the module's process holds; the tunable is set for the restarted program only.
TEST_F(ModelerTool, LargeInputsRunWithTheLargePageHeapUnlessTheCallerChoseOtherwise) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "the large-page heap is a glibc tunable";
#endif
  const std::string large = ownFile("large.off");
  {
    // Unused points, each written long, make the file large; one triangle is the mesh.
    const std::string unused = "0." + std::string(120, '0') + " 0 0\n";
    const long long points = modeler::kLargePageHeapFromBytes / (long long)unused.size() + 4;
    std::ofstream file(large);
    file << "OFF\n" << points << " 1 0\n0 0 0\n1 0 0\n0 1 0\n";
    for (long long i = 3; i < points; ++i) file << unused;
    file << "3 0 1 2\n";
  }
  struct Case {
    const char* given;   // null: unset
    bool large;
    bool restartedAlready;
    const char* seen;
  };
  const Case cases[] = {
      {nullptr, true, false, "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=0", true, false, "GLIBC_TUNABLES=glibc.malloc.hugetlb=0"},
      {"glibc.malloc.arena_max=4", true, false, "GLIBC_TUNABLES=glibc.malloc.arena_max=4:glibc.malloc.hugetlb=1"},
      {nullptr, false, false, "GLIBC_TUNABLES unset"},
      {"glibc.malloc.arena_max=4", false, false, "GLIBC_TUNABLES=glibc.malloc.arena_max=4"},
      {nullptr, true, true, "GLIBC_TUNABLES unset"},
  };
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::string kept = before != nullptr ? before : "";
  for (const Case& c : cases) {
    if (c.given != nullptr)
      setenv("GLIBC_TUNABLES", c.given, 1);
    else
      unsetenv("GLIBC_TUNABLES");
    if (c.restartedAlready)
      setenv("MESHTOOLS_LARGE_PAGE_HEAP", "1", 1);
    else
      unsetenv("MESHTOOLS_LARGE_PAGE_HEAP");
    Outcome run = modeler("run " + probe + " " + (c.large ? large : input) +
                          " --args environment:GLIBC_TUNABLES -o " + output);
    EXPECT_EQ(run.status, 3) << run.err;   // the probe changes nothing
    EXPECT_NE(run.err.find(std::string("info: ") + c.seen + "\n"), std::string::npos) << run.err;
    // The run's own arguments reached the restarted program: it wrote its output.
    EXPECT_TRUE(exists(output)) << c.seen;
    std::remove(output.c_str());
  }
  // "tool" starts again the same way: the probe tool tells what its process holds.
  unsetenv("GLIBC_TUNABLES");
  unsetenv("MESHTOOLS_LARGE_PAGE_HEAP");
  setenv("PROBE_TOOL_SAY", "GLIBC_TUNABLES", 1);
  for (const bool isLarge : {true, false}) {
    const Outcome session = modeler("tool " + std::string(PROBE_MODULE_DIR) + "/probe_tool.so " + (isLarge ? large : input));
    const char* seen = isLarge ? "info: GLIBC_TUNABLES=glibc.malloc.hugetlb=1\n" : "info: GLIBC_TUNABLES unset\n";
    EXPECT_NE(session.err.find(seen), std::string::npos) << session.err;
  }
  unsetenv("PROBE_TOOL_SAY");
  if (before != nullptr)
    setenv("GLIBC_TUNABLES", kept.c_str(), 1);
  else
    unsetenv("GLIBC_TUNABLES");
  std::remove(large.c_str());
}

// On a closed mesh the unfolder maps nothing: the run says so plainly, tells what to do, and exits 3.
TEST_F(ModelerTool, UnfolderOnAClosedMeshSaysNothingWasMapped) {
  const std::string unfolder = std::string(MESHTOOLS_MODULE_DIR) + "/unfolder.so";
  if (!exists(unfolder)) GTEST_SKIP() << "no unfolder module";
  const std::string cube = ownFile("cube.json");
  ASSERT_EQ(modeler("sample cube -o " + cube).status, 0);
  Outcome run = modeler("run unfolder " + cube + " --seed 1 -o " + output);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("info: This mesh can not be developed"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("modeler: nothing was mapped"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("seam tool"), std::string::npos) << run.err;
  EXPECT_TRUE(exists(output));
  std::remove(output.c_str());

  // Values the panel refuses stop the run before anything is computed.
  for (const char* options : {"--set Approximation=150", "--set \"Separate Edge=on\" --set \"Edge Data=/dev/zero\""}) {
    run = modeler("run unfolder " + cube + " " + options + " -o " + output);
    EXPECT_EQ(run.status, 2) << options << "\n" << run.err;
    EXPECT_EQ(run.err.find("can not be developed"), std::string::npos) << options << "\n" << run.err;
    EXPECT_FALSE(exists(output)) << options;
  }
  std::remove(cube.c_str());
}

}  // namespace
