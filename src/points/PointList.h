#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>

// No member initialisers: a list's storage is left as the system gives it
// until a point is stored, so the pages of its unused capacity are never touched.
struct TXyzPoint {
  double X, Y, Z;
};
static_assert(std::is_trivially_default_constructible_v<TXyzPoint>);

// Owning list of points in insertion order, with a capacity that grows by a
// fixed step up to MaxCollectionSize. Points are held by value in storage the
// list keeps between uses, so refilling it for each coordinate record costs no
// allocation once the storage is large enough.
class TPointList {
 public:
  static constexpr int MaxCollectionSize = 16380;
  static constexpr int IndexError = -1;
  static constexpr int OverflowError = -2;

  TPointList() = default;
  TPointList(int Capacity, int Delta) { Init(Capacity, Delta); }

  // Empties the list and sets its capacity and growth step.
  void Init(int Capacity, int Delta);

  // Appends P; a full list that cannot grow reports OverflowError and stores nothing.
  void Insert(const TXyzPoint& P) {
    if (Used == Capacity) SetLimit(Capacity + Step);
    if (Used == Capacity) return Error(OverflowError);
    Storage[static_cast<std::size_t>(Used++)] = P;
  }
  // The point at Index, or nullptr after reporting IndexError.
  const TXyzPoint* At(int Index);
  // Item storage without a bounds test.
  const TXyzPoint* Items() const { return Storage.get(); }

  int Count() const { return Used; }
  int Limit() const { return Capacity; }
  // Code of the first failure reported since Init, 0 when none.
  int Failure() const { return FirstFailure; }

  // The notice for a failure code, with its leading centring mark (code 3).
  static std::string_view ErrorText(int Code);

 private:
  // Keeps the first failure's code for the owner to act on.
  void Error(int Code);
  void SetLimit(int NewLimit);

  std::unique_ptr<TXyzPoint[]> Storage;
  int Allocated = 0;
  int Capacity = 0;
  int Step = 0;
  int Used = 0;
  int FirstFailure = 0;
};
