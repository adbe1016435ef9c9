// The trials of a merging pass, run ahead of its decisions on worker threads, for the passes that
// decide in queue order on a trial of each candidate (developable, ring and absorption merging).
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "mathlib/random.h"
#include "seams/chart_graph.h"
#include "seams/chart_merging.h"
#include "seams/proposal_context.h"
#include "uvcore/atlas/chart_layout_pool.h"
#include "uvcore/flatten/trial_stop.h"

namespace seams {

// When the graph's first candidate has no outcome yet, its trial starts together with those of the
// candidates queued after it that pass the pass's gate and have no outcome yet, also those that
// share charts with ones before them while the pass's decisions mostly refuse their merges: a
// refusal changes no chart, so such an outcome usually still holds when its decision comes. Each
// draws from a stream of its own, made from the pass's seed and the first polygons of its two
// charts, so an outcome depends on the two charts alone: not on the trials before it, nor on the
// threads. An outcome holds while both charts are as they were; a merge only ever grows a chart
// (the other is emptied for good), so their polygon counts tell. One whose charts have changed is
// dropped at the next decision, unread; a trial already running is told to end (its flattening
// polls uvcore::trialCancelled), so that it frees its thread for trials that count. The decisions
// are taken in queue order, so the charts depend on the seed only. A trial that throws fails its
// own decision, when that asks for its outcome.
//
// A decision waits for its own trial alone: the others run on while the pass merges, and each
// decision starts more as outcomes are taken, so a long trial holds up no round of short ones.
// Hence a trial must not read what the pass changes: `launch`, called on the caller's thread as a
// trial starts, copies what it needs and returns the trial. With one thread every trial runs on
// the caller's thread when its decision asks for it.
//
// Each decision merges exactly the candidate whose outcome it took, or nothing: the share of
// refusals is counted on that, and the merges taken are logged.
//
// With `mergesAhead`, while the pass's decisions mostly merge (one small chart after another into
// one large chart), trials also start for the candidates that would come next were the pending
// decision and the ones after it to merge: on a copy of the graph that takes those merges, a few
// levels deep. Such an outcome holds only once the pass has taken exactly the merges it
// assumed since it started, in that order; then the charts are the copy's, polygon for polygon.
// It is dropped unread as soon as one of them is refused or another merge comes first.
//
// Gate and launch read the graph they are given (the pass's, or such a copy), never the pass's own.
template <class Outcome>
class TrialsAhead {
 public:
  // Merges assumed ahead of the pending one: a refusal throws away the trials of every level
  // after it, so deeper levels cost more threads than they save on a busy machine.
  static constexpr unsigned kLevelsAhead = 2;
  // The share of recent decisions that refused below which trials start on merges ahead: where
  // about half refuse (absorption on the cow), most of them are thrown away.
  static constexpr double kMostlyMerging = 0.3;
  // Trials on merges ahead run on a copy of the whole graph, made at each decision: only while the
  // graph (polygons and charts) is at most this many times the pending merge's polygons, so that
  // copies cost a bounded share of the trials' own work however large the part is.
  static constexpr size_t kGraphCopyPerTrialPolygon = 64;

  using Gate = std::function<bool(const ChartGraph&, const ChartCandidate&)>;
  using Trial = std::function<void(Outcome&)>;
  using Launch = std::function<Trial(const ChartGraph&, const ChartCandidate&, std::uint32_t stream)>;

  TrialsAhead(const ChartGraph& graph, ProposalContext& context, Gate gate, Launch launch, bool mergesAhead = false)
      : graph_(graph),
        context_(context),
        gate_(std::move(gate)),
        launch_(std::move(launch)),
        seed_(trialStreamSeed(context)),
        threads_(atlas::atlasThreadCount()),
        mergesAhead_(mergesAhead) {}

  // Tells the trials still running to end, as no outcome is read any more, and waits for them;
  // those not started are dropped.
  ~TrialsAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
      for (const std::shared_ptr<Entry>& entry : entries_) entry->cancelled.store(true, std::memory_order_relaxed);
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  TrialsAhead(const TrialsAhead&) = delete;
  TrialsAhead& operator=(const TrialsAhead&) = delete;

