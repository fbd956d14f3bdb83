// An SVG drawing surface for the picture of a run: shapes, text escaped for XML, and
// text placed only where it overlaps no text already placed, so that a crowded stretch
// of a long run thins its labels instead of printing them over each other.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace sim::svg {

// `text` as XML character data: markup characters as entities, control characters
// shown as \xNN (XML cannot carry them) and bytes that are not UTF-8 as U+FFFD.
std::string Escape(const std::string& text);

enum class Anchor { kStart, kMiddle, kEnd };

struct TextStyle {
  double size = 12;
  bool bold = false;
  Anchor anchor = Anchor::kStart;
  std::string fill = "#222";
};

struct Box {
  double left, top, right, bottom;
  bool Overlaps(const Box& other) const;
};

// Where text is drawn, estimated from the font size and the number of characters with
// widths on the wide side of a sans-serif face, so that an estimate never falls short.
Box TextBox(double x, double y, const std::string& text, const TextStyle& style);

class Canvas {
 public:
  // Text that TryText places stays inside 0 to `width` across.
  explicit Canvas(double width) : width_(width) {}

  void Rect(double x, double y, double w, double h, const std::string& fill, const std::string& extra = "");
  void Line(double x1, double y1, double x2, double y2, const std::string& stroke, double width = 1,
            const std::string& extra = "");
  // Text that must be shown (titles, lane names, the legend): placed even over other
  // text; the layout gives it room of its own.
  void Text(double x, double y, const std::string& text, const TextStyle& style);
  // Text placed only where it overlaps no text or mark placed before and stays inside
  // the picture; false when it was left out.
  bool TryText(double x, double y, const std::string& text, const TextStyle& style);
  bool Fits(const Box& box) const;
  // Keeps text off a mark (a dot, a step, a press).
  void Reserve(const Box& box) { placed_.push_back(box); }
  // A group whose children show `tooltip` on hover.
  void OpenGroup(const std::string& tooltip);
  void CloseGroup() { out_ << "</g>\n"; }
  void Raw(const std::string& text) { out_ << text; }
  std::string str() const { return out_.str(); }

 private:
  double width_;
  std::ostringstream out_;
  std::vector<Box> placed_;
};

// "12.50" with two decimals, as the coordinates are written.
std::string Number(double value);

}  // namespace sim::svg
