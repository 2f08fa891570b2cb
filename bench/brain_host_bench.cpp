// One decision's round trip through a brain host: the window's cost of a brain in a process of
// its own, with a brain that answers at once.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "plugin/brain_host.h"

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

// The floor on this machine: the same socket between two processes with nothing else to do.
void BM_PlainSocketRoundTrip(benchmark::State& state) {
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
      const ssize_t got = recv(sockets[1], packet, sizeof packet, 0);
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
    pollfd ready{sockets[0], POLLIN, 0};
    poll(&ready, 1, -1);
    benchmark::DoNotOptimize(recv(sockets[0], packet, sizeof packet, 0));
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
BENCHMARK(BM_PlainSocketRoundTrip)->MinTime(2.0);

}  // namespace
