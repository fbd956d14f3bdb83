// The text of an SVG picture read back from its markup: where each <text> is, and the
// box it covers, estimated from its font size and its number of characters on the
// generous side (0.75 em a character, 0.82 em bold; DejaVu Sans averages under 0.7),
// so that two labels found apart are apart on screen too.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

struct SvgText {
  std::string text;  // entities decoded
  double x, y, size;
  bool bold;
  std::string anchor;  // start, middle or end
  double left, top, right, bottom;
};

inline std::string SvgAttribute(const std::string& tag, const std::string& name, const std::string& otherwise) {
  for (size_t at = tag.find(name + "=\""); at != std::string::npos; at = tag.find(name + "=\"", at + 1)) {
    if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != '\n')) continue;  // "x" inside "cx"
    const size_t start = at + name.size() + 2;
    return tag.substr(start, tag.find('"', start) - start);
  }
  return otherwise;
}

inline std::string SvgDecode(std::string text) {
  for (const auto& [entity, character] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::string(entity).size(), character);
  }
  return text;
}

inline std::vector<SvgText> SvgTexts(const std::string& svg) {
  const double default_size = std::atof(SvgAttribute(svg.substr(0, svg.find('>')), "font-size", "16").c_str());
  std::vector<SvgText> texts;
  for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const size_t tag_end = svg.find('>', at), close = svg.find("</text>", at);
    if (tag_end == std::string::npos || close == std::string::npos) break;
    const std::string tag = svg.substr(at + 5, tag_end - at - 5);
    const std::string content = svg.substr(tag_end + 1, close - tag_end - 1);
    SvgText t;
    t.text = SvgDecode(content);
    t.x = std::atof(SvgAttribute(tag, "x", "0").c_str());
    t.y = std::atof(SvgAttribute(tag, "y", "0").c_str());
    t.size = std::atof(SvgAttribute(tag, "font-size", std::to_string(default_size)).c_str());
    t.bold = SvgAttribute(tag, "font-weight", "normal") == "bold";
    t.anchor = SvgAttribute(tag, "text-anchor", "start");
    const auto characters = std::count_if(t.text.begin(), t.text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    const double width = static_cast<double>(characters) * t.size * (t.bold ? 0.82 : 0.75);
    t.left = t.anchor == "middle" ? t.x - width / 2 : t.anchor == "end" ? t.x - width : t.x;
    t.right = t.left + width;
    t.top = t.y - t.size;  // ascent under 0.95 em
    t.bottom = t.y + 0.3 * t.size;  // descent under 0.25 em
    texts.push_back(t);
  }
  return texts;
}

// Each pair of texts whose boxes overlap, as "\"a\" and \"b\"".
inline std::vector<std::string> OverlappingTexts(const std::vector<SvgText>& texts) {
  std::vector<std::string> overlaps;
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = i + 1; j < texts.size(); ++j) {
      const SvgText &a = texts[i], &b = texts[j];
      if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) {
        overlaps.push_back("\"" + a.text + "\" and \"" + b.text + "\"");
      }
    }
  }
  return overlaps;
}

// Each text that reaches out of a picture `width` across.
inline std::vector<std::string> TextsOutside(const std::vector<SvgText>& texts, double width) {
  std::vector<std::string> outside;
  for (const SvgText& t : texts) {
    if (t.left < 0 || t.right > width) outside.push_back(t.text);
  }
  return outside;
}

// Whether some text of the picture contains `part`.
inline bool SvgShows(const std::vector<SvgText>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(), [&](const SvgText& t) { return t.text.find(part) != std::string::npos; });
}
