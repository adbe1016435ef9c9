// "Save Edge" and "Load Edge" without the panel: the selection to the edge data file, the file to
// the loaded edges, and the message the tool shows for each outcome.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "seams/selected_edges.h"

namespace seams {

enum class EdgeDataOutcome {
  Saved,          // "saved"
  CannotSave,     // "cannot save file": nothing written, an old file is left as it was
  Loaded,         // "loaded"
  LoadedDamaged,  // the whole records before the damage were loaded; shown as an error
  CannotLoad,     // "cannot load file": cannot be opened, no count, or a negative count; nothing loaded
};

struct EdgeDataResult {
  EdgeDataOutcome outcome = EdgeDataOutcome::CannotLoad;
  size_t edges = 0;    // records written, or loaded edges handed to the caller
  size_t dropped = 0;  // loading: counted records missing or unusable (non-finite)
  std::string detail;  // saving: what failed
};

// Writes every entry of `selected` in key order (layer, p0, p1) to the file at `path`. The file
// is replaced only when it was written whole (see writeEdgeDataFile).
EdgeDataResult saveEdgeData(const SelectedEdgeMap& selected, const std::string& path);

// Reads the file at `path`. Unless the outcome is CannotLoad, `pending` is replaced by the loaded
// edges in file order (the whole records with finite positions before any damage); on CannotLoad
// it is left as it was. The caller then asks for the build that matches them to the mesh.
EdgeDataResult loadEdgeData(const std::string& path, std::vector<PendingEdge>& pending);

// Shows the outcome through "Info Messages 2", with the path as the second line: information
// "saved" / "loaded"; errors "cannot save file" (the second line "PATH: why"), "cannot load file",
// and for a damaged file "damaged file, loaded %d of %d edges". Nothing when `messages` is null.
void showEdgeDataMessage(const MessageService* messages, const EdgeDataResult& result, const std::string& path);

}  // namespace seams
