// One decision's round trip through a brain host: the window's cost of a brain in a process of
// its own, with a brain that answers at once.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "plugin/brain_host.h"
#include "plugin/host_protocol.h"

namespace {

using namespace skitterun;

void BM_HostRoundTrip(benchmark::State& state) {
  THostSettings settings;
  settings.program = BRAIN_HOST_PROGRAM;
  THostedBrain brain(1, SPINNER_BRAIN, settings);
  brain.Bind();
  brain.Reset();
  std::vector<double> took;
  took.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(brain.YouAreFacingAWall());
    took.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(took.begin(), took.end());
  state.counters["median_us"] = took[took.size() / 2];
  state.counters["p99_us"] = took[took.size() * 99 / 100];
}
BENCHMARK(BM_HostRoundTrip)->MinTime(2.0);

// Looks for a packet for a moment before sleeping in a wait, as the host and the window do.
ssize_t SpinRecv(int fd, char* packet, std::size_t size, bool spin) {
  const auto asked = std::chrono::steady_clock::now();
  while (spin) {
    const ssize_t got = recv(fd, packet, size, MSG_DONTWAIT);
    if (got >= 0 || errno != EAGAIN) return got;
    if (std::chrono::steady_clock::now() - asked >= QuickAnswer) break;
  }
  pollfd ready{fd, POLLIN, 0};
  poll(&ready, 1, -1);
  return recv(fd, packet, size, 0);
}

// The floor on this machine: the same socket between two processes with nothing else to do, both
// sides looking for a moment before they sleep as the host and the window do (spin 1), or sleeping
// at once (spin 0).
void BM_PlainSocketRoundTrip(benchmark::State& state) {
  const bool spin = state.range(0) != 0;
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) != 0) {
    state.SkipWithError("no socket");
    return;
  }
  const pid_t echo = fork();
  if (echo == 0) {
    close(sockets[0]);
    char packet[8];
    for (;;) {
      const ssize_t got = SpinRecv(sockets[1], packet, sizeof packet, spin);
      if (got <= 0 || send(sockets[1], packet, static_cast<std::size_t>(got), 0) < 0) _exit(0);
    }
  }
  close(sockets[1]);
  std::vector<double> took;
  took.reserve(1 << 20);
  char packet[8] = {'W'};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    send(sockets[0], packet, 5, 0);
    benchmark::DoNotOptimize(SpinRecv(sockets[0], packet, sizeof packet, spin));
    took.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  close(sockets[0]);
  waitpid(echo, nullptr, 0);
  std::sort(took.begin(), took.end());
  state.counters["median_us"] = took[took.size() / 2];
  state.counters["p99_us"] = took[took.size() * 99 / 100];
}
BENCHMARK(BM_PlainSocketRoundTrip)->ArgName("spin")->Arg(1)->Arg(0)->MinTime(2.0);

// A turn as the window takes it at the Fast speed: the six brains' calls, then the pause till the
// next turn, when the hosts have gone to sleep. The figures are the window's time for the six
// calls; ready 1 tells the hosts when the next call comes, as the window does.
void BM_PacedTurn(benchmark::State& state) {
  const bool ready = state.range(0) != 0;
  THostSettings settings;
  settings.program = BRAIN_HOST_PROGRAM;
  std::vector<std::unique_ptr<THostedBrain>> brains;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    brains.push_back(std::make_unique<THostedBrain>(slot, SPINNER_BRAIN, settings));
  }
  for (const auto& brain : brains) {
    brain->Bind();
    brain->Reset();
  }
  std::vector<double> took;
  constexpr auto Interval = std::chrono::milliseconds(50);  // the Fast speed's
  auto turn = std::chrono::steady_clock::now() + Interval;
  for (auto _ : state) {
    std::this_thread::sleep_until(turn);
    const auto start = std::chrono::steady_clock::now();
    if (ready) {
      for (const auto& brain : brains) brain->GetReady();
    }
    for (const auto& brain : brains) benchmark::DoNotOptimize(brain->YouAreFacingAWall());
    const auto end = std::chrono::steady_clock::now();
    took.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    turn += Interval;
    if (ready) {
      const auto soon = std::chrono::duration_cast<std::chrono::microseconds>(turn - end);
      for (const auto& brain : brains) brain->GetReady(soon);
    }
  }
  std::sort(took.begin(), took.end());
  state.counters["median_us"] = took[took.size() / 2];
  state.counters["p90_us"] = took[took.size() * 9 / 10];
}
BENCHMARK(BM_PacedTurn)->ArgName("ready")->Arg(1)->Arg(0)->Iterations(100)->UseRealTime();

}  // namespace
