/*
 * Turns a finished run into a scenario that repeats its stimuli and expects what the board did in
 * it. RunRecorder sorts the trace records into commands, eye states, servo widths, resets and
 * console lines that follow a typed key closely enough. RecordScenario then merges the played and
 * the by-hand stimuli in time order and derives expectations from those lists. The order counts
 * twice: keys must be known to the recorder before the records that answer them are added, and the
 * stimuli must be sorted before console answers are matched to them.
 */
#include "sim/scenario/recorded_scenario.h"

#include <algorithm>
#include <map>
#include <optional>

#include "board/follower_link.h"

namespace sim::scenario {
namespace {

// One millisecond, the shortest hold that a by-hand press is written with.
constexpr uint64_t kMinimumHoldNs = 1'000'000;

// A window of one slack on each side, cut to the run. The comparison avoids unsigned wrap-around
// near the start: if the slack were 100, an event at 30 in a run of 1000 would get [0, 130], and
// one at 950 would get [850, 1000].
Window Around(uint64_t ns, uint64_t end_ns) {
  Window window;
  window.from_ns = ns > kRecordSlackNs ? ns - kRecordSlackNs : 0;
  window.to_ns = std::min(ns + kRecordSlackNs, end_ns);
  return window;
}

// Both ends are set to the moment as well as the flag, since the state check reads its moment from
// `from_ns`.
Window At(uint64_t ns) {
  Window window;
  window.from_ns = window.to_ns = ns;
  window.at = true;
  return window;
}

Expectation Expect(decltype(Expectation::what) what, Window when) {
  Expectation expectation;
  expectation.what = std::move(what);
  expectation.when = when;
  return expectation;
}

// A state held from `from_ns` to `to_ns` is expected a slack after it began, when it held
// long enough for that moment to be clear of both of its ends.
bool HeldLongEnough(uint64_t from_ns, uint64_t to_ns) { return to_ns >= from_ns && to_ns - from_ns >= 2 * kRecordSlackNs; }

std::optional<EyeColour> ColourOf(bool red, bool blue) {
  // The empty result is different from kOff: it marks a stretch that gets no expectation, while
  // dark eyes do get one.
  if (red && blue) return std::nullopt;  // no expectation names both
  return red ? EyeColour::kRed : blue ? EyeColour::kBlue : EyeColour::kOff;
}

// A console line as its record has it (the expectation matches the same UTF-8 form),
// without its line end.
std::string LineText(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Each command is expected near its own time, and each distinct byte also gets a total. The
// windows alone would not notice an extra command; the total does. Commands A, B, A give three
// windowed expectations, then A twice and B once.
void ExpectCommands(const RecordedRun& run, Scenario& out) {
  std::map<uint8_t, uint32_t> counts;
  for (const RunRecorder::Command& command : run.recorded.commands()) {
    ++counts[command.mosi];
    out.expectations.push_back(Expect(SpiExpect{command.mosi, std::nullopt}, Around(command.ns, run.end_ns)));
  }
  for (const auto& [byte, count] : counts) {
    Expectation total = Expect(SpiExpect{byte, std::nullopt}, Window{});
    total.count = count;
    out.expectations.push_back(total);
  }
}

void ExpectEyes(const RecordedRun& run, Scenario& out) {
  uint64_t since = 0;
  std::optional<EyeColour> colour = EyeColour::kOff;  // dark from power-on
  auto close = [&](uint64_t until) {
    // The check falls one slack after the state began, and the state must have lasted two, so at
    // least one slack remains before it ends. Shorter states are left out.
    if (colour && HeldLongEnough(since, until)) out.expectations.push_back(Expect(LedExpect{*colour}, At(since + kRecordSlackNs)));
  };
  for (const RunRecorder::Eyes& eyes : run.recorded.eyes()) {
    const std::optional<EyeColour> next = ColourOf(eyes.red, eyes.blue);
    // A record that leaves the colour as it was does not end the stretch, so `since` keeps the
    // time of the real change.
    if (next == colour) continue;
    close(eyes.ns);
    since = eyes.ns;
    colour = next;
  }
  // The last colour has no following change to close it, so the end of the run does.
  close(run.end_ns);
}

void ExpectServos(const RecordedRun& run, Scenario& out) {
  struct Held {
    uint64_t since;
    double width_us;
  };
  // The width now held on each channel. A channel has no entry before its first record, so nothing
  // is expected of it for that time.
  std::map<int, Held> held;
  auto close = [&](int channel, const Held& state, uint64_t until) {
    if (HeldLongEnough(state.since, until)) {
      out.expectations.push_back(Expect(ServoExpect{channel, state.width_us}, At(state.since + kRecordSlackNs)));
    }
  };
  for (const RunRecorder::Width& width : run.recorded.widths()) {
    const auto found = held.find(width.channel);
    // The earlier width ends where the new one begins, and must be closed before its entry is
    // overwritten.
    if (found != held.end()) close(width.channel, found->second, width.ns);
    held[width.channel] = Held{width.ns, width.us};
  }
  for (const auto& [channel, state] : held) close(channel, state, run.end_ns);
}

// Expects the first few non-empty lines after each typed key. The stimuli must be in time order,
// because `next` only moves forward through the lines and is shared by all keys, so one line is
// never expected twice.
void ExpectConsoleAnswers(const RecordedRun& run, const std::vector<Stimulus>& stimuli, Scenario& out) {
  const std::vector<RunRecorder::Line>& lines = run.recorded.lines();
  size_t next = 0;
  for (const Stimulus& stimulus : stimuli) {
    if (!std::holds_alternative<Keys>(stimulus.action)) continue;
    const uint64_t until = stimulus.at_ns + kConsoleAnswerNs;
    while (next < lines.size() && lines[next].ns < stimulus.at_ns) ++next;
    int kept = 0;
    for (; next < lines.size() && kept < kConsoleAnswerLines; ++next) {
      const uint64_t ns = lines[next].ns;
      // The line is too late for this key, but `next` stays on it so that a later key can still
      // claim it.
      if (ns > until) break;
      const std::string text = LineText(lines[next].text);
      // Blank lines are passed over without using up one of the kConsoleAnswerLines places.
      if (text.empty()) continue;
      Window window = Around(ns, run.end_ns);
      // The slack must not reach back before the key, or a similar line printed before it could
      // pass for the answer.
      window.from_ns = std::max(window.from_ns, stimulus.at_ns);
      out.expectations.push_back(Expect(ConsoleExpect{text}, window));
      ++kept;
    }
  }
}

void ExpectResets(const RecordedRun& run, Scenario& out) {
  uint32_t resets = 0;
  for (const uint64_t ns : run.recorded.resets()) {
    ++resets;
    out.expectations.push_back(Expect(ResetExpect{}, Around(ns, run.end_ns)));
  }
  // A run without resets records that as a rule of its own, with never; otherwise the total
  // catches additional ones that the single windows would miss.
  Expectation total = Expect(ResetExpect{}, Window{});
  if (resets == 0) {
    total.never = true;
  } else {
    total.count = resets;
  }
  out.expectations.push_back(total);
}

}  // namespace

RunRecorder::RunRecorder(const Scenario& played, const ClockTree& clocks) : clocks_(clocks) {
  for (const Stimulus& stimulus : played.stimuli) {
    if (std::holds_alternative<Keys>(stimulus.action)) keys_.push_back(stimulus.at_ns);
  }
  // Add walks the keys with a cursor that only goes forward, so they must be in ascending order.
  std::sort(keys_.begin(), keys_.end());
}

void RunRecorder::Typed(uint64_t at_ns) {
  // Searches only the keys that the cursor has not passed, so the part already used stays in place
  // and next_key_ remains valid.
  keys_.insert(std::upper_bound(keys_.begin() + static_cast<std::ptrdiff_t>(next_key_), keys_.end(), at_ns), at_ns);
}

void RunRecorder::Add(const TraceRecord& record) {
  const uint64_t ns = clocks_.Nanoseconds(record.time);
  if (const auto* spi = record.As<trace::Spi>()) {
    // Queries are dropped here, so the recorded scenario neither expects nor counts them.
    if (spi->mosi != board::follower::kQuery) commands_.push_back({ns, spi->mosi});
  } else if (const auto* led = record.As<trace::Led>()) {
    eyes_.push_back({ns, led->red, led->blue});
  } else if (const auto* servo = record.As<trace::Servo>()) {
    widths_.push_back({ns, servo->channel, servo->width_us});
  } else if (record.Is<trace::Reset>()) {
    resets_.push_back(ns);
  } else if (const auto* console = record.As<trace::Console>()) {
    // A line answers a key typed at most kConsoleAnswerNs before it: the last key before it.
    for (; next_key_ < keys_.size() && keys_[next_key_] <= ns; ++next_key_) last_key_ns_ = keys_[next_key_];
    // Without any key so far last_key_ns_ is empty and the line is dropped, so output before the
    // first key is not recorded.
    if (last_key_ns_ && ns - *last_key_ns_ <= kConsoleAnswerNs) lines_.push_back({ns, console->text});
  }
}

Scenario RecordScenario(const Scenario& played, const std::vector<Stimulus>& by_hand,
                        const std::vector<TraceRecord>& records, const ClockTree& clocks, uint64_t end_ns, uint64_t seed) {
  RunRecorder recorder(played, clocks);
  // All by-hand keys are entered before the first record, since Add decides at once whether a
  // console line is kept.
  for (const Stimulus& stimulus : by_hand) {
    if (std::holds_alternative<Keys>(stimulus.action)) recorder.Typed(stimulus.at_ns);
  }
  for (const TraceRecord& record : records) recorder.Add(record);
  return RecordScenario({played, by_hand, recorder, end_ns, seed});
}

Scenario RecordScenario(const RecordedRun& run) {
  Scenario out;
  out.name = run.played.name.empty() ? "hand test" : "hand test: " + run.played.name;
  // At least 1 ns, so that a run stopped at 0 still gets a duration other than zero.
  out.duration_ns = std::max<uint64_t>(run.end_ns, 1);
  out.seed = run.seed;
  out.follower_answer = run.played.follower_answer;
  out.follower_mode = run.played.follower_mode;
  out.follower_script = run.played.follower_script;
  // The scenario's own stimuli that fell due, then the hand's, in time order (the
  // scenario's first at one moment: they fired inside the run, before the hand's
  // action at the end of that slice).
  for (const Stimulus& stimulus : run.played.stimuli) {
    // A stimulus due exactly at the end is left out, as the run stopped before it could act.
    if (stimulus.at_ns < run.end_ns) out.stimuli.push_back(stimulus);
  }
  for (Stimulus stimulus : run.by_hand) {
    if (auto* press = std::get_if<Press>(&stimulus.action)) {
      // A button still held stays held to the end.
      if (stimulus.at_ns + press->hold_ns > run.end_ns || stimulus.at_ns + press->hold_ns < stimulus.at_ns) {
        // The second half of the test catches a sum that wrapped around, as with a hold near
        // UINT64_MAX. A press at 400 in a run that ended at 1000 then gets a hold of 600.
        press->hold_ns = run.end_ns - stimulus.at_ns;
      }
      // Applied after the cut, so it has the last word: a press 0.2 ms before the end is cut to
      // 0.2 ms and raised to 1 ms, or to its bounce time if that is longer. The hold may therefore
      // reach past the end of the run.
      press->hold_ns = std::max({press->hold_ns, press->bounce_ns, kMinimumHoldNs});
    }
    out.stimuli.push_back(stimulus);
  }
  std::stable_sort(out.stimuli.begin(), out.stimuli.end(),
                   [](const Stimulus& a, const Stimulus& b) { return a.at_ns < b.at_ns; });
  for (Stimulus& stimulus : out.stimuli) stimulus.where = {};

  ExpectCommands(run, out);
  ExpectEyes(run, out);
  ExpectServos(run, out);
  // Given the merged and sorted list, so that keys from the played scenario and keys typed by hand
  // are treated alike.
  ExpectConsoleAnswers(run, out.stimuli, out);
  ExpectResets(run, out);
  return out;
}

}  // namespace sim::scenario
