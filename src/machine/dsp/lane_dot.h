#pragma once
// Dot products of float vectors in eight lanes: lane l sums x[j] h[j] for the
// j that leave l when divided by 8, in order, and the lanes are added pairwise
// at the end, ((a0 + a4) + (a2 + a6)) + ((a1 + a5) + (a3 + a7)). Inlined into
// functions built for processors with and without 256-bit vectors (neither
// fuses a multiply with an add), they give the same sums on either, and the
// unrolled form gives the same sums as the loop.
#include <cstddef>
#include <cstring>

namespace machine {

using FloatLanes = float __attribute__((vector_size(32)));

// (The lanes go by reference: a vector passed by value would be another
// calling convention with and without 256-bit vectors.)
[[gnu::always_inline]] inline void lane_products(FloatLanes& acc, const float* x, const float* h) {
  FloatLanes xv, hv;
  std::memcpy(&xv, x, sizeof xv);
  std::memcpy(&hv, h, sizeof hv);
  acc += xv * hv;
}

[[gnu::always_inline]] inline float lane_total(const FloatLanes& acc) {
  using Half = float __attribute__((vector_size(16)));
  const Half s = __builtin_shufflevector(acc, acc, 0, 1, 2, 3) + __builtin_shufflevector(acc, acc, 4, 5, 6, 7);
  const Half t = s + __builtin_shufflevector(s, s, 2, 3, 2, 3);
  return t[0] + t[1];
}

// n a multiple of 8.
[[gnu::always_inline]] inline float lane_dot(const float* x, const float* h, size_t n) {
  FloatLanes acc = {};
  for (size_t j = 0; j < n; j += 8) lane_products(acc, x + j, h + j);
  return lane_total(acc);
}

// 8 * Blocks of them, unrolled.
template <int Blocks>
[[gnu::always_inline]] inline float lane_dot(const float* x, const float* h) {
  FloatLanes acc = {};
#pragma GCC unroll 16
  for (int b = 0; b < Blocks; ++b) lane_products(acc, x + 8 * b, h + 8 * b);
  return lane_total(acc);
}

}  // namespace machine
