// Microbenchmarks of the per-number hot path: decoding reals and formatting coordinates.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "format/Format.h"
#include "gdsii/GdsDecode.h"

namespace {

// Scaled coordinates as a layout has them: database units of 1 nm listed in um.
std::vector<double> Coordinates() {
  std::mt19937_64 Rng(42);
  std::uniform_int_distribution<std::int32_t> Dist(-50'000'000, 50'000'000);
  std::vector<double> V(4096);
  for (double& X : V) X = static_cast<double>(static_cast<long double>(Dist(Rng)) * 1e-3L);
  return V;
}

// RealStr, and as a same-run baseline the 18-digit form through std::to_chars
// followed by the same cut.
template <TNumText (*Way)(double, int, int)>
void RealStrWay(benchmark::State& State) {
  const auto V = Coordinates();
  const int Decimals = static_cast<int>(State.range(0));
  std::size_t I = 0;
  for (auto _ : State) {
    auto T = Way(V[I++ & 4095], 1, Decimals);
    benchmark::DoNotOptimize(T);
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(RealStrWay<RealStr>)->Name("RealStrBench")->Arg(3)->Arg(5)->Arg(9);
BENCHMARK(RealStrWay<FormatDetail::RealStrGeneral>)->Name("RealStrToCharsBench")->Arg(3)->Arg(5)->Arg(9);

// The in-place form the listing writes its coordinates with.
void RealStrToBench(benchmark::State& State) {
  const auto V = Coordinates();
  const int Decimals = static_cast<int>(State.range(0));
  char Buf[64];
  std::size_t I = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(RealStrTo(Buf, V[I++ & 4095], Decimals));
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(RealStrToBench)->Arg(3)->Arg(5)->Arg(9);

void GdsRealBench(benchmark::State& State) {
  std::mt19937_64 Rng(7);
  std::vector<std::array<std::uint8_t, 8>> V(4096);
  for (auto& B : V)
    for (auto& X : B) X = static_cast<std::uint8_t>(Rng());
  std::size_t I = 0;
  for (auto _ : State) benchmark::DoNotOptimize(GdsReal(V[I++ & 4095]));
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(GdsRealBench);

void IntStrBench(benchmark::State& State) {
  std::int32_t I = 0;
  for (auto _ : State) {
    auto T = IntStr(I++ * 7919, 1);
    benchmark::DoNotOptimize(T);
  }
}
BENCHMARK(IntStrBench);

}  // namespace

BENCHMARK_MAIN();
