#include "sim/emulator/direct_ram_stores.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstdlib>

namespace sim::emulator {
namespace {

// The library's internal TLB interface for the little-endian MIPS target (32-bit
// virtual addresses, 64-bit physical ones, 4 KB pages).
using TlbSetPage = void (*)(void* cpu, uint32_t vaddr, uint64_t paddr, int prot, int mmu_idx, uint32_t size);
using TlbSetDirty = void (*)(void* cpu, uint32_t vaddr);
constexpr int kPageWrite = 0x2;

struct Library {
  TlbSetPage set_page = nullptr;
  TlbSetDirty set_dirty = nullptr;
  bool direct = false;
};

const Library& TheLibrary() {
  static const Library library = [] {
    Library found;
    found.set_page = reinterpret_cast<TlbSetPage>(dlsym(RTLD_NEXT, "tlb_set_page_mipsel"));
    found.set_dirty = reinterpret_cast<TlbSetDirty>(dlsym(RTLD_NEXT, "tlb_set_dirty_mipsel"));
    // uc_version: major, minor, patch and extra, a byte each from the top.
    const unsigned version = uc_version(nullptr, nullptr);
    found.direct = found.set_page != nullptr && found.set_dirty != nullptr && (version >> 8) == 0x020001u;
    return found;
  }();
  return library;
}

thread_local DirectStoreWindow* active_window = nullptr;

}  // namespace

bool DirectRamStoresAvailable() { return TheLibrary().direct; }

DirectRamStoresScope::DirectRamStoresScope(DirectStoreWindow& window) { active_window = &window; }
DirectRamStoresScope::~DirectRamStoresScope() { active_window = nullptr; }

}  // namespace sim::emulator

// Takes the place of the library's own (see the header); its callers reach it through
// the library's PLT.
extern "C" void tlb_set_page_mipsel(void* cpu, uint32_t vaddr, uint64_t paddr, int prot, int mmu_idx,
                                    uint32_t size) {
  using sim::emulator::TheLibrary;
  const auto& library = TheLibrary();
  if (library.set_page == nullptr) {
    std::fputs("leader-sim: Unicorn's tlb_set_page_mipsel not found\n", stderr);
    std::abort();
  }
  library.set_page(cpu, vaddr, paddr, prot, mmu_idx, size);
  sim::emulator::DirectStoreWindow* window = sim::emulator::active_window;
  if (library.direct && window != nullptr && (prot & sim::emulator::kPageWrite) != 0 &&
      paddr - window->physical_base < window->size) {
    library.set_dirty(cpu, vaddr);
    ++window->pages_made_direct;
  }
}
