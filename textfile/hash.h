// The one hash of the run's hand-written tables: the folder index's names
// (folder_index.cpp), the folders the sweep of leftovers has read
// (leftover_sweep.cpp), and the DIR listing files the survey learnt
// (board_inputs.cpp). FNV-1a over the bytes given (a whole word at a time
// for a number), then mixed so that every bit of the hash depends on every
// byte: each table takes the bits it needs from either end.
#pragma once

#include <cstdint>

namespace textfile {

constexpr std::uint64_t kHashStart = 14695981039346656037ull;

inline std::uint64_t hashByte(std::uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * 1099511628211ull;
}

// A whole 64-bit value (a device, an inode, a length) in one step: the
// mixing at the finish spreads it.
inline std::uint64_t hashWord(std::uint64_t hash, std::uint64_t value) {
  return (hash ^ value) * 0x9e3779b97f4a7c15ull;
}

inline std::uint64_t hashFinish(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 33;
  return hash;
}

}  // namespace textfile