  // The outcome of the trial of `first`, the graph's first candidate, which passes the gate. The
  // outcome is handed over once: the candidate leaves the queue or one of its charts changes.
  Outcome outcomeOf(const ChartCandidate& first) {
    if (context_.stats != nullptr) ++context_.stats->trialFlattenings;
    if (threads_ <= 1) {
      if (context_.stats != nullptr) {
        ++context_.stats->mergeTrialsRun;
        ++context_.stats->mergeTrialRounds;
      }
      Outcome outcome{};
      launch_(graph_, first, streamOf(graph_, first))(outcome);
      return outcome;
    }
    countLastDecision();
    dropChanged();
    std::shared_ptr<Entry> own;
    for (size_t i = 0; i < entries_.size() && !own; ++i)
      if (holds(*entries_[i], first)) own = entries_[i];
    if (!own) {
      own = start(graph_, first, {});
      if (context_.stats != nullptr) ++context_.stats->mergeTrialRounds;
    } else if (!own->assumed.empty() && context_.stats != nullptr) {
      ++context_.stats->mergeTrialsAssumedTaken;
    }
    startMergesAhead(first);
    startAhead();
    entries_.erase(std::find(entries_.begin(), entries_.end(), own));
    std::unique_lock<std::mutex> lock(mutex_);
    const auto queued = std::find(queue_.begin(), queue_.end(), own);
    if (queued != queue_.end()) {
      // Not started yet: it runs here rather than wait for a worker.
      queue_.erase(queued);
      lock.unlock();
      run(*own);
    } else {
      finished_.wait(lock, [&] { return own->done; });
    }
    last_ = own;
    if (own->error) std::rethrow_exception(own->error);
    return std::move(own->outcome);
  }

 private:
  using Pair = std::pair<int32_t, int32_t>;  // a merge: chart b into chart a
  struct Entry {
    ChartCandidate candidate;
    size_t countA = 0, countB = 0;
    size_t base = 0;             // merges logged when it started
    std::vector<Pair> assumed;  // the merges it assumes after those, in order; empty: none
    Trial trial;
    Outcome outcome{};
    std::exception_ptr error;
    bool done = false;     // under mutex_
    bool dropped = false;  // under mutex_
    // Raised once it is dropped or the pass ends unread: only then, and its outcome is never read
    // after that.
    std::atomic<bool> cancelled{false};
  };

  std::uint32_t streamOf(const ChartGraph& graph, const ChartCandidate& c) const {
    return pairTrialStream(seed_, graph.nodes()[size_t(c.a)].polygons, graph.nodes()[size_t(c.b)].polygons);
  }
  // The merges logged since the entry started are its assumed ones so far, in order.
  bool assumedSoFar(const Entry& entry) const {
    return merges_.size() - entry.base <= entry.assumed.size() &&
           std::equal(merges_.begin() + std::ptrdiff_t(entry.base), merges_.end(), entry.assumed.begin());
  }
  bool holds(const Entry& entry, const ChartCandidate& c) const {
    if (!entry.assumed.empty() && !(merges_.size() - entry.base == entry.assumed.size() && assumedSoFar(entry)))
      return false;
    return entry.candidate.a == c.a && entry.candidate.b == c.b &&
           entry.countA == graph_.nodes()[size_t(c.a)].polygons.size() &&
           entry.countB == graph_.nodes()[size_t(c.b)].polygons.size();
  }
  // True when the entry is a trial of `c` on the charts the graph will have after the logged
  // merges and then `assumed` (not empty).
  bool startedFor(const Entry& entry, const ChartCandidate& c, const std::vector<Pair>& assumed) const {
    if (entry.candidate.a != c.a || entry.candidate.b != c.b || entry.base > merges_.size()) return false;
    const size_t since = merges_.size() - entry.base;
    return entry.assumed.size() == since + assumed.size() && assumedSoFar(entry) &&
           std::equal(assumed.begin(), assumed.end(), entry.assumed.begin() + std::ptrdiff_t(since));
  }

