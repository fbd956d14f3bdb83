/*
 * Loads a host-built firmware with dlopen, finds its entry points by symbol name and saves its
 * writable memory, so that the image can be put back to that state at any time. Load first looks
 * in a process-wide cache; for a file not there, or whose entries are all in use, Open maps the
 * file, Inspect fills in the entry, and the result joins the cache. A FirmwareImage only borrows
 * its entry: the constructor marks it as in use and restores its memory, the destructor hands it
 * back without unloading.
 */
#include "sim/core/firmware_image.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <cerrno>
#include <cstring>

#include "sim/core/image_file.h"

namespace sim {

// One loaded file. The symbol addresses and segments point into the mapped object, so they hold
// only while the handle stays open, which it does for an entry in the cache.
struct FirmwareImage::Loaded {
  struct Segment {
    uint8_t* address;
    std::vector<uint8_t> initial;
  };

  std::string path;
  void* handle = nullptr;
  bool in_use = false;
  // Address of the image's own bus pointer variable; Bind stores through it.
  pic32::host::Bus** bus_slot = nullptr;
  int (*main)() = nullptr;
  pic32::DeviceConfig device_config{};
  std::vector<pic32::InterruptBinding> interrupt_map;
  std::vector<Segment> segments;
};

namespace {

std::deque<FirmwareImage::Loaded>& Cache();

// Byte copies that the address sanitizer does not check: the image's writable memory
// includes the redzones it places around globals.
__attribute__((no_sanitize("address"))) void CopyOut(uint8_t* to, const volatile uint8_t* from, size_t n) {
  // The volatile access keeps the compiler from turning the loop into a memcpy call, which the
  // sanitizer intercepts and checks in spite of the attribute.
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}
__attribute__((no_sanitize("address"))) void CopyIn(volatile uint8_t* to, const uint8_t* from, size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

struct PhdrSearch {
  uintptr_t base;
  std::vector<std::pair<uintptr_t, uintptr_t>> writable;  // [begin, end)
  std::pair<uintptr_t, uintptr_t> relro{0, 0};
  bool found = false;
};

int VisitObject(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<PhdrSearch*>(data);
  // The load base tells the image from the other objects of the process; 0 lets the iteration go
  // on to the next one.
  if (info->dlpi_addr != search->base) return 0;
  search->found = true;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    // The memory size, not the file size, so that zero-initialised data is saved as well.
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W) != 0) search->writable.emplace_back(begin, begin + ph.p_memsz);
    if (ph.p_type == PT_GNU_RELRO) {
      // The dynamic linker write-protects whole pages of this range after relocation.
      search->relro = {begin & ~(page - 1), (begin + ph.p_memsz) & ~(page - 1)};
    }
  }
  return 1;
}

// Checks the file's bytes before dlopen maps them, because loading already runs code of the image
// (its static constructors). With private_copy the same bytes go into a memory file, which the
// dynamic linker takes for a different object and gives memory of its own.
bool Open(FirmwareImage::Loaded& loaded, bool private_copy, std::string& error) {
  std::vector<uint8_t> bytes;
  std::string unreadable;
  if (!ReadImageFile(loaded.path, bytes, unreadable)) {
    error = "cannot load firmware image " + loaded.path + ": " + unreadable;
    return false;
  }
  if (const std::string why = CheckImageBytes(bytes); !why.empty()) {
    error = "cannot load firmware image " + loaded.path + ": the file " + why;
    return false;
  }
  // A name without a slash would make dlopen search the library path instead of
  // loading the file just checked.
  std::string load_path = loaded.path.find('/') == std::string::npos ? "./" + loaded.path : loaded.path;
  if (private_copy) {
    // dlopen of a file already loaded would share its memory: load it from a new file.
    const int fd = memfd_create("firmware-image", MFD_CLOEXEC);
    // A short write counts as a failure too, since a truncated copy must not be loaded.
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      error = "cannot copy firmware image " + loaded.path;
      return false;
    }
    // By process id, not /proc/self: a debugger reads the loaded objects' names from
    // its own process, and must find this copy's symbols and lines there.
    load_path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
  }
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a run; RTLD_LOCAL
  // keeps the symbols of one image, main among them, from serving another.
  loaded.handle = dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (loaded.handle == nullptr) {
    const char* why = dlerror();
    error = "cannot load firmware image " + loaded.path + ": " + (why != nullptr ? why : "unknown error");
    return false;
  }
  return true;
}

