#include "sim/board/game_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

#include "board/follower_link.h"
#include "sim/board/game_timeline.h"

namespace sim {
namespace {

namespace command = board::follower;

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

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

[[gnu::format(printf, 1, 2)]] std::string Fmt(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

class Canvas {
 public:
  Canvas(double width, double left, double right, double end_s) : width_(width), left_(left), right_(right), end_s_(end_s) {}

  double X(double seconds) const {
    return left_ + (width_ - left_ - right_) * std::clamp(seconds / end_s_, 0.0, 1.0);
  }
  double right_edge() const { return width_ - right_; }

  void Rect(double x, double y, double w, double h, const std::string& fill, const std::string& extra = "") {
    out_ << "<rect x=\"" << Fmt("%.2f", x) << "\" y=\"" << Fmt("%.2f", y) << "\" width=\"" << Fmt("%.2f", std::max(w, 0.5))
         << "\" height=\"" << Fmt("%.2f", h) << "\" fill=\"" << fill << "\" " << extra << "/>\n";
  }
  void Line(double x1, double y1, double x2, double y2, const std::string& stroke, double width = 1,
            const std::string& extra = "") {
    out_ << "<line x1=\"" << Fmt("%.2f", x1) << "\" y1=\"" << Fmt("%.2f", y1) << "\" x2=\"" << Fmt("%.2f", x2)
         << "\" y2=\"" << Fmt("%.2f", y2) << "\" stroke=\"" << stroke << "\" stroke-width=\"" << width << "\" "
         << extra << "/>\n";
  }
  void Text(double x, double y, const std::string& text, const std::string& extra = "") {
    out_ << "<text x=\"" << Fmt("%.2f", x) << "\" y=\"" << Fmt("%.2f", y) << "\" " << extra << ">" << Escape(text)
         << "</text>\n";
  }
  void Raw(const std::string& text) { out_ << text; }
  std::string str() const { return out_.str(); }

 private:
  double width_, left_, right_, end_s_;
  std::ostringstream out_;
};

struct Band {
  double from, to;
  std::string label, colour;
};

double NiceStep(double span) {
  const double steps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 60, 120};
  for (double step : steps) {
    if (span / step <= 14) return step;
  }
  return 300;
}

}  // namespace

std::string DrawGamePicture(const std::vector<TraceRecord>& records, const ClockTree& clocks, uint64_t end_ns,
                            const PictureOptions& options) {
  const double end_s = std::max(1e-6, static_cast<double>(end_ns) / 1e9);
  const GameTimeline run = ReadTimeline(records, clocks);
  auto seconds = [](uint64_t ns) { return static_cast<double>(ns) / 1e9; };

  // What happened, lane by lane.
  std::vector<Band> phases, eyes, beacon;
  std::vector<std::pair<double, unsigned>> commands, answers;
  std::vector<double> queries, resets;
  std::map<std::string, std::vector<Band>> presses;
  std::map<std::string, double> pressed_since;
  double phase_start = 0;
  std::string phase = "waiting for a button", phase_colour = "#e9ecef";
  auto next_phase = [&](double t, std::string name, std::string colour) {
    phases.push_back({phase_start, t, phase, phase_colour});
    phase_start = t;
    phase = std::move(name);
    phase_colour = std::move(colour);
  };
  for (const GameTimeline::Transfer& transfer : run.transfers) {
    const double t = seconds(transfer.ns);
    if (transfer.mosi == command::kQuery) {
      queries.push_back(t);
    } else {
      commands.emplace_back(t, transfer.mosi);
    }
    if (transfer.miso != 0x00 && transfer.miso != 0xFF) answers.emplace_back(t, transfer.miso);
  }
  // The phases up to the game's end.
  const GameTimeline::Phases& game = run.phases;
  auto before_end = [&](const std::optional<uint64_t>& ns) { return ns && (!game.end || *ns < *game.end); };
  if (game.start) next_phase(seconds(*game.start), "game started: looking for the beacon", "#fff3cd");
  if (before_end(game.loading)) {
    next_phase(seconds(*game.loading), "loading", "#d4edda");
    if (before_end(game.dunking)) next_phase(seconds(*game.dunking), "dunking", "#cce5ff");
  }
  if (game.end) next_phase(seconds(*game.end), "game over", "#d6d8db");
  double eye_start = 0;
  std::string eye = "off";
  for (const GameTimeline::Eyes& change : run.eyes) {
    const double t = seconds(change.ns);
    eyes.push_back({eye_start, t, eye, eye == "red" ? "#dc3545" : eye == "blue" ? "#007bff" : "#f8f9fa"});
    eye_start = t;
    const bool red = change.red, blue = change.blue;
    eye = red && !blue ? "red" : blue && !red ? "blue" : red && blue ? "red+blue" : "off";
  }
  for (const GameTimeline::ButtonEdge& edge : run.buttons) {
    const double t = seconds(edge.ns);
    if (edge.pressed) {
      pressed_since[edge.name] = t;
    } else if (pressed_since.count(edge.name) != 0) {
      presses[edge.name].push_back({pressed_since[edge.name], t, edge.name, edge.name == "dunk" ? "#3d7be8" : "#3da35a"});
      pressed_since.erase(edge.name);
    }
  }
  double beacon_start = 0, beacon_hz = 0;
  for (const GameTimeline::BeaconChange& change : run.beacon) {
    const double t = seconds(change.ns);
    if (beacon_hz > 0) beacon.push_back({beacon_start, t, Fmt("%.0f Hz", beacon_hz), "#fd7e14"});
    beacon_hz = change.hz;
    beacon_start = t;
  }
  for (uint64_t ns : run.resets) resets.push_back(seconds(ns));
  phases.push_back({phase_start, end_s, phase, phase_colour});
  eyes.push_back({eye_start, end_s, eye, eye == "red" ? "#dc3545" : eye == "blue" ? "#007bff" : "#f8f9fa"});
  if (beacon_hz > 0) beacon.push_back({beacon_start, end_s, Fmt("%.0f Hz", beacon_hz), "#fd7e14"});
  for (auto& [name, since] : pressed_since) presses[name].push_back({since, end_s, name, "#888"});

  // Layout.
  const double width = options.width_px, left = 170, right = 40, top = 70, lane = 46, gap = 10;
  const char* lanes[] = {"Game phase",    "Commands sent", "Follower answers", "Left brow servo", "Right brow servo",
                         "Dunk servo",    "Eye colour",    "Buttons",          "Beacon"};
  const int lane_count = 9;
  const double height = top + lane_count * (lane + gap) + 130;
  Canvas c(width, left, right, end_s);
  c.Raw(Fmt("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" ",
            width, height, width, height) +
        "font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n");
  c.Rect(0, 0, width, height, "#ffffff");
  c.Text(left, 28, options.title, "font-size=\"18\" font-weight=\"bold\" fill=\"#222\"");
  c.Text(left, 48,
         Fmt("%.3f s of virtual time; ", end_s) + std::to_string(commands.size()) + " commands and " +
             std::to_string(queries.size()) + " queries sent to the follower",
         "fill=\"#555\"");

  auto lane_y = [&](int i) { return top + i * (lane + gap); };
  for (int i = 0; i < lane_count; ++i) {
    c.Rect(left, lane_y(i), c.right_edge() - left, lane, i % 2 == 0 ? "#fafafa" : "#f3f4f6");
    c.Text(left - 10, lane_y(i) + lane / 2 + 4, lanes[i], "text-anchor=\"end\" fill=\"#333\" font-weight=\"bold\"");
  }
  // Time grid.
  const double step = NiceStep(end_s);
  const double axis_y = lane_y(lane_count) + 4;
  for (double t = 0; t <= end_s + 1e-9; t += step) {
    const double x = c.X(t);
    c.Line(x, top - 6, x, axis_y, "#dddddd", 1);
    c.Text(x, axis_y + 14, step < 1 ? Fmt("%.3g s", t) : Fmt("%.0f s", t), "text-anchor=\"middle\" fill=\"#666\"");
  }

  auto bands = [&](int i, const std::vector<Band>& list, bool label) {
    for (const Band& band : list) {
      if (band.to <= band.from) continue;
      const double x = c.X(band.from), w = c.X(band.to) - x;
      c.Raw("<g><title>" + Escape(band.label) + Fmt(": %.3f s to %.3f s", band.from, band.to) + "</title>");
      c.Rect(x, lane_y(i) + 6, w, lane - 12, band.colour, "stroke=\"#999\" stroke-width=\"0.5\"");
      c.Raw("</g>\n");
      if (label && w > 7.0 * static_cast<double>(band.label.size())) {
        c.Text(x + 5, lane_y(i) + lane / 2 + 4, band.label, "fill=\"#222\"");
      }
    }
  };
  bands(0, phases, true);

  // Commands: a marker per byte, its name on one of three rows, the first with room.
  double label_end[3] = {-1e9, -1e9, -1e9};
  for (const auto& [t, byte] : commands) {
    const Command* command = FindCommand(byte);
    const std::string colour = command != nullptr ? command->colour : "#000";
    const double x = c.X(t);
    c.Line(x, lane_y(1) + 4, x, lane_y(1) + lane - 4, colour, 2);
    const std::string label = Fmt("0x%02X ", byte) + (command != nullptr ? command->name : "");
    const double width_px = 6.3 * static_cast<double>(label.size());
    const bool near_end = x + 3 + width_px > c.right_edge();
    const double start = near_end ? x - 3 - width_px : x + 3;
    for (int row = 0; row < 3; ++row) {
      if (start < label_end[row] + 4) continue;
      c.Text(near_end ? x - 3 : x + 3, lane_y(1) + 13 + 13.0 * row, label,
             "fill=\"" + colour + "\" font-size=\"11\"" + (near_end ? " text-anchor=\"end\"" : ""));
      label_end[row] = start + width_px;
      break;
    }
  }
  for (double t : queries) c.Line(c.X(t), lane_y(1) + lane - 6, c.X(t), lane_y(1) + lane - 2, "#bbbbbb", 1);

  for (const auto& [t, byte] : answers) {
    const double x = c.X(t);
    c.Raw("<circle cx=\"" + Fmt("%.2f", x) + "\" cy=\"" + Fmt("%.2f", lane_y(2) + lane / 2) + "\" r=\"4\" fill=\"" +
          (byte == 0x04 ? "#28a745" : "#6c757d") + "\"/>\n");
  }
  if (!answers.empty()) {
    c.Text(c.X(answers.front().first) + 7, lane_y(2) + lane / 2 + 4,
           answers.front().second == 0x04 ? "0x04 target reached" : Fmt("0x%02X", answers.front().second),
           "fill=\"#28a745\"");
  }

  // Servos: the pulse width over time as a step line, 0 to 2500 us.
  const int channels[] = {1, 2, 4};
  for (int k = 0; k < 3; ++k) {
    const int i = 3 + k;
    const std::vector<GameTimeline::Width>& points = run.servo[static_cast<size_t>(channels[k])];
    auto y_of = [&](double width_us) { return lane_y(i) + lane - 5 - (lane - 10) * std::clamp(width_us / 2500.0, 0.0, 1.0); };
    if (points.empty()) {
      c.Text(left + 8, lane_y(i) + lane / 2 + 4, "no pulses", "fill=\"#999\"");
      continue;
    }
    std::string path = "M " + Fmt("%.2f %.2f", c.X(seconds(points[0].ns)), y_of(points[0].us));
    for (size_t p = 1; p < points.size(); ++p) {
      path += " H " + Fmt("%.2f", c.X(seconds(points[p].ns))) + " V " + Fmt("%.2f", y_of(points[p].us));
    }
    path += " H " + Fmt("%.2f", c.right_edge());
    c.Raw("<path d=\"" + path + "\" fill=\"none\" stroke=\"#6f42c1\" stroke-width=\"2\"/>\n");
    double last_x = -1e9;
    for (const GameTimeline::Width& point : points) {
      const double x = c.X(seconds(point.ns));
      const double width_us = point.us;
      if (x - last_x < 44) continue;
      const bool near_end = x + 40 > c.right_edge();
      c.Text(near_end ? x - 3 : x + 3, y_of(width_us) - 3, Fmt("%.0f us", width_us),
             std::string("fill=\"#6f42c1\" font-size=\"10\"") + (near_end ? " text-anchor=\"end\"" : ""));
      last_x = x;
    }
  }

  bands(6, eyes, true);
  std::vector<Band> all_presses;
  for (const auto& [name, list] : presses) all_presses.insert(all_presses.end(), list.begin(), list.end());
  for (const Band& press : all_presses) {
    const double x = c.X(press.from);
    c.Rect(x, lane_y(7) + 8, std::max(3.0, c.X(press.to) - x), lane - 16, press.colour);
    c.Text(x + 5, lane_y(7) + lane / 2 + 4, press.label, "fill=\"#222\" font-size=\"11\"");
  }
  bands(8, beacon, true);
  for (double t : resets) {
    c.Line(c.X(t), top - 6, c.X(t), axis_y, "#dc3545", 2, "stroke-dasharray=\"4 3\"");
    c.Text(c.X(t) + 3, top - 8, "reset", "fill=\"#dc3545\"");
  }

  // Legend of the command bytes.
  const double legend_y = axis_y + 40;
  c.Text(left, legend_y, "Command bytes:", "font-weight=\"bold\" fill=\"#333\"");
  double x = left + 125;
  for (const Command& command : kCommands) {
    c.Rect(x, legend_y - 10, 10, 10, command.colour);
    const std::string label = Fmt("0x%02X ", command.byte) + command.name;
    c.Text(x + 14, legend_y, label, "fill=\"#333\"");
    x += 30 + 7.4 * static_cast<double>(label.size());
  }
  c.Text(left, legend_y + 22,
         "Servo lanes show the pulse width each servo receives (0 to 2500 us); grey ticks under the commands are the "
         "follower queries.",
         "fill=\"#666\"");
  c.Raw("</svg>\n");
  return c.str();
}

}  // namespace sim
