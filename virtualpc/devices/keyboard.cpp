// The keyboard controller. Front-end threads queue scan codes, serialised among themselves
// by a mutex; the CPU side only reads and advances atomics, so a handler on the CPU thread
// never waits for anything.
//
// Each queued code owes one IRQ 1, and only one request is owed at a time. The code moves
// to port 60h when the handler of its request reads the port: the 8259 has delivered the
// request by then (its IRR bit is clear again). A second read inside the same handler sees
// the same code, and the next code's request waits in the 8259 until that handler has sent
// its end of interrupt.
//
// A real keyboard sends its codes over a serial link, about a millisecond apiece, so the
// program always runs between two codes of one stroke. In real-time mode the controller
// keeps that pace: after a code is taken, the next one is offered no sooner than a link
// time later, by a small link thread. Without it a burst (Shift down, Esc, Shift up) would
// be delivered interrupt after interrupt while the interrupted task still holds the
// kernel, and a keyboard hook that must leave keys for later would see them only after the
// Shift was up again. A modifier's release waits a little longer, as a typist lets go of
// Shift only after the key: strokes made up by a front-end or a key script would otherwise
// release it a link time after the key. In deterministic mode codes follow each other as fast as the
// program takes them, so tests do not depend on the host's clock.
#include "virtualpc/devices/keyboard.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "virtualpc/cpu/power.h"
#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/pit.h"
#include "virtualpc/devices/ports.h"

namespace pc {
namespace {

constexpr Word DataPort = 0x60;
constexpr Word StatusPort = 0x64;
constexpr int KeyboardIrq = 1;
constexpr Byte StatusOutputFull = 0x01;
constexpr Byte StatusSystemFlag = 0x04;
// Far more than a typist or a key script gets ahead of the program; beyond it codes are
// dropped, as a controller with a full buffer drops them.
constexpr unsigned QueueSize = 1024;
constexpr std::chrono::microseconds LinkTime{1000};
constexpr std::chrono::microseconds ModifierReleaseTime{20000};
constexpr Byte ExtendedPrefix = 0xE0;

// Break codes of Shift, Ctrl and Alt (left, and right behind the E0h prefix).
bool IsModifierRelease(Byte code) {
  return code == 0xAA || code == 0xB6 || code == 0x9D || code == 0xB8;
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class KeyboardController final : public PortDevice {
 public:
  void Reset(bool paced) {
    head_.store(tail_.load());
    latched_ = 0;
    irqOwed_.store(false);
    paced_.store(paced);
    if (paced && !link_.joinable()) link_ = std::jthread([this](std::stop_token stop) { RunLink(stop); });
  }

  void Queue(Byte code) {
    {
      std::lock_guard lock(producers_);
      unsigned tail = tail_.load(std::memory_order_relaxed);
      if (tail - head_.load(std::memory_order_acquire) == QueueSize) return;
      codes_[tail % QueueSize] = code;
      tail_.store(tail + 1, std::memory_order_seq_cst);
    }
    if (paced_.load()) {
      linkWake_.notify_one();
    } else {
      OweIrq();
    }
  }

  bool HoldsCodes() const { return tail_.load() != head_.load(); }

  Byte In(Word port) override {
    if (port == StatusPort) return Byte((HoldsCodes() ? StatusOutputFull : 0) | StatusSystemFlag);
    if (irqOwed_.load() && !(PicRequests() & (1u << KeyboardIrq))) LatchNext();
    return latched_;
  }

  void Out(Word, Byte) override {}  // commands to the controller are not modelled

 private:
  // Exactly one side raises the request when a code is queued just as the last one is
  // taken: whichever turns the owed flag from false to true.
  void OweIrq() {
    if (!irqOwed_.exchange(true)) RaiseIrq(KeyboardIrq);
  }

  void LatchNext() {
    unsigned head = head_.load(std::memory_order_relaxed);
    if (head != tail_.load(std::memory_order_acquire)) {
      latched_ = codes_[head % QueueSize];
      head_.store(head + 1, std::memory_order_release);
    }
    lastLatchNs_.store(NowNs());
    irqOwed_.store(false);
    if (HoldsCodes() && !paced_.load()) OweIrq();
  }

  // The link thread offers each queued code once the previous one has been taken and a
  // link time has passed since; it sleeps while nothing waits.
  void RunLink(std::stop_token stop) {
    BlockSignalsInThisThread();
    while (!stop.stop_requested()) {
      {
        std::unique_lock lock(producers_);
        linkWake_.wait(lock, stop, [this] { return HoldsCodes(); });
      }
      if (stop.stop_requested()) break;
      std::int64_t due = lastLatchNs_.load() + std::chrono::nanoseconds(GapBeforeNext()).count();
      if (!irqOwed_.load() && NowNs() >= due) {
        OweIrq();
      } else {
        std::this_thread::sleep_for(LinkTime / 4);
      }
    }
  }

  std::chrono::microseconds GapBeforeNext() {
    std::lock_guard lock(producers_);
    unsigned head = head_.load();
    if (head == tail_.load()) return LinkTime;
    Byte code = codes_[head % QueueSize];
    if (code == ExtendedPrefix && head + 1 != tail_.load()) code = codes_[(head + 1) % QueueSize];
    return IsModifierRelease(code) ? ModifierReleaseTime : LinkTime;
  }

  std::mutex producers_;
  Byte codes_[QueueSize] = {};
  std::atomic<unsigned> head_{0}, tail_{0};
  std::atomic<bool> irqOwed_{false};
  std::atomic<bool> paced_{false};
  std::atomic<std::int64_t> lastLatchNs_{0};
  std::condition_variable_any linkWake_;
  Byte latched_ = 0;  // CPU thread only
  std::jthread link_;  // last: it stops before the rest goes
};

KeyboardController controller;

}  // namespace

void PressScanCode(Byte code) { controller.Queue(code); }

bool KeyboardHoldsCodes() { return controller.HoldsCodes(); }

namespace {
std::atomic<bool (*)()> keyBufferFull{nullptr};
}  // namespace

void SetKeyBufferFullCheck(bool (*bufferFull)()) { keyBufferFull.store(bufferFull); }

bool KeyboardReady() {
  if (controller.HoldsCodes()) return false;
  bool (*full)() = keyBufferFull.load();
  return full == nullptr || !full();
}

void KeyboardPowerOn() {
  controller.Reset(!DeterministicTimer());
  AttachPorts(DataPort, 1, &controller);
  AttachPorts(StatusPort, 1, &controller);
}

}  // namespace pc
