// The keyboard controller. Front-end threads queue scan codes, serialised among themselves
// by a mutex; the CPU side only reads and advances atomics, so a handler on the CPU thread
// never waits for anything.
//
// Each queued code owes one IRQ 1, and only one request is owed at a time. The code moves
// to port 60h when the handler of its request reads the port: the 8259 has delivered the
// request by then (its IRR bit is clear again). A second read inside the same handler sees
// the same code, and the next code's request waits in the 8259 until that handler has sent
// its end of interrupt.
#include "platform/devices/keyboard.h"

#include <atomic>
#include <mutex>

#include "platform/bios/key_buffer.h"
#include "platform/devices/pic.h"
#include "platform/devices/ports.h"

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

class KeyboardController final : public PortDevice {
 public:
  void Reset() {
    head_.store(tail_.load());
    latched_ = 0;
    irqOwed_.store(false);
  }

  void Queue(Byte code) {
    {
      std::lock_guard lock(producers_);
      unsigned tail = tail_.load(std::memory_order_relaxed);
      if (tail - head_.load(std::memory_order_acquire) == QueueSize) return;
      codes_[tail % QueueSize] = code;
      tail_.store(tail + 1, std::memory_order_seq_cst);
    }
    OweIrq();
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
    irqOwed_.store(false);
    if (HoldsCodes()) OweIrq();
  }

  std::mutex producers_;
  Byte codes_[QueueSize] = {};
  std::atomic<unsigned> head_{0}, tail_{0};
  std::atomic<bool> irqOwed_{false};
  Byte latched_ = 0;  // CPU thread only
};

KeyboardController controller;

}  // namespace

void PressScanCode(Byte code) { controller.Queue(code); }

bool KeyboardHoldsCodes() { return controller.HoldsCodes(); }

bool KeyboardReady() { return !controller.HoldsCodes() && !BiosKeyBufferFull(); }

void KeyboardPowerOn() {
  controller.Reset();
  AttachPorts(DataPort, 1, &controller);
  AttachPorts(StatusPort, 1, &controller);
}

}  // namespace pc
