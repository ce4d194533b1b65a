/*
 * Turns a constant table of test names into GoogleTest skips on Windows, so that a run there still
 * reports each listed test whose suite is registered. Each macro use defines a constant whose
 * initialiser calls RegisterPosixOnly, so the registering happens during static initialisation,
 * ahead of RUN_ALL_TESTS as GoogleTest requires. That call scans the table and registers one skip
 * for each row whose suite name matches. Rows of a suite that no macro names are passed over in
 * silence. On other systems the macros expand to nothing and the table has no effect.
 */
#pragma once
// Tests that need what only POSIX systems give (fork, signals by number,
// FIFOs, ptys, setrlimit, preloaded libraries, mounts) are compiled there.
// This is their one list: on Windows each stands as a skip that says what it
// needs, registered by its file with POSIX_ONLY_TESTS_OF(Suite), or
// POSIX_ONLY_TESTS_OF_FIXTURE(Fixture) for a suite of TEST_F tests.
#include <gtest/gtest.h>

#include <string_view>

// The members are bare pointers that the registered skips keep until they run, so rows must be
// made of string literals or other text of static lifetime.
struct TPosixOnly {
  // Compared as text with the macro's argument, so it must match that name exactly, case included.
  const char* Suite;
  const char* Name;
  // Completes the sentence printed by SetUp: "FIFOs" gives "needs FIFOs, which Windows lacks".
  // Word a new entry as a noun phrase.
  const char* Needs;
};

// The whole table is scanned for each suite, so the rows of one suite need not stand together.
inline constexpr TPosixOnly PosixOnlyTests[] = {
    {"DriverTest", "ListingWritesFail", "/dev/full"},
    {"Faults", "DiskFillsWhileTheListingIsWritten", "a tmpfs mount"},
    {"Faults", "NoThreadCanBeStarted", "a preloaded library"},
    {"Faults", "ThreadsAreStartedOnceARun", "a preloaded library"},
    {"Faults", "DefaultThreadsFitTheProcessors", "a preloaded library and sched_setaffinity"},
    {"Faults", "CompressedFifoEndsWithItsPass", "FIFOs"},
    {"Faults", "AListingWrittenBeforeTheLockIsEmptiedAfterIt", "a preloaded library"},
    {"Faults", "AStopSignalDuringTheLastWriteEndsTheRun", "signals by number and a preloaded library"},
    {"Faults", "UnreadableInputIsAnInputError", "/proc/self/mem, a file whose reads fail"},
    {"Faults", "AFifoListingIsLockedLikeAFile", "FIFOs"},
    {"Faults", "FifoInputWaitsForItsWriter", "FIFOs"},
    {"Faults", "CompressedInputFromAFifo", "FIFOs"},
    {"Faults", "InterruptKeepsTheLinesWritten", "FIFOs and signals by number"},
    {"Faults", "OutOfMemoryLeavesAnEarlierListingUnchanged", "setrlimit"},
    {"ListingEnds", "KillLeavesAPrefix", "SIGKILL"},
    {"ListingEnds", "ConsoleGoneOrClosed", "a pipe without its reader and closed handles in a forked child"},
    {"ListingEnds", "FileSizeLimit", "setrlimit"},
    {"ListingEnds", "FileSizeLimitOnStandardOutputAfterText", "setrlimit"},
    {"ListingEnds", "FifoListingWhoseReaderLeaves", "FIFOs"},
    {"ListingEnds", "AStopIntoAPipeOrFifoFinishesTheLine", "pipes, FIFOs and signals by number"},
    {"ListingEnds", "OneSignalEndsARunWhoseReaderStalls", "pipes, FIFOs and signals by number"},
    {"ListingEnds", "AStopWhileWaitingForAChunkWritesNoMore", "FIFOs and a preloaded library"},
    {"ListingEnds", "StopSignalsKeepEveryLineFormatted", "signals by number"},
    {"ListingEnds", "ASecondSignalEndsAtOnceAndQuitIsTheSystems", "signals by number"},
    {"Progress", "ShownOnATerminalWhileTheRunLastsThenErased", "a pseudo-terminal"},
    {"Progress", "FittedToANarrowTerminal", "a pseudo-terminal"},
    {"Progress", "ErasedWhenASignalStopsTheRun", "a pseudo-terminal"},
    {"Progress", "OnStandardErrorWhenOnlyItIsATerminal", "a pseudo-terminal"},
    {"Progress", "LeftOutWhenNoThreadCanStart", "a pseudo-terminal"},
    {"Progress", "ForcedOffAndOn", "a pseudo-terminal"},
    {"Progress", "NoneWhenTheListingIsOnTheTerminal", "a pseudo-terminal"},
    {"StandardStreams", "ClosedHandleIsNoListingAndNoInput", "closed handles in a forked child"},
    {"StandardStreams", "ListingNamedAsStandardOutputIntoAPipe", "/dev/fd and a forked child"},
    {"StandardStreams", "ListingNamedAsStandardOutputIntoAFile", "/dev/fd"},
    {"StandardStreams", "StandardErrorIsCheckedAgainstTheListings", "redirections in a forked child"},
    {"StandardStreams", "ListingOnStandardOutputIsLockedAsANamedOne", "opening a listing that another run holds (Windows refuses the shell's own open)"},
    {"LayoutFile", "APipeIsCopiedAsItIsReadAndReadAgainFromTheCopy", "FIFOs"},
    {"FileSink", "AWriteOnlyListingIsListedInto", "write-only permission bits"},
    {"FileSink", "AFailedBlockIsCutBackToItsLastWholeLine", "setrlimit"},
    {"FileSink", "DevicesAndPipes", "/dev/full and /proc/self/fd"},
    {"GdsBuild", "AStoppedBuildLeavesNoFile", "FIFOs and signals by number"},
    {"GdsBuild", "AStopWhileTheFileIsNamedKeepsItWhole", "signals by number and a preloaded library"},
    {"GdsBuild", "AClosedStandardOutputIsNoOutput", "closed handles in a forked child"},
    {"GdsBuild", "NamesThatAreNoFileAreWrittenThrough", "FIFOs, symbolic links and /proc/self/fd"},
};

