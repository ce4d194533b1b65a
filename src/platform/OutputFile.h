#pragma once
// A built file that appears under its name whole or not at all.
#include <cstdint>
#include <span>
#include <string>

#include "dossupport/DosResult.h"

// Where built bytes go.
class TByteSink {
 public:
  virtual ~TByteSink() = default;
  [[nodiscard]] virtual TDosResult Write(std::span<const std::uint8_t> Bytes) = 0;
};

// True when Path names a file of any kind (links not followed).
bool PathExists(const char* Path);

// True when Path names the file standard output writes to (/dev/stdout,
// /dev/fd/1, or another name of that file).
bool NamesStandardOutput(const char* Path);
// True when Path is a name of standard output itself (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1, or a link to one), whatever file that is.
bool IsStandardOutputName(const char* Path);

// Written into a new file in the folder of its name and given that name at
// the end, so that a failed or stopped run leaves nothing under it; where the
// system allows, the new file has no name at all until then, so that a run
// killed outright leaves nothing behind either. A symbolic link stays, and
// the file it names is replaced. "-", or a name of standard output, is
// standard output, and a device or FIFO is written into as it stands.
class TOutputFile final : public TByteSink {
 public:
  TOutputFile() = default;
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  ~TOutputFile() override { Abandon(); }

  [[nodiscard]] TDosResult Create(const std::string& Path);
  [[nodiscard]] TDosResult Write(std::span<const std::uint8_t> Bytes) override;
  // Closes the file and renames it to its name. Without Replace a file that
  // has that name (made meanwhile) stays, and the result is FileExists.
  [[nodiscard]] TDosResult Commit(bool Replace);
  // Closes the file and removes it; nothing happens once committed.
  void Abandon();

 private:
  std::string Name, Temp;
#ifdef _WIN32
  void* File = nullptr;  // its HANDLE
  bool Owned = false;
#else
  template <class TMake>
  TDosResult NameTemp(TMake&& Make);
  int Fd = -1;
  bool Owned = false;
  bool Unnamed = false;  // made without a name (Temp empty until it is committed)
  bool Direct = false;   // Name itself, a device or FIFO: nothing to rename
#endif
};
