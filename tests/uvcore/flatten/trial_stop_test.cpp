// Trial stop scopes: when ABF++ may give up a trial after its restart.
#include "uvcore/flatten/trial_stop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mathlib/random.h"
#include "tests/uvcore/flatten/abf_fixtures.h"
#include "uvcore/flatten/abf.h"

namespace {

// The highest ratio, after the "reinit by LSCM" line of an ABF++ log, of a printed norm to the
// lowest norm printed before it since then: the rise a trial measures. 0 without a restart.
double highestRiseAfterRestart(const std::string& log) {
    std::istringstream lines(log);
    std::string line;
    bool restarted = false;
    double lowest = std::numeric_limits<double>::max(), rise = 0.0;
    while (std::getline(lines, line)) {
        if (line == "reinit by LSCM") restarted = true;
        if (!restarted || line.rfind("norm ", 0) != 0) continue;
        const double norm = std::stod(line.substr(5));
        if (lowest < std::numeric_limits<double>::max()) rise = std::max(rise, norm / lowest);
        lowest = std::min(lowest, norm);
    }
    return rise;
}

TEST(TrialStop, ARiseAfterTheRestartStopsOnlyATrialAndOnlyBeyondItsLimit) {
    struct RiseCase {
        const char* name;
        bool inScope;
        double norm, lowest;
        bool stops;
    };
    const std::vector<RiseCase> cases = {
        {"no scope: a flattening for the user never gives up", false, 1e9, 1e-3, false},
        {"a rise that passing trials show", true, 14.0, 1.0, false},
        {"a rise of the limit exactly", true, uvcore::kTrialRiseAfterRestart * 0.25, 0.25, false},
        {"a rise just beyond the limit", true, uvcore::kTrialRiseAfterRestart * 1.001 * 0.25, 0.25, true},
        {"a norm gone NaN is left to the flattening's own end", true, std::nan(""), 0.25, false},
    };
    for (const RiseCase& c : cases) {
        if (!c.inScope) {
            EXPECT_EQ(uvcore::stopTrialAfterRestart(c.norm, c.lowest), c.stops) << c.name;
            EXPECT_FALSE(uvcore::trialStopped()) << c.name;
            continue;
        }
        const uvcore::TrialStopScope trial;
        EXPECT_EQ(uvcore::stopTrialAfterRestart(c.norm, c.lowest), c.stops) << c.name;
        EXPECT_EQ(trial.stopped(), c.stops) << c.name;
        EXPECT_EQ(uvcore::trialStopped(), c.stops) << c.name;
    }
    EXPECT_FALSE(uvcore::trialStopped());
}

TEST(TrialStop, AnInnerTrialThatGivesUpLeavesTheOuterOneRunning) {
    const uvcore::TrialStopScope outer;
    {
        const uvcore::TrialStopScope inner;
        EXPECT_TRUE(uvcore::stopTrialAfterRestart(1e6, 1.0));
        EXPECT_TRUE(inner.stopped());
        EXPECT_FALSE(outer.stopped());
    }
    EXPECT_FALSE(uvcore::trialStopped());
    EXPECT_TRUE(uvcore::stopTrialAfterRestart(1e6, 1.0));  // the outer trial is the innermost again
    EXPECT_TRUE(outer.stopped());
}

TEST(TrialStop, AConeWhoseNormSoarsAfterItsRestartIsGivenUpInATrialOnly) {
    // Steep cones on a grid: after the restart from the conformal layout their norms rise and then
    // converge. A trial gives them up there (the rise is the stop rule's whole measure, so a trial
    // that would have come back is refused); outside a trial they are flattened.
    struct ConeCase {
        const char* name;
        int side;                      // grid vertices per side
        double centre, radius, slope;  // the cone's apex (centre, centre) and its height per unit
        double riseBelow;              // bound on the highest rise after the restart, outside a trial
    };
    const std::vector<ConeCase> cases = {
        {"7 x 7, rises about 10^7 times", 7, 3.0, 2.0, 15.0, std::numeric_limits<double>::infinity()},
        {"6 x 6, rises about 200 times: just beyond the limit", 6, 2.5, 2.0, 10.0, 1e3},
    };
    for (const ConeCase& c : cases) {
        const abf_fixtures::Chart chart =
            abf_fixtures::makeGridChart(c.side, c.side, {}, [&c](double x, double y) {
                return c.slope * std::max(0.0, c.radius - std::hypot(x - c.centre, y - c.centre));
            });
        for (const bool inTrial : {false, true}) {
            uvcore::VertexUvMap uv;
            uvcore::AbfRunStats stats;
            mathlib::setRandomState(1);
            testing::internal::CaptureStdout();
            bool flattened = false, stopped = false;
            {
                std::optional<uvcore::TrialStopScope> trial;
                if (inTrial) trial.emplace();
                flattened = uvcore::flattenChartWithAbf(
                    uv, chart.points, chart.triangles, chart.vertexTriangles, chart.edgeTriangles, chart.boundary,
                    chart.loops, chart.outer(), chart.holes, chart.triangles, chart.adjacency, chart.edgeTriangles,
                    &stats);
                stopped = inTrial && trial->stopped();
            }
            const std::string log = testing::internal::GetCapturedStdout();
            EXPECT_EQ(stats.reinits, 1) << c.name << " " << inTrial;
            EXPECT_EQ(flattened, !inTrial) << c.name << " " << inTrial;
            EXPECT_EQ(stopped, inTrial) << c.name;
            // Given up by the rule, not by the count of rises.
            EXPECT_EQ(log.find("too many norm"), std::string::npos) << c.name << " " << inTrial;
            if (!inTrial) {
                EXPECT_EQ(abf_fixtures::flippedCount(uv, chart.triangles), 0) << c.name;
                const double rise = highestRiseAfterRestart(log);
                EXPECT_GT(rise, uvcore::kTrialRiseAfterRestart) << c.name;
                EXPECT_LT(rise, c.riseBelow) << c.name;
            }
        }
    }
}

TEST(TrialStop, ATrialToldToEndFailsAtItsNextPollWithNothingInItsPlace) {
    // A gently curved grid that ABF++ flattens at once. Told to end, its flattening fails at the
    // first poll and marks the trial stopped, so that no fallback stands in for it; a flag not
    // raised, or none, changes nothing.
    struct CancelCase {
        const char* name;
        bool cancelScope, raised, stopScope;
        bool flattens;
    };
    const std::vector<CancelCase> cases = {
        {"no cancel scope", false, false, true, true},
        {"a flag not raised", true, false, true, true},
        {"a raised flag in a trial", true, true, true, false},
        {"a raised flag outside a trial", true, true, false, false},
    };
    const abf_fixtures::Chart chart = abf_fixtures::makeGridChart(
        5, 5, {}, [](double x, double y) { return 0.1 * std::sin(x) * std::cos(y); });
    for (const CancelCase& c : cases) {
        const std::atomic<bool> flag{c.raised};
        uvcore::VertexUvMap uv;
        mathlib::setRandomState(1);
        testing::internal::CaptureStdout();
        bool flattened = false, stopped = false;
        {
            std::optional<uvcore::TrialStopScope> trial;
            if (c.stopScope) trial.emplace();
            std::optional<uvcore::TrialCancelScope> mayEnd;
            if (c.cancelScope) mayEnd.emplace(flag);
            flattened = uvcore::flattenChartWithAbf(uv, chart.points, chart.triangles, chart.vertexTriangles,
                                                    chart.edgeTriangles, chart.boundary, chart.loops, chart.outer(),
                                                    chart.holes, chart.triangles, chart.adjacency,
                                                    chart.edgeTriangles, nullptr);
            stopped = uvcore::trialStopped();
        }
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(flattened, c.flattens) << c.name;
        EXPECT_EQ(stopped, c.stopScope && !c.flattens) << c.name;
        // Ended before its first step, not by any of ABF++'s own limits.
        if (!c.flattens) {
            EXPECT_EQ(log.find("norm"), std::string::npos) << c.name << "\n" << log;
        }
    }
}

TEST(TrialStop, OnlyTheInnermostCancelScopeIsPolledWhileItLives) {
    const std::atomic<bool> raised{true}, lowered{false};
    EXPECT_FALSE(uvcore::trialCancelled());
    {
        const uvcore::TrialCancelScope outer(raised);
        EXPECT_TRUE(uvcore::trialCancelled());
        {
            const uvcore::TrialStopScope trial;
            const uvcore::TrialCancelScope inner(lowered);
            EXPECT_FALSE(uvcore::trialCancelled());
            EXPECT_FALSE(trial.stopped());
        }
        EXPECT_TRUE(uvcore::trialCancelled());
    }
    EXPECT_FALSE(uvcore::trialCancelled());
}

}  // namespace
