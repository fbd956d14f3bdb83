/*
 * Builds an SVG picture as text in a stream and keeps a list of the boxes already taken by text or
 * marks. Text adds its estimated box to that list without checking it, while TryText first asks
 * Fits and draws nothing on a collision, so whatever is placed first wins. Required text and
 * reserved marks therefore belong before optional labels. Rect and Line add no box, so labels may
 * cross them.
 */
#include "sim/board/svg_canvas.h"

#include <algorithm>
#include <cstdio>

namespace sim::svg {
namespace {

// A character's advance and the line's height, in ems, on the generous side: DejaVu
// Sans capitals and digits average under 0.70 em (bold under 0.78), its ascent is 0.93
// and its descent 0.24.
constexpr double kRegularEm = 0.75;
constexpr double kBoldEm = 0.82;
constexpr double kAscentEm = 1.0;
constexpr double kDescentEm = 0.3;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two bytes C3 A9 count
// as one character.
size_t CodePoints(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The length of the UTF-8 sequence starting at text[at], or 0 when it is not one.
size_t Utf8Length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // The lead byte's high bits give the length: 0xE2 >> 4 is 0xE, so three bytes. A continuation
  // byte such as 0x80 matches no case and gives 0.
  const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // Checked before the loop, which would otherwise read past the end on a sequence cut short.
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string Escape(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8Length(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // Skips one byte only, so decoding picks up again at the next: E2 82 'A' becomes two U+FFFD
      // and then the A.
      ++at;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (length > 1) {
      out.append(text, at, length);
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c < 0x20 && c != '\t') {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
    at += length;
  }
  return out;
}

bool Box::Overlaps(const Box& other) const {
  return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
}

// `y` is the baseline. Four regular characters of size 10, centred on x = 100 at y = 50, are 30
// wide and give left 85, top 40, right 115, bottom 53.
Box TextBox(double x, double y, const std::string& text, const TextStyle& style) {
  const double width = static_cast<double>(CodePoints(text)) * style.size * (style.bold ? kBoldEm : kRegularEm);
  const double left = style.anchor == Anchor::kStart ? x : style.anchor == Anchor::kMiddle ? x - width / 2 : x - width;
  return {left, y - kAscentEm * style.size, left + width, y + kDescentEm * style.size};
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

void Canvas::Rect(double x, double y, double w, double h, const std::string& fill, const std::string& extra) {
  // A width below 0.5 is raised to 0.5 so that a very short stretch still shows.
  out_ << "<rect x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" width=\"" << Number(std::max(w, 0.5))
       << "\" height=\"" << Number(h) << "\" fill=\"" << fill << "\" " << extra << "/>\n";
}

void Canvas::Line(double x1, double y1, double x2, double y2, const std::string& stroke, double width,
                  const std::string& extra) {
  out_ << "<line x1=\"" << Number(x1) << "\" y1=\"" << Number(y1) << "\" x2=\"" << Number(x2) << "\" y2=\""
       << Number(y2) << "\" stroke=\"" << stroke << "\" stroke-width=\"" << width << "\" " << extra << "/>\n";
}

void Canvas::Text(double x, double y, const std::string& text, const TextStyle& style) {
  placed_.push_back(TextBox(x, y, text, style));
  out_ << "<text x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" font-size=\"" << style.size << "\" fill=\""
       << style.fill << "\"" << (style.bold ? " font-weight=\"bold\"" : "")
       << (style.anchor == Anchor::kMiddle ? " text-anchor=\"middle\""
           : style.anchor == Anchor::kEnd  ? " text-anchor=\"end\""
                                           : "")
       << ">" << Escape(text) << "</text>\n";
}

bool Canvas::TryText(double x, double y, const std::string& text, const TextStyle& style) {
  // Tested before Text records the box; afterwards the label would collide with itself.
  if (!Fits(TextBox(x, y, text, style))) return false;
  Text(x, y, text, style);
  return true;
}

bool Canvas::Fits(const Box& box) const {
  if (box.left < 0 || box.right > width_) return false;
  return std::none_of(placed_.begin(), placed_.end(), [&](const Box& other) { return box.Overlaps(other); });
}

// Leaves the group open: each call needs a matching CloseGroup for the markup to be well formed.
void Canvas::OpenGroup(const std::string& tooltip) { out_ << "<g><title>" << Escape(tooltip) << "</title>"; }

}  // namespace sim::svg
