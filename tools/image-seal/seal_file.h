// What image-seal does to the file it is given: reads it (a regular file no larger than
// an image can be), seals it when it is a freshly linked host firmware image, and puts
// the sealed file in its place whole (the file stays as it was unless every byte of the
// new one was written).
#pragma once

#include <string>

namespace image_seal {

constexpr int kSealed = 0;  // sealed now, or carrying a valid seal already
constexpr int kWriteFailed = 1;
constexpr int kRefused = 2;  // not a file that can be sealed; nothing written

// The exit status; `message` (one line, naming the file) says why it is not kSealed.
int SealFile(const std::string& path, std::string& message);

}  // namespace image_seal
