/*
 * Checks the refusal to start on too old a processor or DOS, and the format of the run-time error
 * line. CheckEnvironment reports a refusal through a callback; the recorder passed here returns
 * and keeps code and line in two shared variables, which each case resets first.
 */
#include "dossupport/Environment.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/RunError.h"
#include "support/MemorySink.h"

namespace {

// Stands in for the run-time error exit: records what it would print.
std::string RunErrorText;
int RunErrorCode = 0;
void RecordRunError(int Code, std::uint32_t Location) {
  RunErrorCode = Code;
  RunErrorText = RunErrorLine(Code, Location);
}

// Version has the major number in its high byte and the minor in its low one: 3 << 8 | 30 is 3.30,
// the lowest that passes.
struct TEnvCase {
  std::uint8_t Cpu;
  std::uint16_t Version;
  int Code;  // 0: passes
};

TEST(CheckEnvironment, Refusals) {
  const std::string Cpu = "\r\nThis program requires a 386 or later processor\r\nProgram Terminated.\r\n\r\n";
  const std::string Os = "\r\nThis program requires Dos 3.3 or later.\r\nProgram Terminated.\r\n\r\n";
  const TEnvCase Cases[] = {
      {2, 3 << 8 | 30, 0},   {2, 4 << 8 | 0, 0},  {2, 5 << 8 | 0, 0},   {2, 6 << 8 | 22, 0},
      {2, 7 << 8 | 10, 0},   {2, 3 << 8 | 20, 255}, {2, 2 << 8 | 99, 255}, {1, 7 << 8 | 10, 254},
      {0, 5 << 8 | 0, 254},  {0, 2 << 8 | 0, 254},  // both fail: only the processor is reported
  };
  for (const auto& C : Cases) {
    TMemorySink Out;
    RunErrorCode = 0;
    RunErrorText.clear();
    const bool Passed = CheckEnvironment({C.Cpu, C.Version}, Out, RecordRunError);
    EXPECT_EQ(Passed, C.Code == 0);
    EXPECT_EQ(RunErrorCode, C.Code);
    EXPECT_EQ(Out.Text, C.Code == 254 ? Cpu : C.Code == 255 ? Os : "");
    if (C.Code) {
      // The 18 characters end after the code and its space, so the location is not compared.
      EXPECT_EQ(RunErrorText.substr(0, 18), "Runtime error " + std::to_string(C.Code) + " ");
    }
  }
}

TEST(RunErrorLine, Format) {
  EXPECT_EQ(RunErrorLine(254, 0x0001'0010).View(), "Runtime error 254 at 0001:0010.\n");
  EXPECT_EQ(RunErrorLine(203, 0xABCD'00EF).View(), "Runtime error 203 at ABCD:00EF.\n");
  EXPECT_EQ(RunErrorLine(5, 0).View(), "Runtime error 005 at 0000:0000.\n");
}

}  // namespace
