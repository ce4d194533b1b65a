#include "platform/Signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/Files.h"

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<bool> Armed{false};
std::atomic<int> Pending{0};

[[noreturn]] void DieNow(int Sig);

extern "C" void OnStopSignal(int Sig) {
  if (!Armed.load()) DieNow(Sig);  // nothing formatted waits: end as usual
  int None = 0;
  (void)Pending.compare_exchange_strong(None, Sig);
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

void ArmStop(bool On) { Armed.store(On); }

int PendingStop() { return Pending.load(std::memory_order_relaxed); }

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

void FillStandardHandles() {
  for (int Fd = 0; Fd <= 2; ++Fd) {
    if (::fcntl(Fd, F_GETFD) != -1) continue;
    const int N = ::open("/dev/null", O_RDWR);
    if (N >= 0 && N != Fd) {  // a lower handle was free after all: put it where it belongs
      (void)::dup2(N, Fd);
      ::close(N);
    }
  }
}
