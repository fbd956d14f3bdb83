/*
 * Works on the whole image in memory, and each step that fails returns at once with its own
 * message.
 */
#include "seal_file.h"

#include <vector>

#include "sim/core/image_file.h"
#include "sim/core/output_file.h"

namespace image_seal {

int SealFile(const std::string& path, std::string& message) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!sim::ReadImageFile(path, bytes, why)) {
    message = "cannot read " + path + ": " + why;
    return kRefused;
  }
  bool sealed = false;
  if (why = sim::SealImage(bytes, sealed); !why.empty()) {
    message = path + " " + why;
    return kRefused;
  }
  // `sealed` is still false when a valid seal was already there, so the file is not rewritten.
  if (!sealed) return kSealed;
  sim::OutputFile out(path);
  out << std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  out.Close();
  if (!out.ok()) {
    message = "cannot write " + path + ": " + out.error();
    return kWriteFailed;
  }
  return kSealed;
}

}  // namespace image_seal
