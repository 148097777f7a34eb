// The serial line at 115200 baud, both ways at once, through the pty backend: a host peer
// on the pty's slave sends a numbered stream and checks the one that comes back, tasks of
// the program do the same through AuxIn and AuxOut, and eight counting tasks keep the
// processor busy meanwhile. Every byte must arrive, in order, in both directions; the
// line's rate (11520 bytes a second with 8N1) is the baseline of the throughput figures.
//
// Run with --serial1 pty; --serial-seconds sets the length (30 s by default).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "bench/compare/harness.h"
#include "kernel/kernel.h"
#include "port/runtime/text.h"
#include "serial/commpipe.h"

namespace {

using namespace kernel;

// Driver numbers: COM1, 115200 baud, no parity, 8 data bits, 1 stop bit.
constexpr std::uint8_t Com1 = 0, Rate115200 = 11, NoParity = 4, EightBits = 3, OneStop = 0;
// The pipes' size as the terminal program has it.
constexpr std::uint16_t PipeSize = 2048;
constexpr double LineBytesPerSecond = 115200.0 / 10;  // start, 8 data and stop bit
constexpr int CountingTasks = 8;
constexpr double QuietSeconds = 2;
// The terminal program's tick rate, so that received bytes are picked up as often.
constexpr std::uint16_t TickMultiplier = 3;
// ComSend polls the line status, so AuxSendTask (priority 8) keeps the processor for as
// long as "ComPipeOut" holds bytes: a pipe's worth at line rate with every task below it
// waiting. A reader below it then falls behind a full-rate inbound stream until the
// 2048-byte receive ring overflows and the driver drops bytes; measured: about 2400 of
// 350000 in 30 s with the reader at 6. The reader therefore runs at AuxTask's level, and
// the sender, which only needs to keep "ComPipeOut" filled, at the display's level.
// The reader's priority is the benchmark's argument: 9, above the sending task, and 6, as
// the terminal program's display task reads.
constexpr Priority WriterPriority = 6;

// Printable bytes in a cycle whose length is prime, so that no whole number of lost
// 256-byte blocks could go unnoticed, and no byte the text files treat specially.
char PatternByte(std::uint64_t index) { return char(32 + index % 89); }

// Checks a stream against the pattern; a byte out of place counts as damage and the check
// follows on from it.
struct StreamCheck {
  std::uint64_t next = 0;
  std::uint64_t received = 0;
  std::uint64_t damaged = 0;

  void Take(char c) {
    if (c != PatternByte(next)) {
      ++damaged;
      next = std::uint64_t(c - 32 + 89 - next % 89) % 89 + next;  // resynchronise
    }
    ++received;
    ++next;
  }
};

// --- The program's side ---------------------------------------------------------------

// Both ends start their streams together, after the quiet measurement.
std::atomic<bool> PeerMayStart{false};
volatile bool StopSending = false;
volatile std::uint64_t ProgramSent = 0;
StreamCheck ProgramReceived;
volatile std::uint64_t Counts[CountingTasks];  // 64 bits: 32 wrap within seconds

void ReceiveTask(TaskParam) {
  for (;;) {
    const char c = rt::ReadChar(commpipe::AuxIn);
    if (rt::TakeIoResult() != 0) return;
    ProgramReceived.Take(c);
  }
}

void SendTask(TaskParam) {
  while (!PeerMayStart.load()) Sleep(1);
  char chunk[128];
  while (!StopSending) {
    for (char& c : chunk) c = PatternByte(ProgramSent + std::uint64_t(&c - chunk));
    rt::Write(commpipe::AuxOut, std::string_view(chunk, sizeof chunk));
    if (rt::TakeIoResult() != 0) return;
    ProgramSent = ProgramSent + sizeof chunk;
  }
}

void CountingTask(TaskParam index) {
  for (;;) Counts[index] = Counts[index] + 1;
}

std::uint64_t TotalCounts() {
  std::uint64_t total = 0;
  for (const volatile std::uint64_t& c : Counts) total += c;
  return total;
}

// --- The peer's side ------------------------------------------------------------------

std::atomic<bool> StopPeer{false};
std::atomic<std::uint64_t> PeerSent{0};
StreamCheck PeerReceived;
std::atomic<std::uint64_t> PeerReceivedCount{0};

// The pty backend holds the only master of this process.
std::string PtySlavePath() {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return {};
  std::string path;
  while (dirent* entry = readdir(fds)) {
    char link[64] = {};
    const std::string name = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(name.c_str(), link, sizeof link - 1) <= 0 || std::string_view(link) != "/dev/ptmx") continue;
    char slave[128];
    if (ptsname_r(std::atoi(entry->d_name), slave, sizeof slave) == 0) path = slave;
  }
  closedir(fds);
  return path;
}

std::atomic<bool> WriterDone{false}, ReaderDone{false};

