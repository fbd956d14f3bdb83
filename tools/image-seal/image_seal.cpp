// image-seal FILE: appends the image seal (magic, length, CRC-32) to a freshly linked
// host firmware image, so that the simulator can tell it from a truncated or damaged
// file. A file that already carries a valid seal is left as it is; one whose seal no
// longer matches, or that is not a host firmware image, is refused (exit 2) and left
// as it is.
#include <cstdio>
#include <string>

#include "seal_file.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: image-seal FILE\n");
    return image_seal::kRefused;
  }
  std::string message;
  const int status = image_seal::SealFile(argv[1], message);
  if (status != image_seal::kSealed) std::fprintf(stderr, "image-seal: %s\n", message.c_str());
  return status;
}
