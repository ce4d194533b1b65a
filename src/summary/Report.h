#pragma once
// The summary written out: as text lines, or as one JSON document on one line.
#include <string>
#include <string_view>

#include "dossupport/DosResult.h"
#include "platform/TextSink.h"
#include "summary/Summary.h"

// Writes the report of S, the summary of the layout File, to Out in blocks;
// returns the first failed write's result.
[[nodiscard]] TDosResult WriteSummaryText(const TSummary& S, std::string_view File, TTextSink& Out);
[[nodiscard]] TDosResult WriteSummaryJson(const TSummary& S, std::string_view File, TTextSink& Out);

// A length of V database units in user units: exact, by integer arithmetic,
// when V is a whole number and the user unit a decimal one (0.001 gives three
// decimals); otherwise the shortest text of the product that reads back the
// same. Without units, V as it is.
std::string UserLength(const TSummary& S, double V);
