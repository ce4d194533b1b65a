#include "platform/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Files.h"
#include "platform/StopState.h"

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The rest of a pipe listing's current line, for a second stop signal.
std::atomic<int> LineFd{-1};
std::atomic<std::size_t> LineLength{0};
char LineText[1024];

std::int64_t NowMs() {
  timespec T;
  ::clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<std::int64_t>(T.tv_sec) * 1000 + T.tv_nsec / 1'000'000;
}

// In the handler: the rest of the line, if the reader takes it soon. Only
// calls that a handler may make.
void FinishLine() {
  const int Fd = LineFd.load();
  std::size_t Done = 0;
  const std::size_t Length = LineLength.load();
  for (const std::int64_t Until = NowMs() + StallMilliseconds; Fd >= 0 && Done < Length;) {
    const std::int64_t Left = Until - NowMs();
    pollfd P{Fd, POLLOUT, 0};
    if (Left <= 0 || ::poll(&P, 1, static_cast<int>(Left)) == 0) break;
    const ssize_t N = ::write(Fd, LineText + Done, Length - Done);
    if (N > 0) Done += static_cast<std::size_t>(N);
    else if (N < 0 && errno != EAGAIN && errno != EINTR) break;
  }
}

// The wake pipe, non-blocking at both ends (a full pipe wakes already). Made
// once, before a handler may use it; the handler reads only the atomic.
std::atomic<int> WakeRead{-1}, WakeWrite{-1};
void MakeWakePipe() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    int P[2];
    if (::pipe2(P, O_CLOEXEC | O_NONBLOCK) != 0) return;
    WakeRead.store(P[0]);
    WakeWrite.store(P[1]);
  });
}

[[noreturn]] void DieNow(int Sig);

extern "C" void OnStopSignal(int Sig) {
  const TStopStep Step = StopCame(Sig);
  if (Step == TStopStep::End) DieNow(Sig);  // nothing formatted waits: end as usual
  const int SavedErrno = errno;             // the interrupted call's, which its caller looks at
  if (Step == TStopStep::Second) {
    // At once. Only the writing thread takes these signals, so no write of
    // the listing runs while it is cut back to its last whole block.
    std::intptr_t Fd;
    std::int64_t Length;
    // A failed cut leaves what the disk holds; nothing more can be done in a handler.
    if (CutTarget(Fd, Length) && ::ftruncate(static_cast<int>(Fd), Length) != 0) {
    }
    FinishLine();
    DieNow(Sig);
  }
  // The pipe was made when the handler was installed.
  if (const int Fd = WakeWrite.load(); Fd >= 0) (void)!::write(Fd, "x", 1);
  errno = SavedErrno;
}

sigset_t StopSet() {
  sigset_t S;
  sigemptyset(&S);
  for (int Sig : StopSignals) sigaddset(&S, Sig);
  return S;
}

}  // namespace

void InstallStopSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  MakeWakePipe();
  for (int Sig : StopSignals) {
    struct sigaction Old;
    if (::sigaction(Sig, nullptr, &Old) == 0 && Old.sa_handler == SIG_IGN) continue;
    struct sigaction Act {};
    Act.sa_handler = OnStopSignal;
    sigemptyset(&Act.sa_mask);
    Act.sa_flags = 0;  // no SA_RESTART: a blocked write returns, and the writer sees the stop
    ::sigaction(Sig, &Act, nullptr);
  }
}

void SetLineRest(std::intptr_t Fd, std::string_view Rest) {
  if (Fd < 0 || Rest.size() > sizeof LineText) {
    LineFd.store(-1);
    return;
  }
  if (!Rest.empty()) std::memcpy(LineText, Rest.data(), Rest.size());
  LineLength.store(Rest.size());
  LineFd.store(static_cast<int>(Fd));
}

void Wake() {
  MakeWakePipe();  // before the waiter may have: a wake is never lost
  if (const int Fd = WakeWrite.load(); Fd >= 0) (void)!::write(Fd, "x", 1);
}

bool WakeReady() {
  MakeWakePipe();
  return WakeRead.load() >= 0;
}

void WaitForWake() {
  pollfd P{WakeRead.load(), POLLIN, 0};
  (void)::poll(&P, 1, -1);  // a signal's EINTR returns as well
  char Drain[64];
  while (::read(P.fd, Drain, sizeof Drain) > 0) {
  }
}

void DieOfSignal(int Sig) {
  EraseStatus();  // the screen ends with the console's own text
  DieNow(Sig);
}

namespace {
void DieNow(int Sig) {
  struct sigaction Act {};
  Act.sa_handler = SIG_DFL;
  sigemptyset(&Act.sa_mask);
  ::sigaction(Sig, &Act, nullptr);
  sigset_t One;
  sigemptyset(&One);
  sigaddset(&One, Sig);
  ::pthread_sigmask(SIG_UNBLOCK, &One, nullptr);
  ::raise(Sig);
  std::_Exit(128 + Sig);  // a signal whose default is to go on
}
}  // namespace

static_assert(sizeof(sigset_t) <= sizeof(unsigned long long[16]));

TStopSignalsBlocked::TStopSignalsBlocked() {
  const sigset_t S = StopSet();
  ::pthread_sigmask(SIG_BLOCK, &S, reinterpret_cast<sigset_t*>(Saved));
}

TStopSignalsBlocked::~TStopSignalsBlocked() {
  ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(Saved), nullptr);
}