void PeerWriter(int fd) {
  char block[256];
  while (!PeerMayStart.load()) usleep(1000);
  while (!StopPeer.load()) {
    const std::uint64_t sent = PeerSent.load();
    for (std::size_t i = 0; i < sizeof block; ++i) block[i] = PatternByte(sent + i);
    const ssize_t written = write(fd, block, sizeof block);
    if (written <= 0) break;
    PeerSent.fetch_add(std::uint64_t(written));
  }
  WriterDone.store(true);
}

void PeerReader(int fd, const std::atomic<bool>& stop) {
  char block[4096];
  while (!stop.load()) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    const ssize_t got = read(fd, block, sizeof block);
    if (got <= 0) continue;
    for (ssize_t i = 0; i < got; ++i) PeerReceived.Take(block[i]);
    PeerReceivedCount.store(PeerReceived.received);
  }
  ReaderDone.store(true);
}

// --- The run --------------------------------------------------------------------------

void SleepSeconds(double seconds) { Sleep(std::int32_t(seconds * TicksPerSecond) + 1); }

// A task waiting in a host call would stop every task, the line's among them: the main
// task sleeps until the thread has finished, and only then joins it.
void JoinWithoutBlocking(std::thread& thread, const std::atomic<bool>& done) {
  while (!done.load()) Sleep(1);
  thread.join();
}

// After the senders stop, what is still under way (pipes, the ring, the pty) arrives
// within a few seconds; a stream that stops short of its sender's count has lost bytes.
void Drain() {
  for (int waited = 0; waited < 100; ++waited) {
    if (ProgramReceived.received >= PeerSent.load() && PeerReceivedCount.load() >= ProgramSent) return;
    SleepSeconds(0.1);
  }
}

void BM_SerialBothWays(benchmark::State& state) {
  const std::string slave = PtySlavePath();
  const int fd = slave.empty() ? -1 : open(slave.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    state.SkipWithError("needs --serial1 pty");
    return;
  }
  const double seconds = bench::GetOptions().serialSeconds;
  SetMyPriority(WriterPriority + 1);  // the main task only starts, stops and counts
  SetTickRate(TickMultiplier);
  commpipe::OpenAux(Com1, Rate115200, NoParity, EightBits, OneStop, PipeSize);
  TaskNo tasks[CountingTasks + 2];
  const auto readerPriority = Priority(state.range(0));
  tasks[0] = CreateTask(ReceiveTask, 0, readerPriority, 4096);
  tasks[1] = CreateTask(SendTask, 0, WriterPriority, 4096);
  for (int i = 0; i < CountingTasks; ++i) tasks[2 + i] = CreateTask(CountingTask, TaskParam(i), Pri_User, 1024);
  std::atomic<bool> stopReader{false};
  std::thread writer = bench::StartHostThread([fd] { PeerWriter(fd); }, false);
  std::thread reader = bench::StartHostThread([fd, &stopReader] { PeerReader(fd, stopReader); }, false);
  for (auto _ : state) {
    // What the counting tasks get while the line is open but quiet: the share they keep
    // under full load is the figure's baseline.
    const std::uint64_t quietCounts = TotalCounts();
    SleepSeconds(QuietSeconds);
    state.counters["quiet_counts_per_s"] = double(TotalCounts() - quietCounts) / QuietSeconds;
    PeerMayStart.store(true);
    const std::uint64_t loadedCounts = TotalCounts();
    const std::int64_t start = bench::NowNanoseconds();
    SleepSeconds(seconds);
    const double elapsed = double(bench::NowNanoseconds() - start) / 1e9;
    state.SetIterationTime(elapsed);
    state.counters["in_bytes_per_s"] = double(ProgramReceived.received) / elapsed;
    state.counters["out_bytes_per_s"] = double(PeerReceivedCount.load()) / elapsed;
    state.counters["counts_per_s"] = double(TotalCounts() - loadedCounts) / elapsed;
  }
  StopSending = true;
  StopPeer.store(true);
  JoinWithoutBlocking(writer, WriterDone);
  Drain();
  stopReader.store(true);
  JoinWithoutBlocking(reader, ReaderDone);
  close(fd);
  for (TaskNo task : tasks) KillTask(task);
  SetTickRate(1);
  const std::uint64_t in = PeerSent.load(), out = ProgramSent;
  state.counters["line_bytes_per_s"] = LineBytesPerSecond;
  state.counters["in_sent"] = double(in);
  state.counters["out_sent"] = double(out);
  const double inLost = double(in - std::min(in, ProgramReceived.received));
  const double outLost = double(out - std::min(out, PeerReceived.received));
  state.counters["in_lost"] = inLost;
  state.counters["out_lost"] = outLost;
  state.counters["lost"] = inLost + outLost;
  state.counters["in_damaged"] = double(ProgramReceived.damaged);
  state.counters["out_damaged"] = double(PeerReceived.damaged);
}
BENCHMARK(BM_SerialBothWays)->ArgName("reader")->Arg(9)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
