#pragma once
// A flattening run only to learn whether its chart passes (a merge trial) may give up once ABF++
// shows it is not heading for a layout: the flattening then fails as a whole, with no fallback.
// Outside a scope nothing gives up. A trial whose outcome nobody will read any more may also be
// told to end (TrialCancelScope): its flattening then fails at its next poll.

#include <atomic>

namespace uvcore {

// After the restart from the conformal layout, a trial gives up when the norm comes back above
// this multiple of the lowest norm since the restart. A measured bound, not a proven one: on the
// shared meshes and the tube lattices, trials that pass rise by at most about 14 times there, and
// none that rose by 100 times or more passed. Small steep cones can rise far more (hundreds to
// millions of times) and still converge; a trial refuses those.
constexpr double kTrialRiseAfterRestart = 1e2;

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
    friend bool trialCancelled();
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

// While alive, the flattenings of this thread poll `cancelled`, a flag another thread raises once
// no one will read their outcome. Scopes nest; the innermost one's flag is polled.
class TrialCancelScope {
public:
    explicit TrialCancelScope(const std::atomic<bool>& cancelled);
    ~TrialCancelScope();
    TrialCancelScope(const TrialCancelScope&) = delete;
    TrialCancelScope& operator=(const TrialCancelScope&) = delete;

private:
    const std::atomic<bool>* outer_;
};

// Polled in ABF++'s Newton loop: true when the innermost cancel scope of this thread has its flag
// raised (false without one); the innermost stop scope, if any, is then marked stopped too, so
// that nothing stands in for the flattening. What a cancelled run returns is meaningless: its
// caller must neither read nor remember it.
bool trialCancelled();

// The same question without marking any stop scope: for callers that only ask whether what they
// hold came from a trial told to end.
bool trialCancelRequested();

}  // namespace uvcore