// Needs an open handle. Takes the symbols first, then the memory snapshot; on failure it leaves
// the handle open for Load to close.
bool Inspect(FirmwareImage::Loaded& loaded, std::string& error) {
  auto symbol = [&](const char* name) { return dlsym(loaded.handle, name); };
  loaded.bus_slot = static_cast<pic32::host::Bus**>(symbol(pic32::host::kBusSymbol));
  loaded.main = reinterpret_cast<int (*)()>(symbol("main"));
  const auto* config = static_cast<const pic32::DeviceConfig*>(symbol(pic32::host::kDeviceConfigSymbol));
  if (loaded.bus_slot == nullptr || loaded.main == nullptr || config == nullptr) {
    error = loaded.path + " is not a firmware image: it lacks " +
            (loaded.bus_slot == nullptr ? std::string(pic32::host::kBusSymbol)
             : loaded.main == nullptr   ? std::string("main")
                                        : std::string("its configuration words (") +
                                            pic32::host::kDeviceConfigSymbol + ")");
    return false;
  }
  loaded.device_config = *config;
  const auto* map = static_cast<const pic32::InterruptBinding* const*>(symbol(pic32::host::kInterruptMapSymbol));
  const auto* map_size = static_cast<const size_t*>(symbol(pic32::host::kInterruptMapSizeSymbol));
  // The symbols are variables holding the table's address and its length, hence the double
  // indirection. An image without either one gets an empty map.
  if (map != nullptr && map_size != nullptr) loaded.interrupt_map.assign(*map, *map + *map_size);
  for (const pic32::InterruptBinding& binding : loaded.interrupt_map) {
    if (binding.vector >= pic32::kVectorCount || binding.level < 1 || binding.level > 7 || binding.handler == nullptr) {
      error = loaded.path + ": the interrupt map entry for vector " + std::to_string(binding.vector) +
              " needs a vector below 44, a level of 1 to 7 and a handler";
      return false;
    }
  }

  link_map* map_entry = nullptr;
  // The link map gives the load base, by which VisitObject recognises the image.
  if (dlinfo(loaded.handle, RTLD_DI_LINKMAP, &map_entry) != 0 || map_entry == nullptr) {
    error = "cannot inspect firmware image " + loaded.path;
    return false;
  }
  PhdrSearch search{map_entry->l_addr, {}, {0, 0}, false};
  dl_iterate_phdr(&VisitObject, &search);
  if (!search.found) {
    error = "cannot find the segments of firmware image " + loaded.path;
    return false;
  }
  for (auto [begin, end] : search.writable) {
    // Leave out the part that is read-only after relocation.
    if (search.relro.first < search.relro.second && search.relro.first <= begin && search.relro.second > begin) {
      // Writing to the protected pages in a restore would crash. With 4096-byte pages, a segment
      // 0x3df0 to 0x4100 and a protected range 0x3000 to 0x4000, only 0x4000 to 0x4100 is saved.
      begin = std::min(end, search.relro.second);
    }
    if (begin >= end) continue;
    FirmwareImage::Loaded::Segment segment{reinterpret_cast<uint8_t*>(begin), std::vector<uint8_t>(end - begin)};
    // Static constructors have run by now, so their results belong to the saved state and are not
    // computed again after a restore.
    CopyOut(segment.initial.data(), segment.address, segment.initial.size());
    loaded.segments.push_back(std::move(segment));
  }
  return true;
}

// A deque, because emplace_back leaves its existing elements in place: each FirmwareImage keeps a
// pointer to its entry.
std::deque<FirmwareImage::Loaded>& Cache() {
  static std::deque<FirmwareImage::Loaded> cache;
  return cache;
}

}  // namespace

std::unique_ptr<FirmwareImage> FirmwareImage::Load(const std::string& path, std::string& error) {
  bool already_loaded = false;
  for (Loaded& loaded : Cache()) {
    if (loaded.path != path) continue;
    already_loaded = true;
    // An entry in use does not end the search, as a later copy of the same file may be free.
    if (!loaded.in_use) return std::unique_ptr<FirmwareImage>(new FirmwareImage(&loaded));
  }
  Loaded fresh;
  fresh.path = path;
  if (!Open(fresh, already_loaded, error) || !Inspect(fresh, error)) {
    // Reached with an open handle when Inspect refuses the image; the failed entry has not entered
    // the cache.
    if (fresh.handle != nullptr) dlclose(fresh.handle);
    return nullptr;
  }
  return std::unique_ptr<FirmwareImage>(new FirmwareImage(&Cache().emplace_back(std::move(fresh))));
}

FirmwareImage::FirmwareImage(Loaded* loaded) : loaded_(loaded) {
  loaded_->in_use = true;
  // A reused entry still holds what the previous run left in its memory.
  RestoreInitialState();
}

// Clears the bus pointer so that the image, which stays mapped, does not keep the address of a bus
// that may be gone.
FirmwareImage::~FirmwareImage() {
  *loaded_->bus_slot = nullptr;
  loaded_->in_use = false;
}

const std::string& FirmwareImage::path() const { return loaded_->path; }
const pic32::DeviceConfig& FirmwareImage::device_config() const { return loaded_->device_config; }
std::span<const pic32::InterruptBinding> FirmwareImage::interrupt_map() const { return loaded_->interrupt_map; }

// Undoes any write to the saved segments. The bus pointer goes back as well if it lies in them, so
// Bind has to follow a restore.
void FirmwareImage::RestoreInitialState() {
  for (const Loaded::Segment& segment : loaded_->segments) {
    CopyIn(segment.address, segment.initial.data(), segment.initial.size());
  }
}

void FirmwareImage::Bind(pic32::host::Bus* bus) { *loaded_->bus_slot = bus; }

int FirmwareImage::RunMain() { return loaded_->main(); }

void* FirmwareImage::Symbol(const char* name) const { return dlsym(loaded_->handle, name); }

}  // namespace sim
