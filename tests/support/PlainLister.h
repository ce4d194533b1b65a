#pragma once
// The level loop as the listing rules describe it, one record at a time on
// one thread, with its own idea of which records open and close a level; it
// formats each record through the lister's handlers. Comparing it with the
// engine (framing, chunks, threads) shows a mistake in the shared grammar or
// in the framing.
#include <cstdint>
#include <span>

#include "support/ListHarness.h"

TListed ListPlain(std::span<const std::uint8_t> Gds, bool Exact);