  // Makes the candidate's entry on `graph` (the pass's, or a copy that took `assumed` after the
  // logged merges) and queues its trial. A launch that throws (out of memory while it copies) is
  // that trial's failure: it is kept for the candidate's own decision.
  std::shared_ptr<Entry> start(const ChartGraph& graph, const ChartCandidate& c, std::vector<Pair> assumed) {
    auto entry = std::make_shared<Entry>();
    entry->candidate = c;
    entry->countA = graph.nodes()[size_t(c.a)].polygons.size();
    entry->countB = graph.nodes()[size_t(c.b)].polygons.size();
    entry->base = merges_.size();
    entry->assumed = std::move(assumed);
    try {
      entry->trial = launch_(graph, c, streamOf(graph, c));
    } catch (...) {
      entry->error = std::current_exception();
      entry->done = true;  // not queued: no thread sees it
    }
    entries_.push_back(entry);
    if (context_.stats != nullptr) {
      ++context_.stats->mergeTrialsRun;
      if (!entry->assumed.empty()) ++context_.stats->mergeTrialsAssumed;
    }
    if (entry->done) return entry;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(entry);
      // A thread for every queued trial that no idle one will take: counted against the idle
      // threads, not all of them, or a round whose first trials were taken at once gets too few.
      if (workers_.size() + 1 < threads_ && workers_.size() - busy_ < queue_.size()) {
        try {
          workers_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
          // fewer threads: the decisions run their own trials
        }
      }
    }
    work_.notify_one();
    return entry;
  }

