# meshtools_library(NAME SOURCES... DEPS...): a static library for one subsystem folder,
# with the repository root as its include root (headers are included as "mathlib/vector3.h").
function(meshtools_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# meshtools_plugin(NAME SOURCES... DEPS...): a plug-in module NAME.so in the module folder.
# Only the module record is exported: every project symbol is built hidden. The few functions that
# deliberately take the place of SuperLU's own (its allocator, abort, work-array set-up and fills) and of
# OpenBLAS's buffer allocator stay visible, so the shared libraries bind to them.
function(meshtools_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module_exports.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/module_exports.map)
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${MESHTOOLS_MODULE_DIR})
endfunction()

# meshtools_test(NAME SOURCES... DEPS...): a GoogleTest executable registered with ctest.
function(meshtools_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    MESHTOOLS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MESHTOOLS_MODULE_DIR="${MESHTOOLS_MODULE_DIR}"
    MESHTOOLS_SHARED_MESHES="${PROJECT_SOURCE_DIR}/../shared/meshes")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# meshtools_bench(NAME SOURCES... DEPS...): a Google Benchmark executable (not run by ctest).
function(meshtools_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    MESHTOOLS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MESHTOOLS_MODULE_DIR="${MESHTOOLS_MODULE_DIR}"
    MESHTOOLS_SHARED_MESHES="${PROJECT_SOURCE_DIR}/../shared/meshes")
endfunction()
