// image-seal FILE: appends the image seal (magic, length, CRC-32) to a freshly linked
// host firmware image, so that the simulator can tell it from a truncated or damaged
// file. A file that already carries a valid seal is left as it is.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/core/image_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: image-seal FILE\n");
    return 2;
  }
  const std::string path = argv[1];
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) {
    std::fprintf(stderr, "image-seal: cannot read %s\n", path.c_str());
    return 1;
  }
  if (sim::CheckImageBytes(bytes).empty()) return 0;
  const std::vector<uint8_t> seal = sim::ImageSeal(bytes);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(seal.data()), static_cast<std::streamsize>(seal.size()));
  out.close();
  std::vector<uint8_t> sealed = bytes;
  sealed.insert(sealed.end(), seal.begin(), seal.end());
  if (!out) {
    std::fprintf(stderr, "image-seal: cannot write %s\n", path.c_str());
    return 1;
  }
  if (const std::string why = sim::CheckImageBytes(sealed); !why.empty()) {
    std::fprintf(stderr, "image-seal: %s %s\n", path.c_str(), why.c_str());
    return 1;
  }
  return 0;
}
