// A firmware built for the host: a shared object whose main, configuration words and
// interrupt map the simulator reads. Its writable memory is saved right after loading,
// so every power-on and every reset starts from the state the image was loaded in, as
// the chip's start-up code gives (initialised data copied, the rest zeroed).
//
// A loaded file is kept for the life of the process and handed to the next image of
// the same file; two images of one file alive at once get separate copies.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pic32/host_bus.h"
#include "pic32/image.h"

namespace sim {

class FirmwareImage {
 public:
  // Loads the image; on failure returns null and says why in `error`.
  static std::unique_ptr<FirmwareImage> Load(const std::string& path, std::string& error);
  ~FirmwareImage();
  FirmwareImage(const FirmwareImage&) = delete;
  FirmwareImage& operator=(const FirmwareImage&) = delete;

  const std::string& path() const;
  const pic32::DeviceConfig& device_config() const;
  std::span<const pic32::InterruptBinding> interrupt_map() const;

  // Puts every writable byte of the image back as it was after loading.
  void RestoreInitialState();
  // Points the image's register accesses at `bus`.
  void Bind(pic32::host::Bus* bus);
  // Runs the image's main; returns only if main returns.
  int RunMain();

  // Any exported C symbol of the image (test firmwares export probes), or null.
  void* Symbol(const char* name) const;
  template <typename T>
  T* Get(const char* name) const {
    return static_cast<T*>(Symbol(name));
  }

  struct Loaded;  // a loaded file, kept for the process's life

 private:
  explicit FirmwareImage(Loaded* loaded);

  Loaded* loaded_;  // shared with later images of the same file once this one is gone
};

}  // namespace sim
