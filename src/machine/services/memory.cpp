/*
 * Hands out host memory against a fixed budget; blocks_ owns each block and remembers its cost, so
 * release() gives back exactly what allocate() took.
 */
#include "machine/services/memory.h"

namespace machine {

void* ConventionalMemory::allocate(uint32_t bytes) {
  // Rounded up to whole paragraphs, plus one paragraph of block header.
  const uint64_t cost = (uint64_t{bytes} + paragraph - 1) / paragraph * paragraph + paragraph;
  // For 17 bytes the cost is 32 + 16 = 48.
  if (bytes == 0 || cost > free_bytes_) return nullptr;
  auto storage = std::make_unique<uint8_t[]>(bytes);
  void* block = storage.get();
  free_bytes_ -= static_cast<uint32_t>(cost);
  blocks_.emplace(block, std::make_pair(std::move(storage), static_cast<uint32_t>(cost)));
  return block;
}

void ConventionalMemory::release(void* block) {
  auto it = blocks_.find(block);
  // Null or an unknown pointer changes nothing.
  if (it == blocks_.end()) return;
  free_bytes_ += it->second.second;
  blocks_.erase(it);
}

}  // namespace machine
