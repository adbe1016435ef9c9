// The C library allocator's heap on large pages for the commands that work on whole meshes.
//
// A mesh of a million triangles fills hundreds of megabytes with small records (tree nodes, short
// lists) that the allocator carves from its heap; on small pages every 4 KB of it costs a page
// fault when first touched (half a million faults on such a mesh, a fifth of the run in the
// kernel). The allocator backs its heap and its mapped blocks with transparent huge pages when the
// tunable "glibc.malloc.hugetlb=1" is set, and it reads its tunables only when a process starts:
// `run` and `tool` start again with it once they know their input is large.
#pragma once

#include <string>

namespace modeler {

// The GLIBC_TUNABLES value that asks for the large-page heap: `current` (null when the variable is
// unset) with "glibc.malloc.hugetlb=1" appended. Empty when `current` already sets that tunable,
// whatever its value: a caller's own choice stands (=0 turns the large-page heap off).
std::string tunablesWithLargePageHeap(const char* current);

// Starts this program again in the same process, with the same arguments and GLIBC_TUNABLES as
// tunablesWithLargePageHeap gives, unless that is empty. At most once: the restarted program holds
// MESHTOOLS_LARGE_PAGE_HEAP and never restarts. Nothing restarts in secure mode (setuid, file
// capabilities: glibc ignores the tunable there) or under valgrind. Call it before any thread, open
// file or output exists. Returns only when nothing was restarted; the program then carries on as it
// is, its environment unchanged. Under AddressSanitizer the tunable does nothing (its allocator
// replaces glibc's), and the restart costs only the exec.
void restartWithLargePageHeap(char** argv);

// The size from which an input file is worth the restart: about 400,000 triangles in OFF
// (fewer in an OBJ with texture coordinates or normals, or in a JSON scene).
// A small mesh gains nothing from large pages and would pay the restart and the zeroing of whole
// 2 MB pages, milliseconds that count on a run of a few thousand triangles. Below this size the
// decimator, whose records are a few large arrays, lost more than it gained: at 200,000 triangles
// its peak rose 13-17 % (a 2 MB page is backed whole however little of it is used) and one mesh
// ran slower; at 1.4M triangles it ran 9 % faster for 3 % more memory.
constexpr long long kLargePageHeapFromBytes = 16LL << 20;

// restartWithLargePageHeap when `inputPath` names a regular file of at least
// kLargePageHeapFromBytes bytes; else nothing.
void restartWithLargePageHeapFor(const std::string& inputPath, char** argv);

}  // namespace modeler
