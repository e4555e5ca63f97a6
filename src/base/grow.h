// Growing a block of elements kept with malloc: the tables a program's
// debugging sections fill hold as many entries as those sections bring, so
// each grows by doubling as it is filled.
#ifndef KELDRA_BASE_GROW_H_
#define KELDRA_BASE_GROW_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Makes `*block`, of `*room` elements, hold `need` elements at least: its
// room doubles, from `first` when it has none, until they fit. Returns
// false, with the block and its room as they were, when there is no memory
// or the room would not fit in a size.
template <class T, class Size>
bool GrowBlock(T** block, Size* room, std::size_t need, std::size_t first) {
  std::size_t more = *room < first ? first : static_cast<std::size_t>(*room) * 2;
  while (more < need) more *= 2;
  if (more > SIZE_MAX / sizeof(T) || static_cast<Size>(more) != more) return false;
  void* grown = std::realloc(*block, more * sizeof(T));
  if (grown == nullptr) return false;
  *block = static_cast<T*>(grown);
  *room = static_cast<Size>(more);
  return true;
}

#endif  // KELDRA_BASE_GROW_H_
