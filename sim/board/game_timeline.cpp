/*
 * Turns trace records into a timeline of a run: lists of time-stamped marks for the lanes, plus
 * one entry per boot with its game's phases, team and dunks. Add sorts each record into its list
 * and updates the last boot entry; a reset record closes that entry through Boot. Phases are read
 * as the bytes arrive, but dunks are worked out afterwards by ReadDunks from the kept transfers
 * and console lines, when a boot closes or timeline() is called. Records have to be added in time
 * order, because the lookups are binary searches by time.
 */
#include "sim/board/game_timeline.h"

#include <algorithm>

#include "board/follower_link.h"

namespace sim {

namespace command = board::follower;

namespace {

// LeaderService prints this line, sends its 0x02 and re-arms the dunk; a console key
// sends 0x02 without either.
constexpr char kDunkModeLine[] = "send HW_DUNKMODE to follower\r\n";
// The byte goes out at once, while the line may wait for the lines before it on the UART.
constexpr uint64_t kLineNearByteNs = 50'000'000;
// The dunk's 0x05 comes when its 1.5 s hold is over.
constexpr uint64_t kCompleteFromNs = 1'400'000'000, kCompleteToNs = 1'600'000'000;

// A query answered with 0x00 or 0xFF goes to the queries list, so transfers holds only commands
// and queries with some other answer. ReadDunks relies on this: a 0x04 answer to a query still
// lands in transfers.
bool PlainQuery(uint8_t mosi, uint8_t miso) { return mosi == command::kQuery && (miso == 0x00 || miso == 0xFF); }

// First mark at or after ns, or end() if there is none.
template <class List>
auto FirstFrom(const List& list, uint64_t ns) {
  return std::lower_bound(list.begin(), list.end(), ns, [](const auto& mark, uint64_t t) { return mark.ns < t; });
}

}  // namespace

int GameTimeline::Boot::CompletedDunks() const {
  return static_cast<int>(std::count_if(dunks.begin(), dunks.end(), [](const Dunk& dunk) { return dunk.complete_ns.has_value(); }));
}

// Also true once several boots share the last entry, since the phases and dunks of the earlier
// ones are then gone.
bool GameTimeline::Thinned() const {
  return transfers.thinned() || servo[4].thinned() || eyes.thinned() || boots.back().count > 1;
}

// The pointers lead into this timeline's own transfers, so they must not outlive it. Asked for
// kQuery, it leaves out the plain queries.
std::vector<const GameTimeline::Transfer*> GameTimeline::Sent(uint8_t mosi) const {
  std::vector<const Transfer*> sent;
  for (const Transfer& transfer : transfers) {
    if (transfer.mosi == mosi) sent.push_back(&transfer);
  }
  return sent;
}

std::optional<uint64_t> GameTimeline::FirstSent(uint8_t mosi, uint64_t from_ns) const {
  for (auto it = FirstFrom(transfers, from_ns); it != transfers.end(); ++it) {
    if (it->mosi == mosi) return it->ns;
  }
  return std::nullopt;
}

uint64_t GameTimeline::CountSent(uint8_t mosi) const {
  return static_cast<uint64_t>(std::count_if(transfers.begin(), transfers.end(),
                                             [mosi](const Transfer& transfer) { return transfer.mosi == mosi; }));
}

// Sums the counters kept while reading, so the result does not depend on which transfer marks are
// still held.
uint64_t GameTimeline::Commands() const {
  uint64_t commands = 0;
  for (const Boot& boot : boots) commands += boot.commands;
  return commands;
}

// The two parts never overlap: Add puts a query in one list or the other.
uint64_t GameTimeline::Queries() const { return queries.total() + CountSent(command::kQuery); }

void TimelineReader::KeepWhole(uint64_t from_ns, uint64_t to_ns) {
  run_.transfers.KeepWhole(from_ns, to_ns);
  run_.queries.KeepWhole(from_ns, to_ns);
  for (auto& widths : run_.servo) widths.KeepWhole(from_ns, to_ns);
  run_.eyes.KeepWhole(from_ns, to_ns);
  run_.buttons.KeepWhole(from_ns, to_ns);
  run_.beacon.KeepWhole(from_ns, to_ns);
  run_.resets.KeepWhole(from_ns, to_ns);
  run_.console.KeepWhole(from_ns, to_ns);
}

void TimelineReader::Add(const TraceRecord& record) {
  const uint64_t ns = clocks_.Nanoseconds(record.time);
  GameTimeline::Boot& boot = run_.boots.back();
  std::visit(trace::Overloaded{
                 [&](const trace::Spi& spi) {
                   if (PlainQuery(spi.mosi, spi.miso)) {
                     run_.queries.Add({ns, spi.mosi, spi.miso});
                     return;
                   }
                   run_.transfers.Add({ns, spi.mosi, spi.miso});
                   // An answered query is kept as a transfer but is no command.
                   if (spi.mosi != command::kQuery) ++boot.commands;
                   if (spi.mosi == command::kMisaligned) ++boot.misalignments;
                   GameTimeline::Phases& phases = boot.phases;
                   // Until the start byte has been seen, beacon, dunk mode and end bytes move no
                   // phase. After it each phase keeps its first time, and dunking needs loading
                   // first.
                   if (!phases.start) {
                     if (spi.mosi == command::kGameStart) phases.start = ns;
                     return;
                   }
                   if (!phases.loading && spi.mosi == command::kBeacon) {
                     phases.loading = ns;
                   } else if (phases.loading && !phases.dunking && spi.mosi == command::kDunkMode) {
                     phases.dunking = ns;
                   }
                   if (!phases.end && spi.mosi == command::kGameEnd) phases.end = ns;
                 },
                 [&](const trace::Servo& servo) {
                   // The channel is the index itself, so slot 0 stays empty.
                   if (servo.channel > 0 && servo.channel < static_cast<int>(run_.servo.size())) {
                     run_.servo[static_cast<size_t>(servo.channel)].Add({ns, servo.width_us});
                   }
                 },
                 [&](const trace::Led& led) { run_.eyes.Add({ns, led.red, led.blue}); },
                 [&](const trace::Button& button) { run_.buttons.Add({ns, button.name, button.pressed}); },
                 [&](const trace::Beacon& beacon) { run_.beacon.Add({ns, beacon.hz}); },
                 [&](const trace::Reset& reset) {
                   run_.resets.Add({ns});
                   // Boot may grow the list of boots, so the boot reference taken above must not
                   // be used after this call.
                   Boot(ns, reset.cause);
                 },
                 [&](const trace::Console& console) {
                   if (!boot.team && (console.text == "RED\r\n" || console.text == "BLUE\r\n")) {
                     boot.team = GameTimeline::Team{ns, console.text[0] == 'B'};
                   }
                   // Kept apart from the console lane, for ReadDunks to tell the leader's own 0x02
                   // from a console key's.
                   if (console.text == kDunkModeLine) dunk_mode_lines_.push_back(ns);
                   run_.console.Add({ns, console.text});
                 },
                 [](const auto&) {},
             },
             record.event);
}

void TimelineReader::Boot(uint64_t ns, const std::string& cause) {
  GameTimeline::Boot& last = run_.boots.back();
  // The end time has to be set before Tally, which stops reading dunks there.
  last.until_ns = ns;
  Tally(last);
  ++run_.boot_count;
  auto counted = std::find_if(run_.reset_causes.begin(), run_.reset_causes.end(), [&](const auto& c) { return c.first == cause; });
  // Once kCauses causes are listed, new ones share one extra entry with an empty name; causes
  // already listed go on counting under their own.
  if (counted == run_.reset_causes.end() && run_.reset_causes.size() >= GameTimeline::kCauses) {
    counted = std::find_if(run_.reset_causes.begin(), run_.reset_causes.end(), [&](const auto& c) { return c.first.empty(); });
    if (counted == run_.reset_causes.end()) counted = run_.reset_causes.insert(run_.reset_causes.end(), {"", 0});
  } else if (counted == run_.reset_causes.end()) {
    counted = run_.reset_causes.insert(run_.reset_causes.end(), {cause, 0});
  }
  ++counted->second;
  if (run_.boots.size() < GameTimeline::kKeptBoots) {
    GameTimeline::Boot next;
    next.number = run_.boot_count;
    next.ns = ns;
    next.cause = cause;
    run_.boots.push_back(std::move(next));
    closed_ = {};
    return;
  }
  // Added up into the last entry: its game is the boot now running.
  closed_ = {last.games_started, last.games_ended, last.dunks_started, last.dunks_completed};
  ++last.count;
  last.until_ns.reset();
  last.phases = {};
  last.team.reset();
  last.dunks.clear();
}

// A boot's game in its entry's figures: those of the entry's boots before it and its own.
void TimelineReader::Tally(GameTimeline::Boot& boot) const {
  ReadDunks(boot);
  boot.games_started = closed_.games_started + (boot.phases.start ? 1 : 0);
  boot.games_ended = closed_.games_ended + (boot.phases.end ? 1 : 0);
  boot.dunks_started = closed_.dunks_started + boot.dunks.size();
  boot.dunks_completed = closed_.dunks_completed + static_cast<uint64_t>(boot.CompletedDunks());
}

// Returns the reader's own timeline, not a copy: a later Add changes it, and the game figures are
// current only after another call.
const GameTimeline& TimelineReader::timeline() const {
  Tally(run_.boots.back());  // the boot still running: its game so far
  return run_;
}

// The dunks a boot's game started: armed on entering Dunking and by each of the leader's
// own 0x02, a dunk starts at the first 0x04 answer while armed; the game end or the reset
// that ended the boot (the firmware starts again in GameIdle) ends the reading.
void TimelineReader::ReadDunks(GameTimeline::Boot& boot) const {
  boot.dunks.clear();
  if (!boot.phases.dunking) return;
  const uint64_t from = *boot.phases.dunking;
  uint64_t until = boot.phases.end.value_or(UINT64_MAX);
  if (boot.until_ns && *boot.until_ns > from) until = std::min(until, *boot.until_ns);
  auto leaders_own = [&](uint64_t ns) {
    // The lower bound stops at 0 because the unsigned subtraction would wrap. For a byte at 2.00
    // s, a line from 1.95 s to 2.05 s counts; checking the first line in reach is enough, as later
    // ones are further off.
    const auto line = std::lower_bound(dunk_mode_lines_.begin(), dunk_mode_lines_.end(), ns > kLineNearByteNs ? ns - kLineNearByteNs : 0);
    return line != dunk_mode_lines_.end() && *line <= ns + kLineNearByteNs;
  };
  bool armed = true;
  const Marks<GameTimeline::Transfer>& transfers = run_.transfers;
  for (auto it = FirstFrom(transfers, from); it != transfers.end(); ++it) {
    if (it->ns > until) break;
    // Arming comes before the answer check, so a single transfer can arm and start a dunk. Further
    // 0x04 answers are ignored until the next arming.
    if (it->mosi == command::kDunkMode && leaders_own(it->ns)) armed = true;
    if (it->miso == command::kTargetReached && armed) {
      boot.dunks.push_back({it->ns, std::nullopt});
      armed = false;
    }
  }
  for (GameTimeline::Dunk& dunk : boot.dunks) {
    // For a dunk started at 10.0 s, a 0x05 at 11.3 s is passed over, one at 11.5 s completes it
    // and one at 11.7 s is too late. FirstSent searches the whole run, hence the check against
    // until.
    const std::optional<uint64_t> complete = run_.FirstSent(command::kDunkComplete, dunk.start_ns + kCompleteFromNs);
    if (complete && *complete <= dunk.start_ns + kCompleteToNs && *complete <= until) dunk.complete_ns = complete;
  }
}

GameTimeline ReadTimeline(const std::vector<TraceRecord>& records, const ClockTree& clocks) {
  TimelineReader reader(clocks);
  for (const TraceRecord& record : records) reader.Add(record);
  // Copied out, since the reader ends here.
  return reader.timeline();
}

}  // namespace sim
