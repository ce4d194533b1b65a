#pragma once
// The level loop as the listing rules describe it, one record at a time on
// one thread, with its own table of what each record lists and where: it
// shares with the engine only the decoders, the number formatters (and the
// exact form's rule for a user unit) and the decompressor. Comparing
// it with the engine (grammar, framing, chunks, threads) shows a mistake in
// any of them.
#include <cstdint>
#include <span>

#include "support/ListHarness.h"

TListed ListPlain(std::span<const std::uint8_t> Gds, bool Exact);
