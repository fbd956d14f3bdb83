// Fuzz target: image-seal, the build step that seals each host firmware image.
//
// The input is the file it is given. It refuses the file with one line naming it and
// leaves it exactly as it was, or seals it: the file is then the input with the seal
// after it (or the input itself, when it carried a valid seal already), the image check
// accepts it, and sealing it again changes nothing.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "seal_file.h"
#include "sim/core/image_file.h"

namespace {

using fuzz::Broken;

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/image-seal-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Broken("a temporary folder", pattern);
    return std::string(pattern);
  }();
  return folder;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  const std::string path = Folder() + "/image.so";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Broken("the input written to a file", path);
  }
  std::string message;
  const int status = image_seal::SealFile(path, message);
  const std::vector<uint8_t> after = ReadAll(path);
  if (status == image_seal::kRefused) {
    if (message.rfind(path, 0) != 0 && message.rfind("cannot read " + path, 0) != 0) Broken("a refusal names the file", message);
    fuzz::CheckOneLine("a refusal", message);
    if (after != input) Broken("a refused file is left as it was", message);
    return 0;
  }
  if (status != image_seal::kSealed) Broken("the file is sealed or refused", message);
  if (const std::string why = sim::CheckImageBytes(after); !why.empty()) Broken("a sealed file passes the check", why);
  std::vector<uint8_t> expected = input;
  if (after != input) {
    const std::vector<uint8_t> seal = sim::ImageSeal(input);
    expected.insert(expected.end(), seal.begin(), seal.end());
    if (after != expected) Broken("sealing appends the seal of the input", "");
  }
  if (image_seal::SealFile(path, message) != image_seal::kSealed || ReadAll(path) != after) {
    Broken("sealing a sealed file changes nothing", message);
  }
  return 0;
}
