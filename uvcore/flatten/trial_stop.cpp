// Trial stop scopes; see trial_stop.h.
#include "uvcore/flatten/trial_stop.h"

namespace uvcore {

namespace {

thread_local TrialStopScope* innermost = nullptr;
thread_local const std::atomic<bool>* innermostCancel = nullptr;

}  // namespace

TrialStopScope::TrialStopScope() : outer_(innermost) { innermost = this; }

TrialStopScope::~TrialStopScope() { innermost = outer_; }

bool stopTrialAfterRestart(double norm, double lowestSinceRestart) {
    if (innermost == nullptr || !(norm > kTrialRiseAfterRestart * lowestSinceRestart)) return false;
    innermost->stopped_ = true;
    return true;
}

bool trialStopped() { return innermost != nullptr && innermost->stopped(); }

TrialCancelScope::TrialCancelScope(const std::atomic<bool>& cancelled) : outer_(innermostCancel) {
    innermostCancel = &cancelled;
}

TrialCancelScope::~TrialCancelScope() { innermostCancel = outer_; }

bool trialCancelRequested() {
    // Relaxed: the flag carries no data; a poll that misses it by a step only runs a step longer.
    return innermostCancel != nullptr && innermostCancel->load(std::memory_order_relaxed);
}

bool trialCancelled() {
    if (!trialCancelRequested()) return false;
    if (innermost != nullptr) innermost->stopped_ = true;
    return true;
}

}  // namespace uvcore
