#pragma once
// Conventional memory: a fixed amount free to the program; far blocks taken
// from it as the run time's far heap does, a paragraph of header each.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace machine {

class ConventionalMemory {
 public:
  explicit ConventionalMemory(uint32_t free_bytes) : free_bytes_(free_bytes) {}
  void* allocate(uint32_t bytes);   // nullptr when it does not fit
  void release(void* block);
  uint32_t free_bytes() const { return free_bytes_; }

 private:
  static constexpr uint32_t paragraph = 16;
  uint32_t free_bytes_;
  std::map<void*, std::pair<std::unique_ptr<uint8_t[]>, uint32_t>> blocks_;
};

}  // namespace machine
