// Compares what two runs of one scenario showed outside the chip: the console's bytes,
// the SPI transfers, the servo widths and the eye LEDs, each in order, with times
// within a tolerance. Used to check a run of the image for the chip against a run of
// the host image (the build date and time in the console banner are masked: the two
// builds were not made in the same second).
//
//   trace_cross_check HOST.jsonl IMAGE.jsonl --tolerance-us 2000
//
// Exit status 0 when the two agree, 1 when they differ (the first difference of each
// stream is printed), 2 for a usage error or an unreadable trace.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

struct Event {
  double t;
  std::string what;
};

struct Streams {
  std::vector<Event> console, spi, servo, led;
};

// "beacon freq: F" lines: the frequency of a median of Timer 3 captures, whose counts
// of 12.8 us fall by the phase of the timer against the beacon, which differs with the
// time the start-up took: the lines agree when their periods are within one count.
constexpr double kCaptureCountMicros = 12.8;
constexpr std::string_view kFrequencyLabel = "beacon freq: ";

// The line around the number after the label: prefix, number, suffix.
bool SplitFrequency(const std::string& line, std::string& prefix, double& hz, std::string& suffix) {
  const size_t label = line.find(kFrequencyLabel);
  if (label == std::string::npos) return false;
  const size_t start = label + kFrequencyLabel.size();
  size_t end = start;
  while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '.')) ++end;
  if (end == start) return false;
  prefix = line.substr(0, start);
  hz = std::stod(line.substr(start, end - start));
  suffix = line.substr(end);
  return true;
}

bool SameConsoleLine(const std::string& host, const std::string& image) {
  if (host == image) return true;
  std::string host_prefix, host_suffix, image_prefix, image_suffix;
  double host_hz = 0, image_hz = 0;
  if (!SplitFrequency(host, host_prefix, host_hz, host_suffix) ||
      !SplitFrequency(image, image_prefix, image_hz, image_suffix)) {
    return false;
  }
  if (host_prefix != image_prefix || host_suffix != image_suffix) return false;
  if (host_hz <= 0 || image_hz <= 0) return host_hz == image_hz;
  return std::fabs(1e6 / host_hz - 1e6 / image_hz) <= kCaptureCountMicros + 1e-6;
}

// While the console's buffer is full a line may be dropped in one run and kept in the
// other: what is dropped depends on the cycles formatting takes, which the host image
// does not count. Such a run prints a marker line once room is back, after at most a
// buffer's worth of bytes (2048 at 11.6 kB/s, 176 ms): lines within twice that of a
// marker in either run may be missing from the other, and the markers' counts differ.
constexpr double kFloodWindow = 0.36;

bool AllDigits(const std::string& line, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t k = from; k < to; ++k) {
    if (!std::isdigit(static_cast<unsigned char>(line[k]))) return false;
  }
  return true;
}

// "[console: N bytes dropped]" for lines lost, or "[console: N lines (M bytes) shed:
// WHAT]" for repeats shed.
bool IsDropMarker(const std::string& line) {
  constexpr std::string_view kStart = "[console: ", kEnd = " bytes dropped]\r\n";
  constexpr std::string_view kLines = " lines (", kShed = " bytes) shed: ", kShedEnd = "]\r\n";
  if (line.size() <= kStart.size() + kEnd.size() || line.compare(0, kStart.size(), kStart) != 0) return false;
  if (line.compare(line.size() - kEnd.size(), kEnd.size(), kEnd) == 0) {
    return AllDigits(line, kStart.size(), line.size() - kEnd.size());
  }
  const size_t lines = line.find(kLines, kStart.size());
  const size_t shed = line.find(kShed, kStart.size());
  return lines != std::string::npos && shed != std::string::npos && AllDigits(line, kStart.size(), lines) &&
         AllDigits(line, lines + kLines.size(), shed) && line.size() > shed + kShed.size() + kShedEnd.size() &&
         line.compare(line.size() - kShedEnd.size(), kShedEnd.size(), kShedEnd) == 0;
}

