// The program's heap: the memory given at load, handed out first fit in 16-byte
// paragraphs and coalesced on release, so the largest free block is always the truth.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/dos.h"

namespace {

constexpr uint32_t Paragraph = 16;

uint32_t RoundUp(uint32_t size) {
  return size > UINT32_MAX - (Paragraph - 1) ? 0 : (size + Paragraph - 1) & ~(Paragraph - 1);
}

}  // namespace

uint32_t LargestFreeBlock() {
  uint32_t largest = 0;
  for (const HeapBlock& b : Dos.FreeList) largest = std::max(largest, b.Size);
  return largest;
}

// A request for 0 bytes gets no block: there is nothing to reserve, and a null pointer
// is what the callers check anyway.
void* AllocBlock(uint32_t size) {
  const uint32_t rounded = RoundUp(size);
  if (rounded == 0) return nullptr;
  for (auto it = Dos.FreeList.begin(); it != Dos.FreeList.end(); ++it) {
    if (it->Size < rounded) continue;
    const uint32_t offset = it->Offset;
    it->Offset += rounded;
    it->Size -= rounded;
    if (it->Size == 0) Dos.FreeList.erase(it);
    Dos.LiveBlocks[offset] = rounded;
    return Dos.HeapArena.data() + offset;
  }
  return nullptr;
}

// Only a pointer the heap gave and has not taken back is released, and always with the
// size it was given: a stray or repeated release is ignored rather than let it corrupt
// the free list. The size argument is the caller's and is not trusted.
void FreeBlock(void* block, uint32_t) {
  if (!block || Dos.HeapArena.empty()) return;
  const auto address = reinterpret_cast<uintptr_t>(block);
  const auto base = reinterpret_cast<uintptr_t>(Dos.HeapArena.data());
  if (address < base || address - base >= Dos.HeapArena.size()) return;
  const auto live = Dos.LiveBlocks.find(uint32_t(address - base));
  if (live == Dos.LiveBlocks.end()) return;
  HeapBlock freed{live->first, live->second};
  Dos.LiveBlocks.erase(live);

  auto next =
      std::lower_bound(Dos.FreeList.begin(), Dos.FreeList.end(), freed,
                       [](const HeapBlock& a, const HeapBlock& b) { return a.Offset < b.Offset; });
  if (next != Dos.FreeList.end() && freed.Offset + freed.Size == next->Offset) {
    freed.Size += next->Size;
    next = Dos.FreeList.erase(next);
  }
  if (next != Dos.FreeList.begin()) {
    auto prev = std::prev(next);
    if (prev->Offset + prev->Size == freed.Offset) {
      prev->Size += freed.Size;
      return;
    }
  }
  Dos.FreeList.insert(next, freed);
}
