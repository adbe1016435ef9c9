#pragma once
// The direct flattening of the 20000-triangle cap, shared by the tests that need it: the run is
// the slowest part of the chart flattening tests under the sanitizers, so it is done once.
#include <gtest/gtest.h>

#include <string>

#include "repair_fixtures.h"

namespace repair_fixtures {

// The 20000-triangle cap (makeCap(100)) flattened directly (Approximation 0, Fill Hole on, ABF++
// allowed) with the normScale of its 1.6 extent, once per test run: the direct layout is the
// reference of the approximation test and the subject of the direct flattening test.
struct DirectCapRun {
    ChartInputs in{makeCap(100)};
    double normScale = 1.0 / (1.6 * 1.6);
    bool ok = false;
    std::string out;  // standard output of the flattening

    DirectCapRun() {
        testing::internal::CaptureStdout();
        ok = in.flatten(1, 0, 0.0, 10.0, normScale);
        out = testing::internal::GetCapturedStdout();
    }
};

inline const DirectCapRun& directlyFlattenedCap20k() {
    static const DirectCapRun run;
    return run;
}

}  // namespace repair_fixtures