// The build's __DATE__ __TIME__ ("Dec 20 2026 17:08:19") wherever it stands.
std::string MaskBuildDate(const std::string& text) {
  constexpr std::string_view kShape = "Aaa 99 9999 99:99:99";  // A: a letter, 9: a digit
  auto fits = [&](size_t at) {
    for (size_t k = 0; k < kShape.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(text[at + k]);
      const char want = kShape[k];
      if (want == 'A' ? !std::isalpha(c) : want == 'a' ? !std::islower(c)
          : want == '9' ? !(std::isdigit(c) || (k == 4 && c == ' ')) : c != static_cast<unsigned char>(want)) {
        return false;
      }
    }
    return true;
  };
  std::string masked = text;
  for (size_t at = 0; at + kShape.size() <= masked.size(); ++at) {
    if (fits(at)) {
      masked.replace(at, kShape.size(), "<build date>");
      break;
    }
  }
  return masked;
}

bool Read(const char* path, Streams& streams) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "trace_cross_check: cannot read %s\n", path);
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_discarded() || !record.contains("t") || !record.contains("kind")) {
      std::fprintf(stderr, "trace_cross_check: %s:%d: not a trace record\n", path, number);
      return false;
    }
    const double t = record["t"].get<double>();
    const std::string kind = record["kind"].get<std::string>();
    if (kind == "console") {
      streams.console.push_back({t, MaskBuildDate(record["text"].get<std::string>())});
    } else if (kind == "spi") {
      streams.spi.push_back({t, "mosi " + record["mosi"].dump() + " miso " + record["miso"].dump()});
    } else if (kind == "servo") {
      streams.servo.push_back({t, "servo " + record["channel"].dump() + " " + record["width_us"].dump() + " us"});
    } else if (kind == "led") {
      streams.led.push_back({t, "red " + record["red"].dump() + " blue " + record["blue"].dump()});
    }
  }
  return true;
}

// True when both streams have the same events, each pair within the tolerance, in the
// same order but for events closer together than the tolerance, which the two runs may
// make in either order (the 0x01 of an alignment a few microseconds before a query on
// the host, after it in the image, which formats its console line first). Prints the
// first event without a partner and the largest time difference.
bool Compare(const char* name, const std::vector<Event>& host, const std::vector<Event>& image, double tolerance) {
  std::vector<bool> matched(image.size(), false);
  size_t first_open = 0;  // image events before this one are all matched
  double worst = 0;
  size_t worst_at = 0;
  for (size_t k = 0; k < host.size(); ++k) {
    while (first_open < image.size() && matched[first_open]) ++first_open;
    size_t partner = image.size();
    for (size_t m = first_open; m < image.size() && image[m].t <= host[k].t + tolerance; ++m) {
      if (!matched[m] && image[m].what == host[k].what && std::fabs(image[m].t - host[k].t) <= tolerance) {
        partner = m;
        break;
      }
    }
    if (partner == image.size()) {
      const Event none{0, "(none)"};
      const Event& m = first_open < image.size() ? image[first_open] : none;
      std::printf("%-8s DIFFER at #%zu: host %.6f s %s has no partner within the tolerance; next in the image: "
                  "%.6f s %s\n",
                  name, k, host[k].t, nlohmann::json(host[k].what).dump().c_str(), m.t,
                  nlohmann::json(m.what).dump().c_str());
      return false;
    }
    matched[partner] = true;
    const double difference = std::fabs(host[k].t - image[partner].t);
    if (difference > worst) {
      worst = difference;
      worst_at = k;
    }
  }
  for (size_t m = 0; m < image.size(); ++m) {
    if (matched[m]) continue;
    std::printf("%-8s DIFFER: the image's %.6f s %s has no partner in the host run\n", name, image[m].t,
                nlohmann::json(image[m].what).dump().c_str());
    return false;
  }
  std::printf("%-8s same: %zu events, largest time difference %.1f us", name, host.size(), worst * 1e6);
  if (worst > 0) {
    std::printf(" (#%zu at %.6f s, %s)", worst_at, host[worst_at].t, nlohmann::json(host[worst_at].what).dump().c_str());
  }
  std::printf("\n");
  return true;
}

bool NearMarker(double t, const std::vector<double>& markers) {
  for (const double marker : markers) {
    if (std::fabs(marker - t) <= kFloodWindow) return true;
  }
  return false;
}

