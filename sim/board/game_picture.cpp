/*
 * Draws one simulated game run as an SVG timeline, with a lane for each kind of signal. Trace
 * records are first condensed into a GameTimeline; the phase, eye, press and beacon histories then
 * become lists of coloured bands in seconds, while commands, answers, servo widths, console lines
 * and expectations are drawn straight from their lists. Drawing holds the state the lanes share:
 * the time axis, the lane positions and the canvas, which also knows the areas that labels must
 * keep clear of. What is drawn first lies underneath and claims its space first, so the order of
 * the calls in Draw matters. The legends come last because the picture's height follows from them.
 */
#include "sim/board/game_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "board/follower_link.h"
#include "sim/board/game_timeline.h"
#include "sim/board/svg_canvas.h"

namespace sim {
namespace {

namespace command = board::follower;
using svg::Anchor;
using svg::Canvas;
using svg::TextStyle;

struct Command {
  unsigned byte;
  const char* name;
  const char* colour;
};

// The order here is the order of the legend. A byte that is missing from this table is still drawn
// in the command lane, in black and with its hex value alone.
constexpr Command kCommands[] = {
    {command::kBeacon, command::NameOf(command::kBeacon), "#e8a33d"},
    {command::kDunkMode, command::NameOf(command::kDunkMode), "#3d7be8"},
    {command::kLoadMode, command::NameOf(command::kLoadMode), "#3da35a"},
    {command::kDunkComplete, command::NameOf(command::kDunkComplete), "#7b3de8"},
    {command::kMisaligned, command::NameOf(command::kMisaligned), "#d9534f"},
    {command::kGameEnd, command::NameOf(command::kGameEnd), "#333333"},
    {command::kGameStart, command::NameOf(command::kGameStart), "#17a2b8"},
    {command::kQuery, command::NameOf(command::kQuery), "#bbbbbb"},
};

// Returns a pointer into the static table, or nullptr for a byte it does not list; callers must
// handle that case.
const Command* FindCommand(unsigned byte) {
  for (const Command& command : kCommands) {
    if (command.byte == byte) return &command;
  }
  return nullptr;
}

// Text beyond 255 characters is cut off. Text of unbounded length, such as console lines and
// expectation texts, is therefore appended to the result with + instead of being passed in as an
// argument.
[[gnu::format(printf, 1, 2)]] std::string Fmt(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

double Seconds(uint64_t ns) { return static_cast<double>(ns) / 1e9; }

struct Band {
  double from, to;
  std::string label, colour;
};

// The stretch of the run the picture shows, across the plot's width.
class TimeAxis {
 public:
  // Needs to_s greater than from_s, as X divides by the difference; DrawGamePicture sees to that
  // before it creates a Drawing.
  TimeAxis(double from_s, double to_s, double left, double right) : from_(from_s), to_(to_s), left_(left), right_(right) {}

  double X(double seconds) const {
    // Times outside the window land on its nearer edge, which cuts a band that reaches past it.
    // With a window of 10 to 20 s across 170 to 1160 px, 15 s falls on 665 and 5 s on 170.
    return left_ + (right_ - left_) * std::clamp((seconds - from_) / (to_ - from_), 0.0, 1.0);
  }
  bool Shows(double seconds) const { return seconds >= from_ && seconds <= to_; }
  // Whether [from, to] reaches into the window.
  bool Meets(double from, double to) const { return to >= from_ && from <= to_; }
  double from() const { return from_; }
  double to() const { return to_; }
  double left() const { return left_; }
  double right() const { return right_; }

 private:
  double from_, to_, left_, right_;
};

// Picks the smallest listed step that divides the span into at most 14 parts: for 60 s, 2 s would
// give 30 parts, so 5 s with 12 is taken. Spans over 14 days use whole days, 20 days giving a step
// of 2 days.
double NiceStep(double span) {
  const double steps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 60, 120, 300, 600,
                          1800, 3600, 7200, 14400, 28800, 86400};
  for (double step : steps) {
    if (span / step <= 14) return step;
  }
  return 86400 * std::ceil(span / 86400 / 14);
}

// A console line as a tooltip shows it: without its line end.
std::string ConsoleText(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

struct Phase {
  const char* name;
  const char* colour;
};
constexpr Phase kWaiting{"waiting for a button", "#e9ecef"};
constexpr Phase kLooking{"looking for the beacon", "#fff3cd"};
constexpr Phase kLoading{"loading", "#d4edda"};
constexpr Phase kDunking{"dunking", "#cce5ff"};
constexpr Phase kOver{"game over", "#d6d8db"};

// One boot's game from `from_s` (its boot) to `to_s` (the next, or the end).
void GameBands(const GameTimeline::Phases& game, double from_s, double to_s, std::vector<Band>& bands) {
  // Collects the start of each phase in time order and then closes each one where the next begins,
  // so the bands cover the boot without gaps. A boot in which no game started is one waiting band.
  std::vector<std::pair<double, Phase>> starts = {{from_s, kWaiting}};
  // A phase stamped at or after the game's end is dropped; it would otherwise stand before the end
  // in the list and produce a band that runs backwards.
  auto before_end = [&](const std::optional<uint64_t>& ns) { return ns && (!game.end || *ns < *game.end); };
  if (game.start) starts.emplace_back(Seconds(*game.start), kLooking);
  if (before_end(game.loading)) {
    // Dunking is looked at only once loading was reached, so a game without a loading time goes
    // from looking straight to its end.
    starts.emplace_back(Seconds(*game.loading), kLoading);
    if (before_end(game.dunking)) starts.emplace_back(Seconds(*game.dunking), kDunking);
  }
  if (game.end) starts.emplace_back(Seconds(*game.end), kOver);
  for (size_t i = 0; i < starts.size(); ++i) {
    const double to = i + 1 < starts.size() ? starts[i + 1].first : to_s;
    bands.push_back({starts[i].first, to, starts[i].second.name, starts[i].second.colour});
  }
}

// Each boot's game; the boots added up into one entry (a reset loop) as one band.
std::vector<Band> PhaseBands(const GameTimeline& run, double end_s) {
  std::vector<Band> bands;
  for (const GameTimeline::Boot& boot : run.boots) {
    // A boot without an end time is still running when the record stops, so it lasts to the end of
    // the run.
    const double from = Seconds(boot.ns), to = boot.until_ns ? Seconds(*boot.until_ns) : end_s;
    if (boot.count == 1) {
      GameBands(boot.phases, from, to, bands);
      continue;
    }
    // An entry that stands for several boots holds the first number and a count: number 3 with
    // count 5 reads "boots 3 to 7". Its phases are not drawn one by one.
    const unsigned long long last = boot.number + boot.count - 1, games = boot.games_started;
    bands.push_back({from, to, Fmt("boots %llu to %llu, %llu game%s", static_cast<unsigned long long>(boot.number), last,
                                   games, games == 1 ? "" : "s"),
                     kWaiting.colour});
  }
  return bands;
}

// Everything but plain red or blue shares the pale colour, so "off" and "red+blue" differ by their
// label only.
const char* EyeColour(const std::string& eye) { return eye == "red" ? "#dc3545" : eye == "blue" ? "#007bff" : "#f8f9fa"; }

// The eyes count as off from time 0 until the first change. Each change closes the band before it,
// and the last one runs to end_s; a change at time 0 leaves an empty band, which Bands skips.
std::vector<Band> EyeBands(const GameTimeline& run, double end_s) {
  std::vector<Band> eyes;
  double since = 0;
  std::string eye = "off";
  for (const GameTimeline::Eyes& change : run.eyes) {
    const double t = Seconds(change.ns);
    eyes.push_back({since, t, eye, EyeColour(eye)});
    since = t;
    // Once the two single colours are ruled out, red being on means that both are on.
    eye = change.red && !change.blue ? "red" : change.blue && !change.red ? "blue" : change.red ? "red+blue" : "off";
  }
  eyes.push_back({since, end_s, eye, EyeColour(eye)});
  return eyes;
}

// Each press from its start to its release; a button still held runs to the end, grey.
std::vector<Band> PressBands(const GameTimeline& run, double end_s) {
  // Keyed by button name, so the result is grouped by button and not in overall time order.
  std::map<std::string, std::vector<Band>> presses;
  std::map<std::string, double> pressed_since;
  for (const GameTimeline::ButtonEdge& edge : run.buttons) {
    const double t = Seconds(edge.ns);
    if (edge.pressed) {
      pressed_since[edge.name] = t;
    } else if (pressed_since.count(edge.name) != 0) {
      presses[edge.name].push_back({pressed_since[edge.name], t, edge.name, edge.name == "dunk" ? "#3d7be8" : "#3da35a"});
      pressed_since.erase(edge.name);
    }
  }
  for (auto& [name, since] : pressed_since) presses[name].push_back({since, end_s, name, "#888"});
  std::vector<Band> all;
  for (const auto& [name, list] : presses) all.insert(all.end(), list.begin(), list.end());
  return all;
}

// A frequency of 0 means no beacon and leaves a gap. Changes to 100 Hz at 2 s and to 0 at 5 s give
// a single band from 2 to 5 s; a beacon still on at the end runs to end_s.
std::vector<Band> BeaconBands(const GameTimeline& run, double end_s) {
  std::vector<Band> beacon;
  double since = 0, hz = 0;
  for (const GameTimeline::BeaconChange& change : run.beacon) {
    const double t = Seconds(change.ns);
    if (hz > 0) beacon.push_back({since, t, Fmt("%.0f Hz", hz), "#fd7e14"});
    hz = change.hz;
    since = t;
  }
  if (hz > 0) beacon.push_back({since, end_s, Fmt("%.0f Hz", hz), "#fd7e14"});
  return beacon;
}

struct Lane {
  const char* name;
  double height;
};
// The jump of three after kServoLane reserves one lane per entry of kServoChannels. kLaneList is
// indexed by these values, so both must keep the same order, and kLanes is the number of lanes.
enum LaneIndex {
  kPhaseLane, kCommandLane, kAnswerLane, kServoLane, kEyeLane = kServoLane + 3, kButtonLane, kBeaconLane,
  kConsoleLane, kExpectLane, kLanes
};
constexpr Lane kLaneList[kLanes] = {{"Game phase", 46},      {"Commands sent", 80},    {"Follower answers", 40},
                                    {"Left brow servo", 46}, {"Right brow servo", 46}, {"Dunk servo", 46},
                                    {"Eye colour", 40},      {"Buttons", 40},          {"Beacon", 40},
                                    {"Console lines", 34},   {"Expectations", 40}};
// The left margin holds the lane names, which end 10 px before the plot. kGap separates
// neighbouring lanes.
constexpr double kLeft = 170, kRight = 40, kTop = 76, kGap = 10;

// `text` cut at a character so that it ends before `right`, "…" marking the cut.
std::string FitWidth(std::string text, const TextStyle& style, double right) {
  // The width is measured from kLeft, so the result holds only for text that is drawn starting
  // there.
  if (svg::TextBox(kLeft, 0, text, style).right <= right) return text;
  while (!text.empty() && svg::TextBox(kLeft, 0, text + "\u2026", style).right > right) {
    unsigned char removed;
    // Removes one whole UTF-8 character: continuation bytes have the top bits 10, so bytes are
    // taken off until one without them, the lead byte, is gone. Stopping earlier would leave
    // invalid text in the SVG.
    do {
      removed = static_cast<unsigned char>(text.back());
      text.pop_back();
    } while (!text.empty() && (removed & 0xC0) == 0x80);
  }
  return text + "\u2026";
}

using LegendItems = std::vector<std::pair<std::string, std::string>>;  // colour, text

// The picture drawn lane by lane, top to bottom, then the axis and the legends. Marks
// are drawn (and kept free of text) before the labels of their lane are tried.
class Drawing {
 public:
  // Stacks the lanes downwards: the first starts at 76, the second at 76 + 46 + 10 = 132. The
  // extra last entry marks where a further lane would start, and AxisY is derived from it. The run
  // and the options are kept by reference and must outlive the drawing.
  Drawing(const GameTimeline& run, const PictureOptions& options, double from_s, double to_s, double end_s)
      : run_(run), options_(options), end_s_(end_s), axis_(from_s, to_s, kLeft, options.width_px - kRight),
        canvas_(options.width_px) {
    top_[0] = kTop;
    for (int i = 0; i < kLanes; ++i) top_[i + 1] = top_[i] + kLaneList[i].height + kGap;
  }

  // Grid and lane backgrounds come first so that marks cover them, and resets follow the lanes so
  // that their lines cross everything. The svg element is written last, around the finished
  // canvas, because its height is known only after Legends has returned.
  std::string Draw() {
    const std::vector<Band> phases = PhaseBands(run_, end_s_);
    Header();
    LanesAndGrid();
    Bands(kPhaseLane, phases);
    Commands();
    Answers();
    for (int k = 0; k < 3; ++k) Servo(kServoLane + k, kServoChannels[k]);
    Bands(kEyeLane, EyeBands(run_, end_s_));
    Presses();
    Bands(kBeaconLane, BeaconBands(run_, end_s_));
    Console();
    Expectations();
    Resets();
    const double height = Legends(phases);
    const double width = options_.width_px;
    return Fmt("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" ",
               width, height, width, height) +
           "font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n" +
           Fmt("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n", width, height) +
           canvas_.str() + "</svg>\n";
  }

 private:
  // Indexes into the timeline's servo lists, in the order of the three servo lanes.
  static constexpr int kServoChannels[3] = {1, 2, 4};

  double Top(int lane) const { return top_[lane]; }
  double Height(int lane) const { return kLaneList[lane].height; }
  double Bottom(int lane) const { return top_[lane] + kLaneList[lane].height; }
  double Mid(int lane) const { return top_[lane] + kLaneList[lane].height / 2; }
  // 4 px below the last lane: with the present heights top_[kLanes] is 684, the lane ends at 674
  // and the axis lies at 678.
  double AxisY() const { return top_[kLanes] - kGap + 4; }
  int Count(PictureExpectation::Verdict verdict) const {
    return static_cast<int>(std::count_if(options_.expectations.begin(), options_.expectations.end(),
                                          [&](const PictureExpectation& e) { return e.verdict == verdict; }));
  }

  void Header() {
    // Counted from the marks the window shows: the window's are all kept. The whole of a
    // run that kept only some counts from the run's figures.
    const bool windowed = axis_.from() > 0 || axis_.to() < end_s_;
    unsigned long long commands = 0, queries = 0;
    if (windowed || !(run_.transfers.thinned() || run_.queries.thinned())) {
      for (const auto* list : {&run_.transfers, &run_.queries}) {
        for (const GameTimeline::Transfer& transfer : *list) {
          // The byte sent decides, not the list a transfer came from, so a query among the other
          // transfers still counts as a query.
          if (axis_.Shows(Seconds(transfer.ns))) ++(transfer.mosi == command::kQuery ? queries : commands);
        }
      }
    } else {
      commands = run_.Commands();
      queries = run_.Queries();
    }
    const TextStyle title_style{18, true, Anchor::kStart, "#222"};
    canvas_.Text(kLeft, 28, FitWidth(options_.title, title_style, options_.width_px - kRight), title_style);
    std::string subtitle = windowed ? Fmt("%.3f s to %.3f s of a %.3f s run; ", axis_.from(), axis_.to(), end_s_)
                                    : Fmt("%.3f s of virtual time; ", end_s_);
    subtitle += Fmt("%llu command%s and %llu quer%s sent to the follower", commands, commands == 1 ? "" : "s", queries,
                    queries == 1 ? "y" : "ies");
    if (!options_.expectations.empty()) {
      subtitle += Fmt("; expectations: %d passed, %d failed", Count(PictureExpectation::Verdict::kPassed),
                      Count(PictureExpectation::Verdict::kFailed));
      if (const int undecided = Count(PictureExpectation::Verdict::kUndecided); undecided > 0) {
        subtitle += Fmt(", %d undecided", undecided);
      }
    }
    canvas_.Text(kLeft, 48, subtitle, {12, false, Anchor::kStart, "#555"});
  }

  void LanesAndGrid() {
    for (int i = 0; i < kLanes; ++i) {
      canvas_.Rect(kLeft, Top(i), axis_.right() - kLeft, Height(i), i % 2 == 0 ? "#fafafa" : "#f3f4f6");
      canvas_.Text(kLeft - 10, Mid(i) + 4, kLaneList[i].name, {12, true, Anchor::kEnd, "#333"});
    }
    const double step = NiceStep(axis_.to() - axis_.from());
    // Gives the labels just enough digits to tell the steps apart: 0.05 needs 2, 0.5 needs 1, and
    // whole seconds need none. The small subtraction stops a rounding error in the logarithm from
    // adding a digit.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    // Lines stand at multiples of the step, not at offsets from the window's start: from 3.2 s
    // with a step of 0.5 the first is 3.5 s. Multiplying k avoids the drift of repeated addition,
    // and the tolerances keep a line that falls on an edge.
    for (double k = std::ceil(axis_.from() / step - 1e-9); k * step <= axis_.to() + 1e-9; ++k) {
      const double t = k == 0 ? 0.0 : k * step, x = axis_.X(t);  // no "-0 s"
      canvas_.Line(x, kTop - 6, x, AxisY(), "#dddddd", 1);
      canvas_.TryText(x, AxisY() + 16, Fmt("%.*f s", decimals, t), {12, false, Anchor::kMiddle, "#666"});
    }
  }

  // A lane of bands, each named inside itself when its name fits; neighbours of one name
  // with next to no room between them (a beacon lost for a moment) share one name.
  void Bands(int lane, const std::vector<Band>& list) {
    // Empty bands are skipped here, which lets the functions that build the lists emit them
    // freely.
    auto shown = [&](const Band& band) { return band.to > band.from && axis_.Meets(band.from, band.to); };
    const TextStyle style{12, false, Anchor::kStart, "#222"};
    double name_x = 0;    // where the name of the bands drawn since the last one goes
    bool naming = false;  // bands are drawn that no name covers yet
    for (size_t i = 0; i < list.size(); ++i) {
      const Band& band = list[i];
      if (!shown(band)) continue;
      const double x = axis_.X(band.from), w = axis_.X(band.to) - x;
      canvas_.OpenGroup(band.label + Fmt(": %.3f s to %.3f s", band.from, band.to));
      canvas_.Rect(x, Top(lane) + 6, w, Height(lane) - 12, band.colour, "stroke=\"#999\" stroke-width=\"0.5\"");
      canvas_.CloseGroup();
      if (!naming) {
        name_x = x;
        naming = true;
      }
      // Only the band directly after this one is considered. It has to be visible, carry the same
      // label and start less than 4 px after this one ends.
      const bool joins_next = i + 1 < list.size() && shown(list[i + 1]) && list[i + 1].label == band.label &&
                              axis_.X(list[i + 1].from) - (x + w) < 4;
      // Leaves naming set, so name_x stays at the first band of the group and the name can use the
      // width of them all.
      if (joins_next) continue;
      // Written after the bands it names, so that none of them hides it.
      if (svg::TextBox(name_x + 5, 0, band.label, style).right < x + w - 3) {
        canvas_.TryText(name_x + 5, Mid(lane) + 4, band.label, style);
      }
      naming = false;
    }
  }

  // Label rows on top, under them a tick per command, and at the bottom one per query.
  void Commands() {
    const double bottom = Bottom(kCommandLane);
    // The plain queries are kept apart from the other transfers: drawn in time order with them.
    auto other = run_.transfers.begin();
    auto query = run_.queries.begin();
    while (other != run_.transfers.end() || query != run_.queries.end()) {
      // Merges two lists that are each in time order. Once one is used up the other supplies the
      // rest, and at equal times the transfer goes before the query.
      const bool take_query = other == run_.transfers.end() || (query != run_.queries.end() && query->ns < other->ns);
      const GameTimeline::Transfer& transfer = take_query ? *query++ : *other++;
      const double t = Seconds(transfer.ns);
      if (!axis_.Shows(t)) continue;
      const double x = axis_.X(t);
      // Queries get a short grey tick with neither label nor hover text, which leaves the label
      // rows to the commands.
      if (transfer.mosi == command::kQuery) {
        canvas_.Line(x, bottom - 6, x, bottom - 2, "#bbbbbb", 1);
        continue;
      }
      const Command* known = FindCommand(transfer.mosi);
      const std::string colour = known != nullptr ? known->colour : "#000";
      const std::string label = Fmt("0x%02X ", transfer.mosi) + (known != nullptr ? known->name : "");
      canvas_.OpenGroup(label + Fmt(" at %.3f s", t));
      canvas_.Line(x, bottom - 18, x, bottom - 8, colour, 2);
      canvas_.CloseGroup();
      // A label that would run past the plot's right edge is placed to the left of its tick
      // instead.
      const bool near_end = svg::TextBox(x + 3, 0, label, {11}).right > axis_.right();
      const TextStyle style{11, false, near_end ? Anchor::kEnd : Anchor::kStart, colour};
      // Tries four rows from the top, 15 px apart. Their baselines lie 12 to 57 px into the 80 px
      // lane, above the ticks that begin at 62. If no row is free, the label is dropped and the
      // tick's hover text remains.
      for (int row = 0; row < 4; ++row) {
        if (canvas_.TryText(near_end ? x - 3 : x + 3, Top(kCommandLane) + 12 + 15.0 * row, label, style)) break;
      }
    }
  }

  // A dot per answer, then their names where no dot is in the way.
  void Answers() {
    std::vector<std::pair<double, uint8_t>> answers;
    for (const GameTimeline::Transfer& transfer : run_.transfers) {
      const double t = Seconds(transfer.ns);
      // Transfers that returned 0x00 or 0xFF are not shown as answers.
      if (transfer.miso != 0x00 && transfer.miso != 0xFF && axis_.Shows(t)) answers.emplace_back(t, transfer.miso);
    }
    auto name = [](uint8_t miso) {
      return miso == command::kTargetReached ? std::string("0x04 target reached") : Fmt("0x%02X", miso);
    };
    auto colour = [](uint8_t miso) { return miso == command::kTargetReached ? "#28a745" : "#6c757d"; };
    const double y = Mid(kAnswerLane);
    for (const auto& [t, miso] : answers) {
      const double x = axis_.X(t);
      canvas_.OpenGroup(name(miso) + Fmt(" at %.3f s", t));
      canvas_.Raw("<circle cx=\"" + svg::Number(x) + "\" cy=\"" + svg::Number(y) + "\" r=\"4\" fill=\"" + colour(miso) +
                  "\"/>");
      canvas_.CloseGroup();
      // Each dot's area is claimed before the second loop tries any name, so a name cannot cover a
      // dot that comes later.
      canvas_.Reserve({x - 4, y - 4, x + 4, y + 4});
    }
    for (const auto& [t, miso] : answers) {
      canvas_.TryText(axis_.X(t) + 7, y + 4, name(miso), {12, false, Anchor::kStart, colour(miso)});
    }
  }

  // The pulse width over time as a step line, 0 to 2500 us.
  void Servo(int lane, int channel) {
    // Leaves 5 px free above and below. In a 46 px lane 1500 us is drawn 0.6 * 36 = 21.6 px above
    // the base line, and wider pulses than 2500 us stay at the top.
    auto y_of = [&](double us) { return Bottom(lane) - 5 - (Height(lane) - 10) * std::clamp(us / 2500.0, 0.0, 1.0); };
    // The width in force when the window opens, then every change inside it.
    std::vector<std::pair<double, double>> steps;
    for (const GameTimeline::Width& point : run_.servo[static_cast<size_t>(channel)]) {
      const double t = Seconds(point.ns);
      if (t > axis_.to()) break;
      // Each change at or before the window's start replaces the one before it. With a window from
      // 10 s and changes at 4, 8 and 12 s, the width set at 8 s is kept and moved to 10 s,
      // followed by the one at 12 s. This and the break above rely on time order.
      if (t <= axis_.from() && !steps.empty()) steps.clear();
      steps.emplace_back(std::max(t, axis_.from()), point.us);
    }
    if (steps.empty()) {
      canvas_.TryText(kLeft + 8, Mid(lane) + 4, "no pulses", {12, false, Anchor::kStart, "#999"});
      return;
    }
    std::string path = "M " + svg::Number(axis_.X(steps[0].first)) + " " + svg::Number(y_of(steps[0].second));
    for (size_t p = 1; p < steps.size(); ++p) {
      const double x = axis_.X(steps[p].first), y0 = y_of(steps[p - 1].second), y1 = y_of(steps[p].second);
      // Goes across at the old height first and then up or down, since a width holds until the
      // next change; a direct line would show widths the servo was not given.
      path += " H " + svg::Number(x) + " V " + svg::Number(y1);
      canvas_.Reserve({x - 1, std::min(y0, y1), x + 1, std::max(y0, y1)});
    }
    // The last width stays in force to the end of the window.
    path += " H " + svg::Number(axis_.right());
    canvas_.Raw("<path d=\"" + path + "\" fill=\"none\" stroke=\"#6f42c1\" stroke-width=\"2\"/>\n");
    for (const auto& [t, us] : steps) {
      const double x = axis_.X(t);
      const std::string label = Fmt("%.0f us", us);
      const bool near_end = svg::TextBox(x + 3, 0, label, {10}).right > axis_.right();
      canvas_.TryText(near_end ? x - 3 : x + 3, y_of(us) - 3, label,
                      {10, false, near_end ? Anchor::kEnd : Anchor::kStart, "#6f42c1"});
    }
  }

  void Presses() {
    std::vector<Band> shown;
    for (const Band& press : PressBands(run_, end_s_)) {
      if (axis_.Meets(press.from, press.to)) shown.push_back(press);
    }
    const double top = Top(kButtonLane) + 8, height = Height(kButtonLane) - 16;
    for (const Band& press : shown) {
      // At least 3 px wide, so that a short press remains visible in a long run. The name's
      // position below repeats this minimum to stay clear of the rectangle.
      const double x = axis_.X(press.from), w = std::max(3.0, axis_.X(press.to) - x);
      canvas_.OpenGroup(press.label + Fmt(" pressed at %.3f s for %.0f ms", press.from, (press.to - press.from) * 1e3));
      canvas_.Rect(x, top, w, height, press.colour);
      canvas_.CloseGroup();
      canvas_.Reserve({x, top, x + w, top + height});
    }
    for (const Band& press : shown) {  // each name just after its press
      const double x = axis_.X(press.from) + std::max(3.0, axis_.X(press.to) - axis_.X(press.from)) + 2;
      canvas_.TryText(x, Mid(kButtonLane) + 4, press.label, {11, false, Anchor::kStart, "#222"});
    }
  }

  // A tick per console line, its text on hover.
  void Console() {
    // Counts the lines inside the window, so "none" can appear although the run printed something
    // at other times.
    int shown = 0;
    for (const GameTimeline::ConsoleLine& line : run_.console) {
      const double t = Seconds(line.ns);
      if (!axis_.Shows(t)) continue;
      ++shown;
      canvas_.OpenGroup(Fmt("%.3f s: ", t) + ConsoleText(line.text));
      canvas_.Rect(axis_.X(t) - 1, Top(kConsoleLane) + 6, 2, Height(kConsoleLane) - 12, "#495057");
      canvas_.CloseGroup();
    }
    if (shown == 0) canvas_.TryText(kLeft + 8, Mid(kConsoleLane) + 4, "none", {12, false, Anchor::kStart, "#999"});
  }

  // Each failed or undecided expectation over its window, named by its line.
  void Expectations() {
    // Holds back the line labels until the rectangles of all expectations are drawn and their
    // edges reserved.
    struct Mark {
      double x;
      int line;
      std::string colour;
    };
    std::vector<Mark> marks;
    const double top = Top(kExpectLane), bottom = Bottom(kExpectLane);
    for (const PictureExpectation& expectation : options_.expectations) {
      if (expectation.verdict == PictureExpectation::Verdict::kPassed) continue;
      const double from = Seconds(expectation.from_ns);
      // The largest value stands for an expectation without an end, which is drawn up to the end
      // of the run.
      const double to = expectation.to_ns == UINT64_MAX ? end_s_ : Seconds(expectation.to_ns);
      if (!axis_.Meets(from, to)) continue;
      const bool failed = expectation.verdict == PictureExpectation::Verdict::kFailed;
      const std::string colour = failed ? "#dc3545" : "#868e96";
      const double x = axis_.X(from), w = std::max(3.0, axis_.X(to) - x);
      canvas_.OpenGroup(std::string(failed ? "FAILED" : "UNDECIDED") + Fmt(" (line %d): ", expectation.line) +
                        expectation.text);
      canvas_.Rect(x, top + 6, w, bottom - top - 12, colour,
                   "fill-opacity=\"0.35\" stroke=\"" + colour + "\" stroke-width=\"1\"");
      canvas_.Line(x, top + 2, x, bottom - 2, colour, 2);
      canvas_.CloseGroup();
      // Only the left edge is reserved; the pale area beside it stays free for the label.
      canvas_.Reserve({x - 1, top + 2, x + 1, bottom - 2});
      marks.push_back({x, expectation.line, colour});
    }
    for (const Mark& mark : marks) {
      canvas_.TryText(mark.x + 4, Mid(kExpectLane) + 4, Fmt("line %d", mark.line), {11, true, Anchor::kStart, mark.colour});
    }
    const int passed = Count(PictureExpectation::Verdict::kPassed);
    // Also true for an empty list, where both sides are 0, hence the separate wording. If some
    // expectation did not pass but lies outside the window, the lane stays empty and does not
    // claim success.
    if (passed == static_cast<int>(options_.expectations.size())) {
      const bool none = options_.expectations.empty();
      canvas_.TryText(kLeft + 8, Mid(kExpectLane) + 4, none ? "none in the scenario" : Fmt("all %d passed", passed),
                      {12, false, Anchor::kStart, none ? "#999" : "#28a745"});
    }
  }

  void Resets() {
    for (const GameTimeline::ResetMark& reset : run_.resets) {
      const double t = Seconds(reset.ns);
      if (!axis_.Shows(t)) continue;
      // One dashed line through all lanes down to the axis, with its label above the first lane.
      canvas_.Line(axis_.X(t), kTop - 6, axis_.X(t), AxisY(), "#dc3545", 2, "stroke-dasharray=\"4 3\"");
      canvas_.TryText(axis_.X(t) + 3, kTop - 9, "reset", {12, false, Anchor::kStart, "#dc3545"});
    }
  }

  // One legend from `y`, its items wrapped to the plot's width; returns where the next one goes.
  double Legend(double y, const std::string& heading, const LegendItems& items) {
    const TextStyle heading_style{12, true, Anchor::kStart, "#333"}, item_style{12, false, Anchor::kStart, "#333"};
    canvas_.Text(kLeft, y, heading, heading_style);
    const double first_x = svg::TextBox(kLeft, y, heading, heading_style).right + 14;
    double x = first_x;
    for (const auto& [colour, text] : items) {
      // 14 px are the 10 px colour square and a 4 px gap before the text.
      const double item_width = 14 + svg::TextBox(0, 0, text, item_style).right;
      // An item that is first in its row is not wrapped even if it is too wide, as a new row would
      // give it no more room.
      if (x > first_x && x + item_width > axis_.right()) {
        x = first_x;
        y += 20;
      }
      canvas_.Rect(x, y - 10, 10, 10, colour, "stroke=\"#999\" stroke-width=\"0.5\"");
      canvas_.Text(x + 14, y, text, item_style);
      x += item_width + 18;
    }
    return y + 24;
  }

  // The phases the window shows with their times, the command bytes and the marks; returns
  // the picture's height.
  double Legends(const std::vector<Band>& phases) {
    LegendItems phase_items, command_items;
    for (const Band& phase : phases) {
      // Lists the same bands that the phase lane shows. The times are those of the whole phase,
      // even where the window cuts it.
      if (phase.to > phase.from && axis_.Meets(phase.from, phase.to)) {
        phase_items.emplace_back(phase.colour, phase.label + Fmt(" (%.3f to %.3f s)", phase.from, phase.to));
      }
    }
    for (const Command& known : kCommands) command_items.emplace_back(known.colour, Fmt("0x%02X ", known.byte) + known.name);
    double y = Legend(AxisY() + 44, "Game phases:", phase_items);
    y = Legend(y, "Command bytes:", command_items);
    y = Legend(y, "Marks:",
               {{"#28a745", "0x04 target reached"}, {"#6c757d", "another answer"}, {"#3d7be8", "dunk press"},
                {"#3da35a", "load press"}, {"#dc3545", "failed expectation"}, {"#868e96", "undecided expectation"}});
    const TextStyle note{12, false, Anchor::kStart, "#666"};
    canvas_.Text(kLeft, y, "Servo lanes show the pulse width each servo receives (0 to 2500 us); grey ticks under the "
                           "commands are the follower queries.", note);
    canvas_.Text(kLeft, y + 18, "Labels that would overlap are left out: hover a mark (a command, an answer, a console "
                                "line, a failed expectation) for its text.", note);
    // The third note appears only if some marks were dropped, and the returned height then grows
    // by one 18 px line. The window is excepted in its wording because its marks are kept whole.
    if (const uint64_t stretch = LongestStretch(); stretch > 0) {
      canvas_.Text(kLeft, y + 36, Fmt("A long run: where a lane had too many marks to keep, it shows the first and the last "
                                      "of every %.3f s", Seconds(stretch)) +
                                      (axis_.from() > 0 || axis_.to() < end_s_ ? " outside the window." : "."),
                   note);
      return y + 54;
    }
    return y + 36;
  }

  // The stretch of the most thinned lane; 0 when every mark was kept.
  uint64_t LongestStretch() const {
    uint64_t stretch = std::max({run_.transfers.stretch_ns(), run_.queries.stretch_ns(), run_.eyes.stretch_ns(),
                                 run_.buttons.stretch_ns(), run_.beacon.stretch_ns(), run_.resets.stretch_ns(),
                                 run_.console.stretch_ns()});
    // Covers each servo list of the run, including channels that have no lane.
    for (const auto& widths : run_.servo) stretch = std::max(stretch, widths.stretch_ns());
    return stretch;
  }

  const GameTimeline& run_;
  const PictureOptions& options_;
  const double end_s_;
  const TimeAxis axis_;
  Canvas canvas_;
  // One entry more than there are lanes; the last gives the position of the axis.
  double top_[kLanes + 1];
};

}  // namespace

std::string DrawGamePicture(const std::vector<TraceRecord>& records, const ClockTree& clocks, uint64_t end_ns,
                            const PictureOptions& options) {
  TimelineReader reader(clocks);
  // The window is set before the first record is added, so that the reader can keep its marks
  // whole while it thins others. A missing start counts as 0 and a missing end as open.
  if (options.from_ns || options.to_ns) reader.KeepWhole(options.from_ns.value_or(0), options.to_ns.value_or(UINT64_MAX));
  for (const TraceRecord& record : records) reader.Add(record);
  return DrawGamePicture(reader.timeline(), end_ns, options);
}

std::string DrawGamePicture(const GameTimeline& run, uint64_t end_ns, const PictureOptions& options) {
  // The lower limit gives even a run of length 0 a span to divide by. The start is capped at the
  // run's end: a window of 8 to 9 s on a 5 s run becomes 5 to 5.000001 s after the adjustment
  // below.
  const double end_s = std::max(1e-6, Seconds(end_ns));
  const double from_s = std::min(options.from_ns ? Seconds(*options.from_ns) : 0.0, end_s);
  double to_s = std::min(options.to_ns ? Seconds(*options.to_ns) : end_s, end_s);
  if (to_s <= from_s) to_s = from_s + 1e-6;  // a window past a run cut short: an empty picture, not a crash
  return Drawing(run, options, from_s, to_s, end_s).Draw();
}

}  // namespace sim
