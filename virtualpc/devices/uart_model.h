// The 8250 model behind uart.h: the register file seen from the CPU thread and the line
// (pacing and backend I/O) run by the port's device thread.
//
// Both threads work on one state record under a spin lock. The CPU side takes it with the
// virtual IF clear, so no interrupt handler on the CPU thread can reach the same UART
// while it is held; the device thread never waits on anything while holding it. Time is
// kept by due moments: a received byte becomes readable, and a sent byte leaves the
// shift register, at the moment the programmed rate says, whichever thread looks first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "virtualpc/devices/ports.h"
#include "virtualpc/devices/serial_backend.h"
#include "virtualpc/devices/uart.h"

namespace pc {

// A fixed ring of bytes, oldest first.
template <std::size_t Capacity>
struct ByteRing {
  Byte data[Capacity];
  std::size_t head = 0;
  std::size_t count = 0;

  bool Empty() const { return count == 0; }
  bool Full() const { return count == Capacity; }
  std::size_t Room() const { return Capacity - count; }
  Byte At(std::size_t i) const { return data[(head + i) % Capacity]; }
  void Push(Byte b) { data[(head + count++) % Capacity] = b; }
  Byte Pop() {
    Byte b = data[head];
    head = (head + 1) % Capacity;
    --count;
    return b;
  }
};

// Length of one character on the line: start bit, data bits, parity bit, stop bits (one
// and a half for five data bits with LCR bit 2 set), at 115200 / divisor bits a second.
std::chrono::nanoseconds CharacterTime(unsigned divisor, Byte lcr);

class Uart final : public PortDevice {
 public:
  // Bytes the receiver holds ready for the program before the line pauses.
  static constexpr std::size_t ReceiveHold = 16;

  Uart(Word base, int irq, std::string name, std::unique_ptr<SerialBackend> backend);
  ~Uart() override;

  Byte In(Word port) override;
  void Out(Word port, Byte value) override;

  void Start();
  void Stop();
  SerialCounters Counters() const;
  Word Base() const { return base_; }

 private:
  using TimePoint = SerialClock::time_point;

  struct Registers {
    Byte ier = 0, lcr = 0, mcr = 0, scratch = 0;
    Byte dll = 0x0C, dlm = 0;
    Byte lastReceived = 0;     // what RBR shows when nothing new has arrived
    Byte thr = 0;
    bool thrFull = false;
    Byte shifter = 0;
    bool shifting = false;
    TimePoint shiftDone{};     // the byte in the shift register is out on the line
    bool thrInterrupt = false; // THRE interrupt pending
    Byte modemStatus = 0;      // MSR bits 4..7
    Byte modemDelta = 0;       // MSR bits 0..3
  };

  // Bytes from the peer: the first `completed` have fully arrived (data ready); the rest
  // are still on the wire, the next one complete at rxDue.
  struct Receiver {
    ByteRing<4096> wire;
    std::size_t completed = 0;
    TimePoint rxDue{};
  };

  class CpuGuard;

  void Lock();
  void Unlock();

  // Under the lock.
  unsigned DivisorLocked() const;
  Byte DataMaskLocked() const;
  std::chrono::nanoseconds CharTimeLocked() const;
  Byte InterruptIdLocked() const;
  Byte LineStatusLocked() const;
  void AdvanceLocked(TimePoint now);
  void EmitLocked(Byte b);
  void AcceptFromPeerLocked(const Byte* bytes, std::size_t n, TimePoint now);
  void WriteThrLocked(Byte b, TimePoint now);
  void SetModemStatusLocked(Byte status);
  Byte ModemStatusLocked() const;
  void UpdateIrqLocked(bool reassert);
  Byte ReadRegisterLocked(Word offset, bool& notify);
  void WriteRegisterLocked(Word offset, Byte value, bool& notify);

  // Device thread.
  void Notify();
  void Run();
  void RunOnce();
  void SendToPeer();
  void ReceiveFromPeer(int fd);
  void PeerReset(int fd);
  std::size_t DropWireLocked();

  const Word base_;
  const int irq_;
  const std::string name_;
  std::unique_ptr<SerialBackend> backend_;
  const bool loopback_;

  std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
  Registers r_;
  Receiver rx_;
  ByteRing<4096> outgoing_;   // shifted out, not yet handed to the backend
  bool peerPresent_ = false;
  bool lineHigh_ = false;
  std::atomic<unsigned> lineVersion_{0};

  std::atomic<std::uint64_t> received_{0}, sent_{0}, lost_{0}, dropped_{0};

  // Device thread only.
  int wakeFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<Byte> sendBuffer_;  // taken from outgoing_, being written to the peer
  unsigned appliedLineVersion_ = ~0u;
};

}  // namespace pc
