#include "sim/board/game_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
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

const Command* FindCommand(unsigned byte) {
  for (const Command& command : kCommands) {
    if (command.byte == byte) return &command;
  }
  return nullptr;
}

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
  TimeAxis(double from_s, double to_s, double left, double right) : from_(from_s), to_(to_s), left_(left), right_(right) {}

  double X(double seconds) const {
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

double NiceStep(double span) {
  const double steps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 60, 120, 300, 600};
  for (double step : steps) {
    if (span / step <= 14) return step;
  }
  return 1800;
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

std::vector<Band> PhaseBands(const GameTimeline::Phases& game, double end_s) {
  std::vector<std::pair<double, Phase>> starts = {{0.0, kWaiting}};
  auto before_end = [&](const std::optional<uint64_t>& ns) { return ns && (!game.end || *ns < *game.end); };
  if (game.start) starts.emplace_back(Seconds(*game.start), kLooking);
  if (before_end(game.loading)) {
    starts.emplace_back(Seconds(*game.loading), kLoading);
    if (before_end(game.dunking)) starts.emplace_back(Seconds(*game.dunking), kDunking);
  }
  if (game.end) starts.emplace_back(Seconds(*game.end), kOver);
  std::vector<Band> bands;
  for (size_t i = 0; i < starts.size(); ++i) {
    const double to = i + 1 < starts.size() ? starts[i + 1].first : end_s;
    bands.push_back({starts[i].first, to, starts[i].second.name, starts[i].second.colour});
  }
  return bands;
}

const char* EyeColour(const std::string& eye) { return eye == "red" ? "#dc3545" : eye == "blue" ? "#007bff" : "#f8f9fa"; }

struct Lane {
  const char* name;
  double height;
};

}  // namespace

