// The working mesh of the UV atlas core, whole: records, import, grouping, seams, triangulation
// and geodesics.
#pragma once

#include "uvcore/mesh/flat_set.h"
#include "uvcore/mesh/geodesics.h"
#include "uvcore/mesh/mesh_import.h"
#include "uvcore/mesh/mesh_records.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/patch_triangulation.h"
#include "uvcore/mesh/progress_context.h"
#include "uvcore/mesh/seam_cutting.h"
#include "uvcore/mesh/triangle_list.h"
