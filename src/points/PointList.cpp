/*
 * Sizes and guards a point list, keeping Used <= Capacity <= Allocated: Capacity is the limit in
 * force, Allocated what the storage can hold.
 */
#include "points/PointList.h"

#include <algorithm>
#include <cstring>

void TPointList::Init(int NewCapacity, int Delta) {
  // Zeroed before SetLimit, so a smaller capacity is accepted and growth copies no old points.
  Used = 0;
  Capacity = 0;
  Step = Delta;
  FirstFailure = 0;
  SetLimit(NewCapacity);
}

void TPointList::SetLimit(int NewLimit) {
  // With Used at 16000 and a step of 1000, 17000 becomes 16380; once full there, Capacity stays
  // put and Insert reports overflow.
  NewLimit = std::clamp(NewLimit, Used, MaxCollectionSize);
  if (NewLimit > Allocated) {
    auto Bigger = std::make_unique_for_overwrite<TXyzPoint[]>(static_cast<std::size_t>(NewLimit));
    if (Used) std::memcpy(Bigger.get(), Storage.get(), sizeof(TXyzPoint) * static_cast<std::size_t>(Used));
    Storage = std::move(Bigger);
    Allocated = NewLimit;
  }
  Capacity = NewLimit;
}

const TXyzPoint* TPointList::At(int Index) {
  if (Index < 0 || Index >= Used) {
    Error(IndexError);
    return nullptr;
  }
  return &Storage[static_cast<std::size_t>(Index)];
}

std::string_view TPointList::ErrorText(int Code) {
  switch (Code) {
    case IndexError:
      return "\x03" "Collection index error. Conversion stopped.";
    case OverflowError:
      return "\x03" "Collection overflow error. Conversion stopped.";
    default:
      return "\x03" "Collection memory problem. Conversion stopped.";
  }
}

void TPointList::Error(int Code) {
  if (FirstFailure == 0) FirstFailure = Code;
}
