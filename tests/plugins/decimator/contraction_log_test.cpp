// The contraction record of the log, line by line as a reader of the log sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "plugins/decimator/contraction_log.h"

namespace {

using simplify::ChannelMerge;

std::string recordOf(const simplify::SimplifyMesh& mesh, const decimator::LogDivisors& divisors,
                     const simplify::VertexPair& pair) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {};
  decimator::ContractionRecordLog log(file, mesh, divisors);
  log.writeContraction(pair);
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += char(c);
  std::fclose(file);
  return text;
}

mathlib::VectorN vec(std::initializer_list<double> values) {
  return mathlib::VectorN(int(values.size()), values.begin());
}

simplify::AttributeChannel channel(int32_t kind, const std::string& name, int32_t layer) {
  simplify::AttributeChannel c;
  c.kind = kind;
  c.name = name;
  c.layer = layer;
  return c;
}

void addReplaced(ChannelMerge& merge, int32_t index, int32_t target, mathlib::VectorN value) {
  ChannelMerge::Replaced& r = merge.replaced.add();
  r.index = index;
  r.target = target;
  r.value = std::move(value);
}

void addKept(simplify::ReusedList<ChannelMerge::Kept>& list, int32_t index, mathlib::VectorN value) {
  ChannelMerge::Kept& k = list.add();
  k.index = index;
  k.value = std::move(value);
}

// Every line kind: weights by map name, morphs by map key without the subpatch weight, replaced,
// kept and merged values divided by their kind's divisor (a divisor of 0 writes them as they are),
// and a channel whose merge is empty with its title alone.
TEST(ContractionRecord, EveryLineInTheLogsOrderAndUnits) {
  simplify::SimplifyMesh mesh;
  mesh.channels = {channel(simplify::kColourChannel, "", 0), channel(simplify::kUvChannel, "Diffuse", 1),
                   channel(simplify::kUvChannel, "Diffuse", 2)};
  mesh.weightMaps = {{"Bone", 0}, {"Arm", 1}};
  mesh.morphMaps = {{{kMapTypeSpot, "Place"}, 3}, {{kMapTypeMorph, "Lift"}, 0}, {{kMapTypeSubpatch, "Crease"}, 6}};

  simplify::VertexPair pair;
  pair.first = 7;
  pair.second = 3;
  pair.position = mathlib::Vector3(1.0, 2.0, 4.0);
  pair.weights = vec({0.25, 0.75});
  pair.values = vec({0.125, 0.25, 0.5, 1.0, 2.0, 3.0, 0.9});
  pair.channels.resize(3);
  ChannelMerge& colour = pair.channels[0];
  addReplaced(colour, 2, 5, vec({0.05, 0.1, 0.1}));
  addReplaced(colour, 8, 5, vec({0.05, 0.1, 0.1}));
  addKept(colour.keptFirst, 4, vec({0.01, 0.0, 0.1}));
  addKept(colour.keptSecond, 6, vec({0.02, 0.02, 0.02}));
  colour.mergedSources = {2, 8};
  colour.mergedOthers = {9};
  colour.mergedIndex = 5;
  colour.mergedValue = vec({0.1, 0.1, 0.1});
  addReplaced(pair.channels[1], 1, 0, vec({0.25, 0.5}));

  EXPECT_EQ(recordOf(mesh, {0.5, 0.1, 0.0, 0.125}, pair),
            "contract 7 => 3 {\n"
            " position: 2 4 8\n"
            " bone_weight: \"Arm\" 0.75\n"
            " bone_weight: \"Bone\" 0.25\n"
            " EndoMorph_relative: \"Lift\" 1 2 4\n"
            " EndoMorph_absolute: \"Place\" 8 16 24\n"
            " color:\n"
            "  attribute: 2 => 5  value: 0.5 1 1\n"
            "  attribute: 8 => 5  value: 0.5 1 1\n"
            "  attribute: 4  value: 0.1 0 1\n"
            "  attribute: 6  value: 0.2 0.2 0.2\n"
            "  attribute: 2 8 9 => 5  value: 1 1 1\n"
            " uv channel: Diffuse layer: 1\n"
            "  attribute: 1 => 0  value: 0.25 0.5\n"
            " uv channel: Diffuse layer: 2\n"
            "}\n");
}

// A mesh moved by its centre before the simplification is moved back in the record: the position
// in the host's units, an absolute morph about the host's origin in the normalised scale (as the
// same mesh at the origin shows it); a relative morph is not moved.
TEST(ContractionRecord, PositionsAndAbsoluteMorphsAreMovedBackByTheCentre) {
  simplify::SimplifyMesh mesh;
  mesh.morphMaps = {{{kMapTypeSpot, "Place"}, 3}, {{kMapTypeMorph, "Lift"}, 0}};
  simplify::VertexPair pair;
  pair.first = 1;
  pair.second = 0;
  pair.position = mathlib::Vector3(1.0, -2.0, 0.0);
  pair.values = vec({0.125, 0.25, 0.5, 1.0, 2.0, 3.0});
  decimator::LogDivisors divisors{0.5, 0.0, 0.0, 0.125};
  divisors.centre = mathlib::Vector3(1000.0, 0.0, -64.0);
  EXPECT_EQ(recordOf(mesh, divisors, pair),
            "contract 1 => 0 {\n"
            " position: 1002 -4 -64\n"
            " EndoMorph_relative: \"Lift\" 1 2 4\n"
            " EndoMorph_absolute: \"Place\" 508 16 -8\n"
            "}\n");
}

// The mesh's dump names each triangle's host polygon; a list of numbers that does not hold one per
// triangle is refused before a line is written, rather than naming polygon 0 for the rest.
TEST(MeshDump, NamesEachTrianglesPolygonAndRefusesAShortList) {
  simplify::SimplifyMesh mesh;
  mesh.triangles.resize(2);
  mesh.triangles[0].corners[1] = 1;
  mesh.triangles[1].corners[2] = 2;
  mesh.triangles[1].surface = mesh.texts.intern("Skin");
  struct Case {
    std::vector<int32_t> numbers;
    bool written;
  };
  for (const Case& c : std::vector<Case>{{{4, 9}, true}, {{4}, false}, {{}, false}, {{4, 9, 11}, false}}) {
    mesh.polygonNumbers = c.numbers;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    if (c.written) {
      decimator::dumpSimplificationMesh(file, "Cow", mesh);
    } else {
      EXPECT_THROW(decimator::dumpSimplificationMesh(file, "Cow", mesh), std::invalid_argument) << c.numbers.size();
    }
    std::rewind(file);
    std::string text;
    for (int ch = std::fgetc(file); ch != EOF; ch = std::fgetc(file)) text += char(ch);
    std::fclose(file);
    if (!c.written) {
      EXPECT_EQ(text, "") << c.numbers.size() << " numbers";
      continue;
    }
    EXPECT_EQ(text,
              "Cow\n\n"
              "vertex num[ 0 ]\n"
              "\ntriangle num[ 2 ]\n"
              "triangle 0 (original polygon number 4) {\n"
              " vertex:  0 1 0\n"
              " surface \n"
              "}\n"
              "triangle 1 (original polygon number 9) {\n"
              " vertex:  0 0 2\n"
              " surface Skin\n"
              "}\n"
              "\npreserved polygon num[ 0 ]\n"
              "\n");
  }
}

}  // namespace