#ifdef _WIN32
// Derives from the suite's own fixture because GoogleTest demands one fixture class for all tests
// of a suite, and real tests may be registered under the same name.
template <class TFixture>
class TPosixOnlySkip final : public TFixture {
 public:
  explicit TPosixOnlySkip(const char* Needs) : Needs(Needs) {}
  // Replaces the fixture's SetUp, so its preparation is not run. A skip raised here also keeps
  // TestBody from being called.
  void SetUp() override { GTEST_SKIP() << "needs " << Needs << ", which Windows lacks"; }
  // Pure virtual in ::testing::Test, so it must be defined for the class to be created.
  void TestBody() override {}

 private:
  const char* Needs;
};

// Registers the skips of Suite's tests; TFixture is the suite's fixture.
template <class TFixture>
bool RegisterPosixOnly(const char* Suite) {
  // The factory runs later, when the test does, and so captures the Needs pointer by value. It
  // returns TFixture*, from which GoogleTest takes the fixture class.
  for (const TPosixOnly& T : PosixOnlyTests)
    if (std::string_view(T.Suite) == Suite)
      ::testing::RegisterTest(T.Suite, T.Name, nullptr, nullptr, __FILE__, __LINE__,
                              [Needs = T.Needs]() -> TFixture* { return new TPosixOnlySkip<TFixture>(Needs); });
  // The value only gives the macros something to initialise a constant with; it is true even when
  // no row matched.
  return true;
}
// POSIX_ONLY_TESTS_OF(Faults) defines FaultsPosixOnly and registers the rows whose suite is
// "Faults". Use it once for a suite, since each use registers the rows again.
#define POSIX_ONLY_TESTS_OF(Suite) \
  [[maybe_unused]] const bool Suite##PosixOnly = RegisterPosixOnly<::testing::Test>(#Suite);
// The name serves both as the class and as the suite's text, so the fixture must be declared
// before this line.
#define POSIX_ONLY_TESTS_OF_FIXTURE(Fixture) \
  [[maybe_unused]] const bool Fixture##PosixOnly = RegisterPosixOnly<Fixture>(#Fixture);
#else
#define POSIX_ONLY_TESTS_OF(Suite)
#define POSIX_ONLY_TESTS_OF_FIXTURE(Fixture)
#endif
