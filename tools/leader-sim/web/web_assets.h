// The page's files (tools/leader-sim/web/page/), built into the program at build time
// (cmake/EmbedFiles.cmake), so the page needs nothing from the network or the disk.
#pragma once

#include <cstddef>
#include <string_view>

namespace leader_sim::web {

struct Asset {
  std::string_view path;   // "/index.html"
  std::string_view bytes;
};

extern const Asset kAssets[];
extern const size_t kAssetCount;

// The asset at `path` ("/" is the index), or null.
const Asset* FindAsset(std::string_view path);
// Its Content-Type, from its name.
std::string_view ContentType(std::string_view path);

}  // namespace leader_sim::web
