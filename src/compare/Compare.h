#pragma once
// Comparing layouts: --diff A B writes, structure by structure, how two
// layouts differ; --hash FILE writes a hash of each structure and of the
// library. Both read each input once to index and hash it; --diff then reads
// again only the structures whose hashes differ.
#include <string>

#include "platform/TextSink.h"

struct TCompareOptions {
  bool Dates = false;      // compare the library's and the structures' dates
  bool Unordered = false;  // a structure's elements as a multiset
  int Context = 3;         // lines of context around each change
  int Threads = -1;        // of the first pass: -1 the default, 0 none but the reading one
  bool SizedByInput = true;  // those threads no more than a small layout keeps busy
};

// Exit statuses, as diff's: 0 the same, 1 different, 2 trouble.
namespace CompareStatus {
inline constexpr int Same = 0;
inline constexpr int Different = 1;
inline constexpr int Trouble = 2;
}  // namespace CompareStatus

// The unified diff of A against B on Out; reports on Err.
int RunCompare(const std::string& A, const std::string& B, const TCompareOptions& O, TTextSink& Out, TTextSink& Err);
// The hash lines of In on Out; reports on Err. Status 0, or 2 when In cannot be read whole.
int RunHash(const std::string& In, const TCompareOptions& O, TTextSink& Out, TTextSink& Err);

// True when the command line asks for --diff or --hash (spelled in full,
// before any "--").
bool IsCompareRun(int Argc, char* const* Argv);
// Such a run: parses its options and runs it; returns its exit status.
int RunCompareMode(int Argc, char* const* Argv, TTextSink& Out, TTextSink& Err);
