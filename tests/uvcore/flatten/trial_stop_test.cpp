// Trial stop scopes: when ABF++ may give up a trial after its restart.
#include "uvcore/flatten/trial_stop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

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
        {"a rise of the limit exactly", true, 1e3 * 0.25, 0.25, false},
        {"a rise just beyond the limit", true, 1.001e3 * 0.25, 0.25, true},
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

}  // namespace
