// Writes the fuzzer's seed corpus into a directory: make_corpus DIR
#include <cstdio>
#include <string>

#include "gdsii/GdsTestWriter.h"
#include "lister/Fixture.h"
#include "support/Gzip.h"

namespace {

int Count = 0;
std::string Dir;

// Files are named by the running count, seed-0, seed-1 and so on, so Dir must be set before the
// first call, and a later run into the same directory overwrites them.
void Save(const TGdsBytes& G) {
  const std::string Path = Dir + "/seed-" + std::to_string(Count++);
  if (std::FILE* F = std::fopen(Path.c_str(), "wb")) {
    std::fwrite(G.Bytes().data(), 1, G.Bytes().size(), F);
    std::fclose(F);
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 2) return 2;
  Dir = Argv[1];
  using T = TRecType;
  Save(FixtureLibrary());
  const T Elements[] = {T::Boundary, T::Path, T::SRef, T::ARef, T::Text, T::Node, T::Box};
  // Each type and payload size gives nine seeds: the record directly in the library, in a
  // structure, and in seven kinds of element. 64 types by 7 sizes make 4032.
  for (int Type = 0; Type < 0x40; ++Type) {
    const auto Ty = static_cast<std::uint8_t>(Type);
    for (std::uint16_t Payload : {0, 1, 2, 4, 8, 12, 24}) {
      const TGdsBytes::TBytes P(Payload, 0x41);
      Save(TGdsBytes().Library().Rec(Ty, P).Rec(T::EndLib));
      Save(TGdsBytes().Library().Structure("S").Rec(Ty, P).Rec(T::EndStr).Rec(T::EndLib));
      for (T E : Elements)
        Save(TGdsBytes().Library().Structure("S").Rec(E).Rec(Ty, P).Rec(T::EndEl).Rec(T::EndStr).Rec(T::EndLib));
    }
  }
  for (std::uint16_t Len : {0, 1, 2, 3, 65535}) {
    const TGdsBytes::TBytes Short = {0x00, static_cast<std::uint8_t>(Len >> 8), static_cast<std::uint8_t>(Len), 0x10};
    // Only three bytes follow the library's head: Len as the length word and a type, with no data
    // type byte.
    Save(TGdsBytes().Library().Raw({static_cast<std::uint8_t>(Len >> 8), static_cast<std::uint8_t>(Len), 0x10}));
    Save(TGdsBytes().Library().Structure("S").Raw(Short).Rec(T::EndStr));
    Save(TGdsBytes().Library().Structure("S").Rec(T::Box).Raw(Short).Rec(T::EndEl).Rec(T::EndStr));
  }
  // Compressed: the fixture whole, cut short, and in two members.
  const TGdsBytes::TBytes Fixture = FixtureLibrary().Bytes();
  const TGdsBytes::TBytes Z = Gzip(Fixture);
  Save(TGdsBytes().Raw(Z));
  Save(TGdsBytes().Raw({Z.begin(), Z.begin() + static_cast<std::ptrdiff_t>(Z.size() / 2)}));
  // The fixture must hold at least 101 bytes. Both members together decode to the whole of it only
  // if decoding goes on past the end of the first.
  TGdsBytes::TBytes Two = Gzip({Fixture.begin(), Fixture.begin() + 101});
  const TGdsBytes::TBytes Rest = Gzip({Fixture.begin() + 101, Fixture.end()});
  Two.insert(Two.end(), Rest.begin(), Rest.end());
  Save(TGdsBytes().Raw(Two));
  // With the four-byte head this makes 65535, the most a length word can say. 65531 is 8 * 8191 +
  // 3, so three bytes are left over after the last whole point.
  TGdsBytes::TBytes Xy(65531, 0x7F);
  Save(TGdsBytes().Library().Structure("S").Rec(T::Boundary).Rec(T::Xy, Xy).Rec(T::EndEl).Rec(T::EndStr));
  std::printf("%d seeds\n", Count);
  return 0;
}
