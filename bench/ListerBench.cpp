// Microbenchmarks of the listing side: the coordinate handler and the line writer.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "gdsii/GdsTestWriter.h"
#include "run/GdsLister.h"
#include "support/MemorySink.h"

namespace {

// One boundary holding Records five-point XY records, coordinates in nm.
std::vector<std::uint8_t> XyStream(int Records) {
  std::mt19937 Rng(3);
  std::uniform_int_distribution<std::int32_t> Pos(-20'000'000, 20'000'000);
  TGdsBytes G;
  G.Real(TRecType::Units, {0.001, 1e-9}).Structure("A").Rec(TRecType::Boundary);
  for (int R = 0; R < Records; ++R) {
    const std::int32_t X = Pos(Rng), Y = Pos(Rng);
    G.Xy({{X, Y}, {X + 1500, Y}, {X + 1500, Y + 700}, {X, Y + 700}, {X, Y}});
  }
  G.Rec(TRecType::EndEl).Rec(TRecType::EndStr);
  return G.Bytes();
}

void XyHandlerBench(benchmark::State& State) {
  const auto Gds = XyStream(10000);
  TMemorySink Sink(SIZE_MAX, false);  // keeps nothing
  TGdsLister Lister;
  for (auto _ : State) {
    TMemorySource In(Gds);
    benchmark::DoNotOptimize(Lister.Run(In, &Sink));
  }
  State.SetItemsProcessed(State.iterations() * 10000 * 5);  // points
  State.SetBytesProcessed(static_cast<std::int64_t>(Sink.Bytes));
}
BENCHMARK(XyHandlerBench);

// The line writer: one short field line after another, through the whole pass.
void WriteLineBench(benchmark::State& State) {
  TGdsBytes G;
  G.Structure("A").Rec(TRecType::Boundary);
  for (int R = 0; R < 100000; ++R) G.Word(TRecType::Layer, {63});
  G.Rec(TRecType::EndEl).Rec(TRecType::EndStr);
  const auto Gds = G.Bytes();
  TMemorySink Sink(SIZE_MAX, false);  // keeps nothing
  TGdsLister Lister;
  for (auto _ : State) {
    TMemorySource In(Gds);
    benchmark::DoNotOptimize(Lister.Run(In, &Sink));
  }
  State.SetItemsProcessed(State.iterations() * 100000);  // lines
}
BENCHMARK(WriteLineBench);

}  // namespace

BENCHMARK_MAIN();