// The console's lines in order, each pair the same (SameConsoleLine) and within the
// tolerance, but for drop markers and lines near one (kFloodWindow).
bool CompareConsole(const std::vector<Event>& host_lines, const std::vector<Event>& image_lines, double tolerance) {
  std::vector<double> markers;
  std::vector<Event> host, image;
  for (const auto* lines : {&host_lines, &image_lines}) {
    for (const Event& line : *lines) {
      if (IsDropMarker(line.what)) markers.push_back(line.t);
    }
  }
  for (const Event& line : host_lines) {
    if (!IsDropMarker(line.what)) host.push_back(line);
  }
  for (const Event& line : image_lines) {
    if (!IsDropMarker(line.what)) image.push_back(line);
  }
  std::vector<bool> host_near(host.size()), image_near(image.size());
  for (size_t k = 0; k < host.size(); ++k) host_near[k] = NearMarker(host[k].t, markers);
  for (size_t k = 0; k < image.size(); ++k) image_near[k] = NearMarker(image[k].t, markers);
  // Where the lines part, the nearest point where they meet again, skipping only lines
  // near a marker (the fewest lines skipped first): a small diff of the flood.
  constexpr size_t kMostSkipped = 256;
  auto resynchronise = [&](size_t i, size_t j, size_t& skip_host, size_t& skip_image) {
    for (size_t total = 1; total <= kMostSkipped; ++total) {
      for (size_t a = 0; a <= total; ++a) {
        const size_t b = total - a;
        if (i + a > host.size() || j + b > image.size()) continue;
        bool skippable = true;
        for (size_t k = 0; k < a && skippable; ++k) skippable = host_near[i + k];
        for (size_t k = 0; k < b && skippable; ++k) skippable = image_near[j + k];
        if (!skippable) continue;
        const bool both_end = i + a == host.size() && j + b == image.size();
        if (both_end || (i + a < host.size() && j + b < image.size() &&
                         SameConsoleLine(host[i + a].what, image[j + b].what))) {
          skip_host = a;
          skip_image = b;
          return true;
        }
      }
    }
    return false;
  };
  size_t i = 0, j = 0, skipped = 0, compared = 0;
  double worst = 0;
  bool late = false;
  while (i < host.size() || j < image.size()) {
    if (i < host.size() && j < image.size() && SameConsoleLine(host[i].what, image[j].what)) {
      // In a flood a line dropped in one run moves the lines after it by its length.
      const double difference = std::fabs(host[i].t - image[j].t);
      if (host_near[i] || image_near[j]) {
        if (difference > kFloodWindow) late = true;
      } else {
        worst = std::max(worst, difference);
      }
      ++i, ++j, ++compared;
      continue;
    }
    size_t skip_host = 0, skip_image = 0;
    if (resynchronise(i, j, skip_host, skip_image)) {
      i += skip_host;
      j += skip_image;
      skipped += skip_host + skip_image;
      continue;
    }
    const Event none{0, "(none)"};
    const Event& h = i < host.size() ? host[i] : none;
    const Event& m = j < image.size() ? image[j] : none;
    std::printf("%-8s DIFFER after %zu lines: host %.6f s %s | image %.6f s %s\n", "console", compared, h.t,
                nlohmann::json(h.what).dump().c_str(), m.t, nlohmann::json(m.what).dump().c_str());
    return false;
  }
  const bool within = worst <= tolerance && !late;
  std::printf("%-8s %s: %zu lines, largest time difference %.1f us outside floods, %zu drop markers, %zu lines in "
              "one run only beside them\n",
              "console", within ? "same" : "LATE", compared, worst * 1e6, markers.size(), skipped);
  return within;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::string(argv[3]) != "--tolerance-us") {
    std::fprintf(stderr, "usage: trace_cross_check HOST.jsonl IMAGE.jsonl --tolerance-us MICROSECONDS\n");
    return 2;
  }
  char* end = nullptr;
  const double tolerance = std::strtod(argv[4], &end) * 1e-6;
  if (end == argv[4] || *end != '\0' || !(tolerance >= 0)) {
    std::fprintf(stderr, "trace_cross_check: the tolerance must be a number of microseconds, got %s\n", argv[4]);
    return 2;
  }
  Streams host, image;
  if (!Read(argv[1], host) || !Read(argv[2], image)) return 2;
  bool same = true;
  same &= CompareConsole(host.console, image.console, tolerance);
  same &= Compare("spi", host.spi, image.spi, tolerance);
  same &= Compare("servo", host.servo, image.servo, tolerance);
  same &= Compare("led", host.led, image.led, tolerance);
  return same ? 0 : 1;
}
