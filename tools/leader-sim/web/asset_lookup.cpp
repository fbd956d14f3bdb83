/*
 * Finds the page's built-in files by exact path and names the Content-Type to send them with,
 * judged by the path's ending alone.
 */
#include <array>

#include "web/web_assets.h"

namespace leader_sim::web {

const Asset* FindAsset(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (size_t i = 0; i < kAssetCount; ++i) {
    if (kAssets[i].path == path) return &kAssets[i];
  }
  return nullptr;
}

std::string_view ContentType(std::string_view path) {
  struct Type {
    std::string_view extension, type;
  };
  static constexpr std::array kTypes = {
      Type{".html", "text/html; charset=utf-8"}, Type{".css", "text/css; charset=utf-8"},
      Type{".js", "text/javascript; charset=utf-8"}, Type{".svg", "image/svg+xml"}, Type{".png", "image/png"},
  };
  for (const Type& type : kTypes) {
    if (path.ends_with(type.extension)) return type.type;
  }
  // An ending outside the table goes out as plain bytes; a new kind of page file needs its own row
  // above.
  return "application/octet-stream";
}

}  // namespace leader_sim::web
