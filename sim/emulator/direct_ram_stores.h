// Stores to RAM on Unicorn's fast path.
//
// Unicorn 2.0.1 gives every writable page a TLB entry flagged "not dirty", so that each
// store to it takes the slow path that looks for translated code to invalidate (it
// allocates and frees a page collection every time: some 130 ns a store, against 4 ns
// for a load). Its API offers no way out: protection flags, uc_mem_map_ptr and mapping
// code and data apart all leave the flag set. The library calls its own TLB filler
// through its PLT, so the emulator supplies that symbol: it forwards to the library and
// then, for pages of the RAM of the emulator running on this thread, clears the flag
// with the library's own tlb_set_dirty. That is sound because the RAM is mapped without
// execute permission: no translated code can come from it, so there is nothing a store
// could invalidate (an instruction fetch from RAM is a bus error).
//
// Only for the release it was written against (uc_version 2.0.1); with any other the
// filler only forwards, and stores take the slow path again, correctly.
#pragma once

#include <cstdint>

namespace sim::emulator {

struct DirectStoreWindow {
  uint64_t physical_base = 0;
  uint64_t size = 0;
  uint64_t pages_made_direct = 0;  // TLB fills whose slow-store flag was cleared
};

// Whether this process's Unicorn is the release the fast path is written for and the
// library's symbols were found.
bool DirectRamStoresAvailable();

// For its lifetime, TLB fills on this thread for pages inside `window` get no slow-store
// flag (when available). Scopes do not nest.
class DirectRamStoresScope {
 public:
  explicit DirectRamStoresScope(DirectStoreWindow& window);
  ~DirectRamStoresScope();
  DirectRamStoresScope(const DirectRamStoresScope&) = delete;
  DirectRamStoresScope& operator=(const DirectRamStoresScope&) = delete;
};

}  // namespace sim::emulator
