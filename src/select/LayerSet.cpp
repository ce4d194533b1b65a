/*
 * Parses specs such as 1-9/2 into inclusive layer and data type ranges and answers layer queries
 * by scanning them one by one, unmerged.
 */
#include "select/LayerSet.h"

#include <charconv>

namespace {

// N or N-M, N <= M, each 0 to 65535 in decimal digits only.
bool ParseRange(std::string_view S, std::uint16_t& Lo, std::uint16_t& Hi) {
  auto Number = [](std::string_view T, std::uint16_t& V) {
    // Leading zeros pass within five characters: 00005 is 5, 000005 is refused.
    if (T.empty() || T.size() > 5) return false;
    unsigned N = 0;
    const auto R = std::from_chars(T.data(), T.data() + T.size(), N);
    if (R.ec != std::errc() || R.ptr != T.data() + T.size() || N > 65535) return false;
    V = static_cast<std::uint16_t>(N);
    return true;
  };
  for (const char C : S)  // from_chars would take a sign
    if (!(C == '-' || (C >= '0' && C <= '9'))) return false;
  const std::size_t Dash = S.find('-');
  if (Dash == std::string_view::npos) return Number(S, Lo) && (Hi = Lo, true);
  // Number must use its whole text, which refuses a second dash: 1-2-3 fails on 2-3.
  return Number(S.substr(0, Dash), Lo) && Number(S.substr(Dash + 1), Hi) && Lo <= Hi;
}

}  // namespace

bool TLayerSet::Add(std::string_view Spec) {
  // Without a slash the data types stay 0 to 65535, the full range HasAll looks for.
  TRange R{0, 0, 0, 65535};
  const std::size_t Slash = Spec.find('/');
  if (!ParseRange(Spec.substr(0, Slash), R.L1, R.L2)) return false;
  if (Slash != std::string_view::npos && !ParseRange(Spec.substr(Slash + 1), R.D1, R.D2)) return false;
  Ranges.push_back(R);
  return true;
}

bool TLayerSet::HasSome(std::uint16_t Layer) const {
  for (const TRange& R : Ranges)
    if (R.L1 <= Layer && Layer <= R.L2) return true;
  return false;
}

bool TLayerSet::HasAll(std::uint16_t Layer) const {
  // One range must cover every data type alone: 5/0-9 with 5/10-65535 gives false.
  for (const TRange& R : Ranges)
    if (R.L1 <= Layer && Layer <= R.L2 && R.D1 == 0 && R.D2 == 65535) return true;
  return false;
}
