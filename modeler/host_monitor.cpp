// The stand-in host's progress monitors: recorded, drawn on a terminal, stoppable at a given step.
#include <unistd.h>

#include <cstdio>

#include "modeler/host.h"
#include "modeler/monitor.h"

namespace modeler {

namespace {

// createMonitor sets record.data to the Monitor. These slots cast it back and forward each module
// call to the owning Host.
Host::Monitor* monitorOf(void* data) { return static_cast<Host::Monitor*>(data); }
void monitorInitSlot(void* data, uint32_t total) { monitorOf(data)->host->monitorInit(monitorOf(data), total); }
int32_t monitorStepSlot(void* data, uint32_t count) {
  return monitorOf(data)->host->monitorStep(monitorOf(data), count);
}
void monitorDoneSlot(void* data) { monitorOf(data)->host->monitorDone(monitorOf(data)); }

void drawBar(Host::Monitor& monitor, bool finished) {
  // A total of 0 shows a full bar. With done 30 of total 120, percent is 25. Steps beyond the
  // total are capped at 100.
  int percent = monitor.total == 0 ? 100 : int(monitor.done * 100 / monitor.total);
  if (percent > 100) percent = 100;
  // The bar is redrawn only when the whole percent changes, which limits terminal writes. The
  // final draw always happens.
  if (!finished && percent == monitor.lastPercent) return;
  monitor.lastPercent = percent;
  char bar[41];
  // There are 40 cells at 2.5 percent each, so 25 percent fills 25 * 40 / 100 = 10 cells with '#'.
  for (int i = 0; i < 40; ++i) bar[i] = i < percent * 40 / 100 ? '#' : ' ';
  bar[40] = 0;
  // "\r" rewrites the same terminal line, and a newline is added only when the monitor finishes.
  std::fprintf(stderr, "\r%s [%s] %3d%%%s", monitor.title.c_str(), bar, percent, finished ? "\n" : "");
  std::fflush(stderr);
}

// File descriptor 2 is stderr, so the bar appears only when stderr is a terminal and progress
// display is on.
bool barWanted(const Host& host) { return host.showProgress && isatty(2) != 0; }

}  // namespace

// ---------------------------------------------------------------- MonitorLog

void MonitorLog::pushStep(uint32_t count) {
  // size_ counts events, not runs, so indexing and iteration see every folded step.
  ++size_;
  // Consecutive steps with equal counts share one run. Steps 5, 5, 5, 2 give runs with repeat 3
  // and 1, and size 4.
  if (!runs_.empty() && runs_.back().kind == MonitorEvent::Step && runs_.back().count == count) {
    ++runs_.back().repeat;
    return;
  }
  runs_.push_back({MonitorEvent::Step, count, UINT32_MAX, 1});
}

void MonitorLog::push_back(const MonitorEvent& event) {
  // Only text-less steps are folded; every other event gets its own run with repeat 1.
  if (event.kind == MonitorEvent::Step && event.text.empty()) {
    pushStep(event.count);
    return;
  }
  ++size_;
  uint32_t text = UINT32_MAX;   // none
  if (!event.text.empty()) {
    // Texts live once in texts_, and the run keeps their index; UINT32_MAX marks a run with no
    // text.
    text = uint32_t(texts_.size());
    texts_.push_back(event.text);
  }
  runs_.push_back({event.kind, event.count, text, 1});
}

void MonitorLog::clear() {
  runs_.clear();
  texts_.clear();
  size_ = 0;
}

MonitorEvent MonitorLog::eventOf(size_t run) const {
  const Run& r = runs_[run];
  MonitorEvent event;
  event.kind = r.kind;
  event.count = r.count;
  if (r.text != UINT32_MAX) event.text = texts_[r.text];
  return event;
}

MonitorEvent MonitorLog::operator[](size_t i) const {
  // The walk is linear in the number of runs. With runs of repeat 3 and 1, indices 0 to 2 give the
  // first run's event and 3 gives the second.
  for (size_t run = 0; run < runs_.size(); ++run) {
    if (i < runs_[run].repeat) return eventOf(run);
    i -= size_t(runs_[run].repeat);
  }
  // An index at or beyond size() gives a default-constructed event.
  return MonitorEvent();
}

MonitorLog::const_iterator& MonitorLog::const_iterator::operator++() {
  // Every repeat of a run is visited before moving to the next run, so iteration yields size()
  // events.
  if (++repeat_ >= log_->runs_[run_].repeat) {
    ++run_;
    repeat_ = 0;
  }
  return *this;
}

// ---------------------------------------------------------------- the monitors

ProgressMonitor* Host::createMonitor(const char* title, const char* caption) {
  // The unique_ptr keeps each Monitor at a fixed address while monitors_ grows. The returned
  // record pointer and its data therefore stay valid until destroyMonitor.
  auto monitor = std::make_unique<Monitor>();
  monitor->host = this;
  // The "working" fallback is only the bar's title; the Create event below keeps the title as
  // given.
  monitor->title = title != nullptr && *title ? title : "working";
  monitor->bar = barWanted(*this);
  monitor->record.data = monitor.get();
  monitor->record.init = monitorInitSlot;
  monitor->record.step = monitorStepSlot;
  monitor->record.done = monitorDoneSlot;
  MonitorEvent event;
  event.kind = MonitorEvent::Create;
  // The event text is "title|caption", with null parts empty: title "Smooth" and no caption give
  // "Smooth|".
  event.text = std::string(title != nullptr ? title : "") + "|" + (caption != nullptr ? caption : "");
  monitorEvents.push_back(event);
  monitors_.push_back(std::move(monitor));
  return &monitors_.back()->record;
}

void Host::destroyMonitor(ProgressMonitor* record) {
  // The Destroy event is logged before the lookup, so an unknown record also leaves an event as
  // well as a host error.
  MonitorEvent event;
  event.kind = MonitorEvent::Destroy;
  monitorEvents.push_back(event);
  for (size_t i = 0; i < monitors_.size(); ++i)
    if (&monitors_[i]->record == record) {
      // Erasing frees the Monitor, so the module's record pointer must not be used again.
      monitors_.erase(monitors_.begin() + long(i));
      return;
    }
  hostErrors.push_back("destroy monitor: unknown or already destroyed monitor");
}

void Host::monitorInit(Monitor* monitor, uint32_t total) {
  // Calling init again restarts the count for the bar.
  monitor->total = total;
  monitor->done = 0;
  MonitorEvent event;
  event.kind = MonitorEvent::Init;
  event.count = total;
  monitorEvents.push_back(event);
  if (monitor->bar) drawBar(*monitor, false);
}

int32_t Host::monitorStep(Monitor* monitor, uint32_t count) {
  monitor->done += count;
  // monitorSteps_ belongs to the host, so steps of all its monitors count toward
  // monitorStopAtStep.
  ++monitorSteps_;
  monitorEvents.pushStep(count);
  if (monitor->bar) drawBar(*monitor, false);
  // A non-zero return asks the module to stop, and a limit of 0 never stops. With a limit of 3,
  // the third step and every later one return 1.
  return monitorStopAtStep != 0 && monitorSteps_ >= monitorStopAtStep ? 1 : 0;
}

void Host::monitorDone(Monitor* monitor) {
  MonitorEvent event;
  event.kind = MonitorEvent::Done;
  monitorEvents.push_back(event);
  if (monitor->bar) drawBar(*monitor, true);
}

}  // namespace modeler