  // Drops the outcomes whose charts have changed since their trials started, and those that
  // assumed merges the pass did not take (another came first, or the last decision refused the
  // next one assumed): those not started leave the queue, those running end unread.
  void dropChanged() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const std::shared_ptr<Entry>& entry : entries_) {
        bool stands;
        if (entry->assumed.empty()) {
          stands = holds(*entry, entry->candidate);
        } else {
          const size_t since = merges_.size() - entry->base;
          stands = assumedSoFar(*entry) &&
                   (since == entry->assumed.size() ? holds(*entry, entry->candidate)
                                                   : !(refusedLast_ && entry->assumed[since] == lastPair_));
        }
        if (!stands) {
          entry->dropped = true;
          entry->cancelled.store(true, std::memory_order_relaxed);
          if (context_.stats != nullptr) {
            ++context_.stats->mergeTrialsDropped;
            if (!entry->done && std::find(queue_.begin(), queue_.end(), entry) == queue_.end())
              ++context_.stats->mergeTrialsCancelled;
          }
        }
      }
      queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [](const auto& e) { return e->dropped; }),
                   queue_.end());
    }
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->dropped; }),
                   entries_.end());
  }

  // Starts the trials of the candidates after the first, in queue order, while fewer than two per
  // thread wait for their decisions (the threads run one each; the rest queue), so that a thread
  // that comes free finds one. A look a few times further down the queue finds enough of them.
  // Counted by the outcomes held, not by those still running, so which trials run depends on the
  // thread count and the decisions taken so far, never on timing.
  void startAhead() {
    const size_t most = 2 * size_t(threads_);
    if (entries_.size() >= most) return;
    graph_.upcoming(upcoming_, 8 * size_t(threads_));
    // The outcome of a candidate that shares charts with k earlier ones holds when all k refuse,
    // so its trial starts ahead while that is likely by the pass's recent decisions. Where merges
    // pass (absorption into one large chart, one small chart after another), they wait for their
    // turn.
    taken_.clear();
    for (const ChartCandidate& c : upcoming_) {
      if (entries_.size() >= most) break;
      // One the gate refuses as its charts stand is refused without a trial, unless an earlier
      // merge changes its charts first.
      if (!gate_(graph_, c)) continue;
      const auto shared = std::count(taken_.begin(), taken_.end(), c.a) + std::count(taken_.begin(), taken_.end(), c.b);
      taken_.push_back(c.a);
      taken_.push_back(c.b);
      // `refusing_` starts at 0.5 exactly, which is not below 0.5: the first decisions start
      // those that share one chart, not those that share two.
      if (shared > 0 && std::pow(refusing_, double(shared)) < 0.5) continue;
      if (std::none_of(entries_.begin(), entries_.end(), [&](const auto& entry) { return holds(*entry, c); }))
        start(graph_, c, {});
    }
  }

  // While the decisions mostly merge: the trials of the candidates that would come next were
  // `first` and those after it merged, one a level, kLevelsAhead deep (fewer with fewer threads);
  // those already started for the same merges are kept. Which ones start depends on the
  // decisions so far and the thread count, never on timing.
  void startMergesAhead(const ChartCandidate& first) {
    const size_t most = 2 * size_t(threads_);
    if (!mergesAhead_ || !(refusing_ < kMostlyMerging) || entries_.size() >= most) return;
    const std::vector<ChartNode>& nodes = graph_.nodes();
    if (graphPolygons_ == 0)
      for (const ChartNode& node : nodes) graphPolygons_ += node.polygons.size();
    const size_t pending = nodes[size_t(first.a)].polygons.size() + nodes[size_t(first.b)].polygons.size();
    if (graphPolygons_ + nodes.size() > kGraphCopyPerTrialPolygon * pending) return;
    try {
      ChartGraph copy(graph_);
      std::vector<Pair> assumed(1, Pair(first.a, first.b));
      copy.merge(first);
      for (unsigned level = 1; level < std::min(threads_, kLevelsAhead + 1) && entries_.size() < most; ++level) {
        const ChartCandidate* next = copy.first();
        while (next != nullptr && !gate_(copy, *next)) {
          copy.rejectFirst();
          next = copy.first();
        }
        if (next == nullptr) return;
        const ChartCandidate c = *next;
        if (std::none_of(entries_.begin(), entries_.end(),
                         [&](const auto& entry) { return startedFor(*entry, c, assumed); }))
          start(copy, c, assumed);
        assumed.emplace_back(c.a, c.b);
        copy.merge(c);
      }
    } catch (const std::bad_alloc&) {
      // Trials ahead are optional: without room for the copy, the decisions wait as before.
    }
  }

  // Counts the decision on the candidate whose outcome was handed over last: refused when its
  // charts are still as they were (a decision merges its own candidate or nothing).
  void countLastDecision() {
    refusedLast_ = false;
    if (!last_) return;
    // Its entry held when its outcome was handed over; it holds still unless it merged.
    refusedLast_ = holds(*last_, last_->candidate);
    lastPair_ = Pair(last_->candidate.a, last_->candidate.b);
    if (!refusedLast_) merges_.push_back(lastPair_);
    refusing_ += ((refusedLast_ ? 1.0 : 0.0) - refusing_) / 8.0;
    last_.reset();
  }

  void run(Entry& entry) {
    try {
      const uvcore::TrialCancelScope mayEnd(entry.cancelled);
      entry.trial(entry.outcome);
    } catch (...) {
      entry.error = std::current_exception();
    }
    entry.trial = nullptr;  // what it copied goes now
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entry.done = true;
    }
    finished_.notify_all();
  }

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      std::shared_ptr<Entry> entry = queue_.front();
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      run(*entry);
      lock.lock();
      --busy_;
    }
  }

  const ChartGraph& graph_;
  ProposalContext& context_;
  Gate gate_;
  Launch launch_;
  std::uint32_t seed_;
  unsigned threads_;
  bool mergesAhead_;
  size_t graphPolygons_ = 0;  // the part's polygons, counted at the first merge ahead
  std::vector<Pair> merges_;  // the merges the decisions took, in order
  Pair lastPair_;             // the candidate decided last
  bool refusedLast_ = false;  // and whether that decision refused it
  std::vector<std::shared_ptr<Entry>> entries_;  // outcomes not yet taken, running or done
  std::vector<ChartCandidate> upcoming_;
  std::vector<int32_t> taken_;   // charts of the candidates before, once per candidate
  std::shared_ptr<Entry> last_;  // the entry of the candidate decided last (its trial already freed)
  double refusing_ = 0.5;        // share of the recent decisions that refused, each weighing 7/8 of the next
  std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<std::shared_ptr<Entry>> queue_;  // trials no thread has started
  std::vector<std::thread> workers_;
  size_t busy_ = 0;  // workers running a trial, under mutex_
  bool stopping_ = false;
};

}  // namespace seams
