#pragma once
// One case of the comparison's fuzzing: arbitrary bytes as a layout A and a
// mutation of them as B, compared both ways, in order and unordered, with
// the first pass on one thread and on several. No way may crash, each gives
// 0, 1 or 2, the ways agree, and a layout compared with itself is never
// different.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compare/Compare.h"

namespace comparefuzz {

class TCollect final : public TTextSink {
 public:
  TDosResult Write(std::string_view S) override {
    Text += S;
    return {};
  }
  std::string Text;
};

// B from A by a few edits chosen by A's own bytes: a flipped byte, a cut, a
// doubled run, two runs swapped.
inline std::vector<std::uint8_t> Mutated(const std::uint8_t* Data, std::size_t Size) {
  std::vector<std::uint8_t> B(Data, Data + Size);
  if (Size < 8) return B;
  std::uint32_t Seed = 2166136261u;
  for (std::size_t I = 0; I < Size; ++I) Seed = (Seed ^ Data[I]) * 16777619u;
  auto Next = [&](std::size_t Bound) {
    Seed = Seed * 1103515245u + 12345u;
    return static_cast<std::size_t>(Seed >> 8) % Bound;
  };
  for (int Edit = 0, Edits = 1 + static_cast<int>(Next(3)); Edit < Edits && B.size() >= 8; ++Edit) {
    const std::size_t At = Next(B.size()), Len = 1 + Next(std::min<std::size_t>(64, B.size() - At));
    switch (Next(4)) {
      case 0:
        B[At] ^= static_cast<std::uint8_t>(1 + Next(255));
        break;
      case 1:
        B.erase(B.begin() + static_cast<std::ptrdiff_t>(At), B.begin() + static_cast<std::ptrdiff_t>(At + Len));
        break;
      case 2: {
        const std::vector<std::uint8_t> Run(B.begin() + static_cast<std::ptrdiff_t>(At),
                                            B.begin() + static_cast<std::ptrdiff_t>(At + Len));
        B.insert(B.begin() + static_cast<std::ptrdiff_t>(At), Run.begin(), Run.end());
        break;
      }
      default: {
        const std::size_t To = Next(B.size() - Len + 1);
        for (std::size_t I = 0; I < Len && To + I < B.size(); ++I) std::swap(B[At + I], B[To + I]);
      }
    }
  }
  return B;
}

inline bool WriteBytes(const std::string& Path, const std::vector<std::uint8_t>& B) {
  std::FILE* F = std::fopen(Path.c_str(), "wb");
  if (!F) return false;
  const bool Ok = std::fwrite(B.data(), 1, B.size(), F) == B.size();
  return std::fclose(F) == 0 && Ok;
}

// Where the case's two files go: a directory of the process's own.
inline const std::string& ScratchDir() {
  static const std::string Dir = [] {
    const std::filesystem::path D = std::filesystem::temp_directory_path() /
                                    ("vxlist-compare-fuzz-" + std::to_string(std::random_device{}()));
    std::error_code Ec;
    std::filesystem::create_directories(D, Ec);
    if (Ec) std::abort();
    return D.string();
  }();
  return Dir;
}
inline void RemoveScratchDir() {
  std::error_code Ec;
  std::filesystem::remove_all(ScratchDir(), Ec);
}

// Runs the case; aborts on a disagreement.
inline void RunCase(const std::uint8_t* Data, std::size_t Size) {
  std::error_code Ec;
  std::filesystem::create_directories(ScratchDir(), Ec);  // again after RemoveScratchDir
  const std::string A = ScratchDir() + "/a.gds", B = ScratchDir() + "/b.gds";
  if (!WriteBytes(A, std::vector<std::uint8_t>(Data, Data + Size)) || !WriteBytes(B, Mutated(Data, Size))) std::abort();
  for (const bool Unordered : {false, true}) {
    for (const auto& [X, Y] : {std::pair{A, B}, std::pair{B, A}, std::pair{A, A}}) {
      int First = -1;
      std::string FirstOut;
      for (const int Threads : {0, 3}) {
        TCompareOptions O;
        O.Unordered = Unordered;
        O.Threads = Threads;
        O.SizedByInput = false;  // the workers even on a small layout
        O.Context = 1;
        TCollect Out, Err;
        const int Status = RunCompare(X, Y, O, Out, Err);
        if (Status < 0 || Status > 2) std::abort();
        if (&X == &Y && Status == 1) std::abort();  // never different from itself
        if (First >= 0 && (Status != First || Out.Text != FirstOut)) std::abort();
        First = Status;
        FirstOut = Out.Text;
      }
    }
  }
}

}  // namespace comparefuzz
