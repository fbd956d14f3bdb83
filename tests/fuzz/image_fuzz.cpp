// Fuzz target: the firmware image loader (--firmware) on damaged files.
//
// The input is a whole file. The check of its bytes must refuse it with one line unless
// it is a sealed shared object for this machine whose headers and segments lie inside
// it; a refused file, written out and given to the loader, must come back as that one
// line, never reach the dynamic linker, and leave no image loaded. An accepted file is
// not loaded: its code would run.
#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>

#include "fuzz_input.h"
#include "sim/core/firmware_image.h"
#include "sim/core/image_file.h"

namespace {

using fuzz::Broken;

const std::string& ImagePath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/image-fuzz-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) Broken("a temporary file to load", pattern);
    close(fd);
    return std::string(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string why = sim::CheckImageBytes(std::span<const uint8_t>(data, size));
  if (why.find('\n') != std::string::npos || why.find('\r') != std::string::npos) {
    Broken("a refusal is one line", why);
  }
  if (why.empty()) return 0;

  const std::string& path = ImagePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    Broken("the input written to a file", path);
  }
  std::string error;
  if (sim::FirmwareImage::Load(path, error) != nullptr) Broken("a refused file is not loaded", why);
  if (error != "cannot load firmware image " + path + ": the file " + why) {
    Broken("the loader gives the check's reason", error + "\n" + why);
  }
  return 0;
}
