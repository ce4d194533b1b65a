/*
 * Runs one pass over a layout and gathers a hash and the starting units for each structure, and
 * one hash over the records outside structures. A structure's facts arrive in one of two ways:
 * Merge takes a hash finished by a worker's visitor, or Record and Run hash the structure in the
 * pass's own user. Both append to Into.Facts and stamp the scale and user unit held at that
 * moment, so the units must be met before the structures they apply to.
 */
#include "compare/Survey.h"

#include "gdsii/RecType.h"
#include "lister/Formatter.h"

namespace {

using T = TRecType;

// Each structure's hash, on a worker.
class TStructureHasher final : public TStructureVisitor {
 public:
  TStructureHasher(bool Dates, bool Unordered) : Dates(Dates), Unordered(Unordered) {
    // Unordered, each element is hashed alone: every record comes one by one.
    Runs = !Unordered;
  }
  void Clear() override { Hashes.clear(); }
  void Record(const TRecord& R, bool InStructure) override {
    if (!InStructure) return;
    // Reset comes before Add and Digest after it, so the hash takes in both the BGNSTR and the
    // ENDSTR record.
    if (R.Type == static_cast<std::uint8_t>(T::BgnStr)) Hasher.Reset(Dates, Unordered);
    Hasher.Add(R);
    if (R.Type == static_cast<std::uint8_t>(T::EndStr)) Hashes.push_back(Hasher.Digest());
  }
  void Run(std::span<const std::uint8_t> Bytes, std::int64_t) override { Hasher.AddRun(Bytes); }
  std::vector<THash128> Hashes;  // of the structures ended, in order

 private:
  bool Dates, Unordered;
  TRecordHasher Hasher;
};

// The stitching side: the library's hash and units, and each structure's
// facts in order.
class TSurveyUser final : public TFirstPassUser {
 public:
  TSurveyUser(bool Dates, bool Unordered, TSurvey& Into) : Dates(Dates), Unordered(Unordered), Into(Into) {
    Runs = !Unordered;
    Library.Reset(Dates, false);
    Into.Facts.clear();
  }
  std::unique_ptr<TStructureVisitor> NewVisitor() override { return std::make_unique<TStructureHasher>(Dates, Unordered); }
  bool Merge(TStructureVisitor& From, std::size_t I, const TStructureEntry&) override {
    Into.Facts.push_back({static_cast<TStructureHasher&>(From).Hashes[I], Scale, User});
    return true;
  }
  void Record(const TRecord& R, bool InStructure) override {
    if (!InStructure) {
      Library.Add(R);
      if (R.Type == static_cast<std::uint8_t>(T::Units)) {
        const TUnits U = UnitsOf(R.Payload);
        Scale = UnitScaleAfter(Scale, U);
        // A user unit of 0 leaves the earlier one in force.
        if (U.User != 0) User = U.User;
      }
      return;
    }
    const auto Type = static_cast<T>(R.Type);
    if (Type == T::BgnStr) {
      // The units are fixed here and the hash is filled in at ENDSTR; a structure cut short keeps
      // the empty one.
      Into.Facts.push_back({{}, Scale, User});
      Structure.Reset(Dates, Unordered);
    }
    Structure.Add(R);
    if (Type == T::EndStr) Into.Facts.back().Hash = Structure.Digest();
  }
  void Run(std::span<const std::uint8_t> Bytes, std::int64_t) override { Structure.AddRun(Bytes); }
  THash128 LibraryHash() { return Library.Digest(); }

 private:
  bool Dates, Unordered;
  TSurvey& Into;
  TRecordHasher Library, Structure;
  double Scale = 1.0, User = 0.0;
};

}  // namespace

const TStreamFault& SurveyLayout(TLayoutFile& F, bool Dates, bool Unordered, TSurvey& Into, TSurveyWay Way) {
  TSurveyUser User(Dates, Unordered, Into);
  // Way is a copy, so the caller's setting stays as it was.
  Way.ThroughBreaks = false;
  (void)RunFirstPass(F, User, Into.Index, Way);
  Into.Library = User.LibraryHash();
  Into.Fault = Into.Index.Fault;
  return Into.Fault;
}
