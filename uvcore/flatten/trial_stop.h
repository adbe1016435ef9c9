#pragma once
// A flattening run only to learn whether its chart passes (a merge trial) may give up once ABF++
// shows it is not heading for a layout: the flattening then fails as a whole, with no fallback.
// Outside a scope nothing gives up.

namespace uvcore {

// After the restart from the conformal layout, a trial gives up when the norm comes back above
// this multiple of the lowest norm since the restart. Trials that pass rise by at most about 14
// times there (tube lattices, mannequin-devil); those that rise by 1,000 times or more end with
// distortions far above any limit or no layout at all.
constexpr double kTrialRiseAfterRestart = 1e3;

// While alive, marks the ABF++ flattenings of this thread as trials that may give up. Scopes
// nest; each records whether a flattening inside it gave up.
class TrialStopScope {
public:
    TrialStopScope();
    ~TrialStopScope();
    TrialStopScope(const TrialStopScope&) = delete;
    TrialStopScope& operator=(const TrialStopScope&) = delete;

    // True once a flattening inside the scope gave up.
    bool stopped() const { return stopped_; }

private:
    friend bool stopTrialAfterRestart(double norm, double lowestSinceRestart);
    TrialStopScope* outer_;
    bool stopped_ = false;
};

// Asked by ABF++ when its norm rises after the restart. True, and the innermost scope marked
// stopped, when a scope is alive in this thread and norm exceeds kTrialRiseAfterRestart times
// lowestSinceRestart; false otherwise (also for NaN).
bool stopTrialAfterRestart(double norm, double lowestSinceRestart);

// True when the innermost scope of this thread has stopped (false without a scope): the
// flattening gave up and nothing may stand in for it.
bool trialStopped();

}  // namespace uvcore