std::string DrawGamePicture(const std::vector<TraceRecord>& records, const ClockTree& clocks, uint64_t end_ns,
                            const PictureOptions& options) {
  const double end_s = std::max(1e-6, Seconds(end_ns));
  const double from_s = std::min(options.from_ns ? Seconds(*options.from_ns) : 0.0, end_s);
  double to_s = std::min(options.to_ns ? Seconds(*options.to_ns) : end_s, end_s);
  if (to_s <= from_s) to_s = from_s + 1e-6;  // a window past a run cut short: an empty picture, not a crash
  const bool windowed = from_s > 0 || to_s < end_s;
  const GameTimeline run = ReadTimeline(records, clocks);

  // What happened, lane by lane.
  const std::vector<Band> phases = PhaseBands(run.phases, end_s);
  std::vector<Band> eyes, beacon;
  std::map<std::string, std::vector<Band>> presses;
  std::map<std::string, double> pressed_since;
  double eye_start = 0;
  std::string eye = "off";
  for (const GameTimeline::Eyes& change : run.eyes) {
    const double t = Seconds(change.ns);
    eyes.push_back({eye_start, t, eye, EyeColour(eye)});
    eye_start = t;
    const bool red = change.red, blue = change.blue;
    eye = red && !blue ? "red" : blue && !red ? "blue" : red && blue ? "red+blue" : "off";
  }
  eyes.push_back({eye_start, end_s, eye, EyeColour(eye)});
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
  double beacon_start = 0, beacon_hz = 0;
  for (const GameTimeline::BeaconChange& change : run.beacon) {
    const double t = Seconds(change.ns);
    if (beacon_hz > 0) beacon.push_back({beacon_start, t, Fmt("%.0f Hz", beacon_hz), "#fd7e14"});
    beacon_hz = change.hz;
    beacon_start = t;
  }
  if (beacon_hz > 0) beacon.push_back({beacon_start, end_s, Fmt("%.0f Hz", beacon_hz), "#fd7e14"});

  // Layout: lanes from the top, then the time axis, then the legends.
  const double width = options.width_px, left = 170, right = 40, top = 76, gap = 10;
  const Lane lanes[] = {{"Game phase", 46},       {"Commands sent", 80},    {"Follower answers", 40},
                        {"Left brow servo", 46},  {"Right brow servo", 46}, {"Dunk servo", 46},
                        {"Eye colour", 40},       {"Buttons", 40},          {"Beacon", 40},
                        {"Console lines", 34},    {"Expectations", 40}};
  enum { kPhaseLane, kCommandLane, kAnswerLane, kServoLane, kEyeLane = 6, kButtonLane, kBeaconLane, kConsoleLane, kExpectLane, kLanes };
  double lane_top[kLanes + 1];
  lane_top[0] = top;
  for (int i = 0; i < kLanes; ++i) lane_top[i + 1] = lane_top[i] + lanes[i].height + gap;
  auto lane_mid = [&](int i) { return lane_top[i] + lanes[i].height / 2; };
  const TimeAxis axis(from_s, to_s, left, width - right);
  Canvas c(width);

  // Counts for the subtitle, within the window.
  int commands = 0, queries = 0, passed = 0, failed = 0, undecided = 0;
  for (const GameTimeline::Transfer& transfer : run.transfers) {
    if (!axis.Shows(Seconds(transfer.ns))) continue;
    ++(transfer.mosi == command::kQuery ? queries : commands);
  }
  for (const PictureExpectation& expectation : options.expectations) {
    ++(expectation.verdict == PictureExpectation::Verdict::kPassed   ? passed
       : expectation.verdict == PictureExpectation::Verdict::kFailed ? failed
                                                                     : undecided);
  }
  c.Text(left, 28, options.title, {18, true, Anchor::kStart, "#222"});
  std::string subtitle = windowed ? Fmt("%.3f s to %.3f s of a %.3f s run; ", from_s, to_s, end_s)
                                  : Fmt("%.3f s of virtual time; ", end_s);
  subtitle += Fmt("%d command%s and %d quer%s sent to the follower", commands, commands == 1 ? "" : "s", queries,
                  queries == 1 ? "y" : "ies");
  if (!options.expectations.empty()) {
    subtitle += Fmt("; expectations: %d passed, %d failed", passed, failed);
    if (undecided > 0) subtitle += Fmt(", %d undecided", undecided);
  }
  c.Text(left, 48, subtitle, {12, false, Anchor::kStart, "#555"});

  for (int i = 0; i < kLanes; ++i) {
    c.Rect(left, lane_top[i], axis.right() - left, lanes[i].height, i % 2 == 0 ? "#fafafa" : "#f3f4f6");
    c.Text(left - 10, lane_mid(i) + 4, lanes[i].name, {12, true, Anchor::kEnd, "#333"});
  }
  // Time grid.
  const double step = NiceStep(to_s - from_s);
  const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  const double axis_y = lane_top[kLanes] - gap + 4;
  for (double k = std::ceil(from_s / step - 1e-9); k * step <= to_s + 1e-9; ++k) {
    const double t = k == 0 ? 0.0 : k * step, x = axis.X(t);  // no "-0 s"
    c.Line(x, top - 6, x, axis_y, "#dddddd", 1);
    c.TryText(x, axis_y + 16, Fmt("%.*f s", decimals, t), {12, false, Anchor::kMiddle, "#666"});
  }

  // A lane of bands, each named inside itself when its name fits.
  auto bands = [&](int lane, const std::vector<Band>& list) {
    for (const Band& band : list) {
      if (band.to <= band.from || !axis.Meets(band.from, band.to)) continue;
      const double x = axis.X(band.from), w = axis.X(band.to) - x;
      c.OpenGroup(band.label + Fmt(": %.3f s to %.3f s", band.from, band.to));
      c.Rect(x, lane_top[lane] + 6, w, lanes[lane].height - 12, band.colour, "stroke=\"#999\" stroke-width=\"0.5\"");
      c.CloseGroup();
      const TextStyle style{12, false, Anchor::kStart, "#222"};
      if (svg::TextBox(x + 5, 0, band.label, style).right < x + w - 3) c.TryText(x + 5, lane_mid(lane) + 4, band.label, style);
    }
  };
  bands(kPhaseLane, phases);

  // Commands: a mark per byte, its name on the first of four rows with room.
  for (const GameTimeline::Transfer& transfer : run.transfers) {
    const double t = Seconds(transfer.ns);
    if (!axis.Shows(t)) continue;
    const double x = axis.X(t);
    // Label rows on top, under them a tick per command, and at the bottom one per query.
    const double lane_bottom = lane_top[kCommandLane] + lanes[kCommandLane].height;
    if (transfer.mosi == command::kQuery) {
      c.Line(x, lane_bottom - 6, x, lane_bottom - 2, "#bbbbbb", 1);
      continue;
    }
    const Command* known = FindCommand(transfer.mosi);
    const std::string colour = known != nullptr ? known->colour : "#000";
    const std::string label = Fmt("0x%02X ", transfer.mosi) + (known != nullptr ? known->name : "");
    c.OpenGroup(label + Fmt(" at %.3f s", t));
    c.Line(x, lane_bottom - 18, x, lane_bottom - 8, colour, 2);
    c.CloseGroup();
    const TextStyle style{11, false, Anchor::kStart, colour};
    const bool near_end = svg::TextBox(x + 3, 0, label, style).right > axis.right();
    const TextStyle placed{11, false, near_end ? Anchor::kEnd : Anchor::kStart, colour};
    for (int row = 0; row < 4; ++row) {
      if (c.TryText(near_end ? x - 3 : x + 3, lane_top[kCommandLane] + 12 + 15.0 * row, label, placed)) break;
    }
  }

  // Answers: a dot each, then their names where no dot is in the way.
  std::vector<std::pair<double, uint8_t>> answers;
  for (const GameTimeline::Transfer& transfer : run.transfers) {
    const double t = Seconds(transfer.ns);
    if (transfer.miso != 0x00 && transfer.miso != 0xFF && axis.Shows(t)) answers.emplace_back(t, transfer.miso);
  }
  auto answer_name = [](uint8_t miso) { return miso == command::kTargetReached ? std::string("0x04 target reached") : Fmt("0x%02X", miso); };
  auto answer_colour = [](uint8_t miso) { return miso == command::kTargetReached ? "#28a745" : "#6c757d"; };
  const double answer_y = lane_mid(kAnswerLane);
  for (const auto& [t, miso] : answers) {
    const double x = axis.X(t);
    c.OpenGroup(answer_name(miso) + Fmt(" at %.3f s", t));
    c.Raw("<circle cx=\"" + svg::Number(x) + "\" cy=\"" + svg::Number(answer_y) + "\" r=\"4\" fill=\"" + answer_colour(miso) + "\"/>");
    c.CloseGroup();
    c.Reserve({x - 4, answer_y - 4, x + 4, answer_y + 4});
  }
  for (const auto& [t, miso] : answers) {
    c.TryText(axis.X(t) + 7, answer_y + 4, answer_name(miso), {12, false, Anchor::kStart, answer_colour(miso)});
  }

  // Servos: the pulse width over time as a step line, 0 to 2500 us.
  const int channels[] = {1, 2, 4};
  for (int k = 0; k < 3; ++k) {
    const int lane = kServoLane + k;
    const double h = lanes[lane].height;
    const std::vector<GameTimeline::Width>& points = run.servo[static_cast<size_t>(channels[k])];
    auto y_of = [&](double us) { return lane_top[lane] + h - 5 - (h - 10) * std::clamp(us / 2500.0, 0.0, 1.0); };
    // The width in force when the window opens, then every change inside it.
    std::vector<std::pair<double, double>> steps;
    for (const GameTimeline::Width& point : points) {
      const double t = Seconds(point.ns);
      if (t > to_s) break;
      if (t <= from_s && !steps.empty()) steps.clear();
      steps.emplace_back(std::max(t, from_s), point.us);
    }
    if (steps.empty()) {
      c.TryText(left + 8, lane_mid(lane) + 4, "no pulses", {12, false, Anchor::kStart, "#999"});
      continue;
    }
    std::string path = "M " + svg::Number(axis.X(steps[0].first)) + " " + svg::Number(y_of(steps[0].second));
    for (size_t p = 1; p < steps.size(); ++p) {
      const double x = axis.X(steps[p].first), y0 = y_of(steps[p - 1].second), y1 = y_of(steps[p].second);
      path += " H " + svg::Number(x) + " V " + svg::Number(y1);
      c.Reserve({x - 1, std::min(y0, y1), x + 1, std::max(y0, y1)});
    }
    path += " H " + svg::Number(axis.right());
    c.Raw("<path d=\"" + path + "\" fill=\"none\" stroke=\"#6f42c1\" stroke-width=\"2\"/>\n");
    for (const auto& [t, us] : steps) {
      const double x = axis.X(t);
      const std::string label = Fmt("%.0f us", us);
      const bool near_end = svg::TextBox(x + 3, 0, label, {10}).right > axis.right();
      c.TryText(near_end ? x - 3 : x + 3, y_of(us) - 3, label,
                {10, false, near_end ? Anchor::kEnd : Anchor::kStart, "#6f42c1"});
    }
  }

  bands(kEyeLane, eyes);
  std::vector<const Band*> shown_presses;
  for (const auto& [name, list] : presses) {
    for (const Band& press : list) {
      if (axis.Meets(press.from, press.to)) shown_presses.push_back(&press);
    }
  }
  const double press_top = lane_top[kButtonLane] + 8, press_height = lanes[kButtonLane].height - 16;
  for (const Band* press : shown_presses) {
    const double x = axis.X(press->from), w = std::max(3.0, axis.X(press->to) - x);
    c.OpenGroup(press->label + Fmt(" pressed at %.3f s for %.0f ms", press->from, (press->to - press->from) * 1e3));
    c.Rect(x, press_top, w, press_height, press->colour);
    c.CloseGroup();
    c.Reserve({x, press_top, x + w, press_top + press_height});
  }
  for (const Band* press : shown_presses) {
    c.TryText(axis.X(press->from) + 5, lane_mid(kButtonLane) + 4, press->label, {11, false, Anchor::kStart, "#222"});
  }
  bands(kBeaconLane, beacon);

  // Console lines: a tick each, the text on hover.
  int console_lines = 0;
  for (const GameTimeline::ConsoleLine& line : run.console) {
    const double t = Seconds(line.ns);
    if (!axis.Shows(t)) continue;
    ++console_lines;
    c.OpenGroup(Fmt("%.3f s: ", t) + ConsoleText(line.text));
    c.Rect(axis.X(t) - 1, lane_top[kConsoleLane] + 6, 2, lanes[kConsoleLane].height - 12, "#495057");
    c.CloseGroup();
  }
  if (console_lines == 0) c.TryText(left + 8, lane_mid(kConsoleLane) + 4, "none", {12, false, Anchor::kStart, "#999"});

  // Expectations: each failed or undecided one over its window, named by its line.
  struct Mark {
    double x;
    int line;
    std::string colour;
  };
  std::vector<Mark> marks;
  const double expect_top = lane_top[kExpectLane], expect_height = lanes[kExpectLane].height;
  for (const PictureExpectation& expectation : options.expectations) {
    if (expectation.verdict == PictureExpectation::Verdict::kPassed) continue;
    const double from = Seconds(expectation.from_ns);
    const double to = expectation.to_ns == UINT64_MAX ? end_s : Seconds(expectation.to_ns);
    if (!axis.Meets(from, to)) continue;
    const bool is_failed = expectation.verdict == PictureExpectation::Verdict::kFailed;
    const std::string colour = is_failed ? "#dc3545" : "#868e96";
    const double x = axis.X(from), w = std::max(3.0, axis.X(to) - x);
    c.OpenGroup(std::string(is_failed ? "FAILED" : "UNDECIDED") + Fmt(" (line %d): ", expectation.line) + expectation.text);
    c.Rect(x, expect_top + 6, w, expect_height - 12, colour,
           "fill-opacity=\"0.35\" stroke=\"" + colour + "\" stroke-width=\"1\"");
    c.Line(x, expect_top + 2, x, expect_top + expect_height - 2, colour, 2);
    c.CloseGroup();
    c.Reserve({x - 1, expect_top + 2, x + 1, expect_top + expect_height - 2});
    marks.push_back({x, expectation.line, colour});
  }
  for (const Mark& mark : marks) {
    c.TryText(mark.x + 4, lane_mid(kExpectLane) + 4, Fmt("line %d", mark.line), {11, true, Anchor::kStart, mark.colour});
  }
  if (failed + undecided == 0) {
    c.TryText(left + 8, lane_mid(kExpectLane) + 4,
              options.expectations.empty() ? "none in the scenario" : Fmt("all %d passed", passed),
              {12, false, Anchor::kStart, options.expectations.empty() ? "#999" : "#28a745"});
  }

  for (uint64_t ns : run.resets) {
    const double s = Seconds(ns);
    if (!axis.Shows(s)) continue;
    c.Line(axis.X(s), top - 6, axis.X(s), axis_y, "#dc3545", 2, "stroke-dasharray=\"4 3\"");
    c.TryText(axis.X(s) + 3, top - 9, "reset", {12, false, Anchor::kStart, "#dc3545"});
  }

  // Legends, wrapped to the plot's width: the phases that the window shows, with their
  // times, and the command bytes.
  double legend_y = axis_y + 44;
  auto legend = [&](const std::string& heading, const std::vector<std::pair<std::string, std::string>>& items) {
    const TextStyle heading_style{12, true, Anchor::kStart, "#333"}, item_style{12, false, Anchor::kStart, "#333"};
    c.Text(left, legend_y, heading, heading_style);
    const double first_x = svg::TextBox(left, legend_y, heading, heading_style).right + 14;
    double x = first_x;
    for (const auto& [colour, text] : items) {
      const double item_width = 14 + (svg::TextBox(0, 0, text, item_style).right);
      if (x > first_x && x + item_width > axis.right()) {
        x = first_x;
        legend_y += 20;
      }
      c.Rect(x, legend_y - 10, 10, 10, colour, "stroke=\"#999\" stroke-width=\"0.5\"");
      c.Text(x + 14, legend_y, text, item_style);
      x += item_width + 18;
    }
    legend_y += 24;
  };
  std::vector<std::pair<std::string, std::string>> phase_items;
  for (const Band& phase : phases) {
    if (phase.to > phase.from && axis.Meets(phase.from, phase.to)) {
      phase_items.emplace_back(phase.colour, phase.label + Fmt(" (%.3f to %.3f s)", phase.from, phase.to));
    }
  }
  legend("Game phases:", phase_items);
  std::vector<std::pair<std::string, std::string>> command_items;
  for (const Command& known : kCommands) command_items.emplace_back(known.colour, Fmt("0x%02X ", known.byte) + known.name);
  legend("Command bytes:", command_items);
  legend("Marks:", {{"#28a745", "0x04 target reached"}, {"#6c757d", "another answer"}, {"#3d7be8", "dunk press"},
                    {"#3da35a", "load press"}, {"#dc3545", "failed expectation"}, {"#868e96", "undecided expectation"}});
  const TextStyle note{12, false, Anchor::kStart, "#666"};
  c.Text(left, legend_y, "Servo lanes show the pulse width each servo receives (0 to 2500 us); grey ticks under the commands "
                         "are the follower queries.", note);
  c.Text(left, legend_y + 18, "Labels that would overlap are left out: hover a mark (a command, an answer, a console "
                              "line, a failed expectation) for its text.", note);
  const double height = legend_y + 36;

  std::string svg = Fmt("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" ",
                        width, height, width, height) +
                    "font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n" +
                    Fmt("<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n", width, height);
  return svg + c.str() + "</svg>\n";
}

}  // namespace sim
