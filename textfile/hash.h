// The one hash of the run's hand-written tables: the folder index's names
// (folder_index.cpp), the folders the sweep of leftovers has read
// (leftover_sweep.cpp), and the DIR listing files the survey learnt
// (board_inputs.cpp). FNV-1a over the bytes given, then mixed so that every
// bit of the hash depends on every byte: each table takes the bits it needs
// from either end.
#pragma once

#include <cstdint>

namespace textfile {

constexpr std::uint64_t kHashStart = 14695981039346656037ull;

inline std::uint64_t hashByte(std::uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * 1099511628211ull;
}

// The eight bytes of value, lowest first.
inline std::uint64_t hashWord(std::uint64_t hash, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    hash = hashByte(hash, static_cast<unsigned char>(value));
    value >>= 8;
  }
  return hash;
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
