// Writing a command's result: which layers an output file holds, one file per layer through a "%L"
// pattern, and the checks that can be made before the command runs. The `run` and `tool` commands of
// the modeler tool share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modeler/scene.h"

namespace modeler {

// The layers an output holds: those in the foreground when the command ends (the default), one
// layer, or every layer that holds anything.
struct OutputLayers {
  enum Kind { Foreground, One, All };
  Kind kind = Foreground;
  int32_t layer = 0;   // Kind One
};

// The stand-in for a layer number in an output path: "out-%L.obj" writes out-1.obj, out-2.obj, ...
constexpr const char* kLayerPattern = "%L";

// Parses the text of --layer: a layer number ("3") or "all". False with *error.
bool parseOutputLayers(const std::string& text, OutputLayers* layers, std::string* error);

// Everything that can be checked of an output before the command runs: a file name, a known type
// (.obj, .json), a folder that exists and can be written, a path that is not a folder, a device or a
// pipe, and a chosen layer within the input scene's layers. False with *error.
bool checkOutput(const std::string& path, const OutputLayers& layers, const Scene& input, std::string* error);

// The layers an output of the scene holds, ascending.
std::vector<int32_t> outputLayers(const Scene& scene, const OutputLayers& layers);

// One file written: its path and what it holds.
struct WrittenFile {
  std::string path;
  std::vector<int32_t> layers;
  size_t points = 0, polygons = 0;
};

// Why an output was not written.
enum class OutputFailure {
  None,
  Request,   // a target cannot be written (a folder, a pipe, no such folder) or a chosen layer is empty
  Value      // the result holds a value the readers would refuse (not finite, beyond the float range)
};

// Writes the scene's output layers to `path`, or, when the path holds "%L", each layer to its own
// file. `uvMap` names the UV map an OBJ carries (empty: the current one). All or nothing: every
// target is checked and its content built before any is written, and each goes through a temporary
// file that is renamed only once all are written. Appends the files written to *written; false with
// *error and *failure (when given) otherwise. A layer chosen by number must hold something.
bool writeOutput(const std::string& path, const OutputLayers& layers, const Scene& scene, const std::string& uvMap,
                 std::vector<WrittenFile>* written, std::string* error, OutputFailure* failure = nullptr);

// "out.obj: layers 1 2, 8 points, 6 polygons".
std::string describeWrittenFile(const WrittenFile& file);

}  // namespace modeler
