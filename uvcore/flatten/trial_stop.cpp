// Trial stop scopes; see trial_stop.h.
#include "uvcore/flatten/trial_stop.h"

namespace uvcore {

namespace {

thread_local TrialStopScope* innermost = nullptr;

}  // namespace

TrialStopScope::TrialStopScope() : outer_(innermost) { innermost = this; }

TrialStopScope::~TrialStopScope() { innermost = outer_; }

bool stopTrialAfterRestart(double norm, double lowestSinceRestart) {
    if (innermost == nullptr || !(norm > kTrialRiseAfterRestart * lowestSinceRestart)) return false;
    innermost->stopped_ = true;
    return true;
}

bool trialStopped() { return innermost != nullptr && innermost->stopped(); }

}  // namespace uvcore
