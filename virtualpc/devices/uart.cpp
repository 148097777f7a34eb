// The 8250's registers as the CPU thread reads and writes them.
#include <algorithm>

#include "virtualpc/devices/pic.h"
#include "virtualpc/devices/uart_model.h"

namespace pc {

std::chrono::nanoseconds CharacterTime(unsigned divisor, Byte lcr) {
  unsigned dataBits = 5u + (lcr & 0x03);
  unsigned halfBits = 2 * (1 + dataBits) + ((lcr & 0x08) ? 2 : 0);
  if (lcr & 0x04)
    halfBits += dataBits == 5 ? 3 : 4;
  else
    halfBits += 2;
  if (divisor == 0) divisor = 65536;
  // bits * divisor / 115200 seconds, in nanoseconds.
  return std::chrono::nanoseconds(std::uint64_t(halfBits) * divisor * 1'000'000'000ull / (2 * 115200ull));
}

// The CPU side holds the lock with the virtual IF clear: an interrupt handler that reads
// this UART cannot then run in the middle of a register access on the same thread.
class Uart::CpuGuard {
 public:
  explicit CpuGuard(Uart& uart) : uart_(uart), flags_(SaveFlags()) {
    DisableInterrupts();
    uart_.Lock();
  }
  ~CpuGuard() {
    uart_.Unlock();
    if (notify) uart_.Notify();
    RestoreFlags(flags_);
  }
  bool notify = false;

 private:
  Uart& uart_;
  Word flags_;
};

void Uart::Lock() {
  while (lock_.test_and_set(std::memory_order_acquire)) {
  }
}

void Uart::Unlock() { lock_.clear(std::memory_order_release); }

unsigned Uart::DivisorLocked() const {
  unsigned d = unsigned(r_.dlm) << 8 | r_.dll;
  return d == 0 ? 65536 : d;
}

Byte Uart::DataMaskLocked() const { return Byte((1u << (5 + (r_.lcr & 0x03))) - 1); }

std::chrono::nanoseconds Uart::CharTimeLocked() const { return CharacterTime(DivisorLocked(), r_.lcr); }

Byte Uart::InterruptIdLocked() const {
  if ((r_.ier & IerReceived) && rx_.completed > 0) return 0x04;
  if ((r_.ier & IerTransmitEmpty) && r_.thrInterrupt) return 0x02;
  if ((r_.ier & IerModemStatus) && r_.modemDelta) return 0x00;
  return IirNoneItPending;
}

Byte Uart::LineStatusLocked() const {
  Byte lsr = 0;
  if (rx_.completed > 0) lsr |= LsrDataReady;
  if (!r_.thrFull) lsr |= LsrTransmitEmpty;
  if (!r_.thrFull && !r_.shifting) lsr |= LsrTransmitterIdle;
  return lsr;
}

// The line is level-triggered: whoever changes the state says what the line is now. Only
// the CPU thread's own accesses can take a request away, so a request the CPU sees is
// still backed by its cause when the handler looks.
//
// A request the controller has taken is gone from its IRR while the line may still be
// high; accesses that can follow a delivery (reassert) raise it again, as the 8259 sees a
// line that is still up after the end of interrupt.
void Uart::UpdateIrqLocked(bool reassert) {
  bool high = InterruptIdLocked() != IirNoneItPending && (r_.mcr & McrOut2);
  if (high && (reassert || !lineHigh_))
    RaiseIrq(irq_);
  else if (!high && lineHigh_)
    LowerIrq(irq_);
  lineHigh_ = high;
}

Byte Uart::ModemStatusLocked() const {
  if (r_.mcr & McrLoop) {
    Byte m = r_.mcr;
    return Byte(((m & McrRts) ? 0x10 : 0) | ((m & McrDtr) ? 0x20 : 0) | ((m & McrOut1) ? 0x40 : 0) |
                ((m & McrOut2) ? 0x80 : 0));
  }
  return peerPresent_ ? 0xB0 : 0x00;  // CTS, DSR and carrier while a peer is there
}

void Uart::SetModemStatusLocked(Byte status) {
  Byte changed = status ^ r_.modemStatus;
  if (changed & 0x10) r_.modemDelta |= 0x01;
  if (changed & 0x20) r_.modemDelta |= 0x02;
  if ((changed & 0x40) && !(status & 0x40)) r_.modemDelta |= 0x04;
  if (changed & 0x80) r_.modemDelta |= 0x08;
  r_.modemStatus = status;
}

void Uart::EmitLocked(Byte b) {
  sent_.fetch_add(1, std::memory_order_relaxed);
  // The loop bit, or a loopback backend, turns the line straight back to the receiver.
  if ((r_.mcr & McrLoop) || loopback_) {
    AcceptFromPeerLocked(&b, 1, r_.shiftDone);
    return;
  }
  if (outgoing_.Full()) {
    lost_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  outgoing_.Push(b);
}

void Uart::AcceptFromPeerLocked(const Byte* bytes, std::size_t n, TimePoint now) {
  if (rx_.completed == rx_.wire.count) rx_.rxDue = std::max(rx_.rxDue, now + CharTimeLocked());
  for (std::size_t i = 0; i < n && !rx_.wire.Full(); ++i) rx_.wire.Push(bytes[i]);
}

// Bring both directions up to `now`. A late look (a deferred interrupt, a sleepy device
// thread) catches up, but never by more than a bounded backlog, as the timer does.
void Uart::AdvanceLocked(TimePoint now) {
  const auto ct = CharTimeLocked();
  while (r_.shifting && now >= r_.shiftDone) {
    r_.shifting = false;
    EmitLocked(r_.shifter);
    if (r_.thrFull) {
      r_.shifter = r_.thr;
      r_.thrFull = false;
      r_.shifting = true;
      r_.shiftDone += ct;
      r_.thrInterrupt = true;
    }
  }
  const auto catchUp = std::max<std::chrono::nanoseconds>(std::chrono::milliseconds(20), 2 * ct);
  if (rx_.completed < rx_.wire.count && rx_.rxDue + catchUp < now) rx_.rxDue = now - catchUp;
  while (rx_.completed < rx_.wire.count && rx_.completed < ReceiveHold && now >= rx_.rxDue) {
    ++rx_.completed;
    rx_.rxDue += ct;
  }
}

void Uart::WriteThrLocked(Byte b, TimePoint now) {
  r_.thr = b & DataMaskLocked();
  r_.thrFull = true;
  r_.thrInterrupt = false;
  if (!r_.shifting) {
    r_.shifter = r_.thr;
    r_.thrFull = false;
    r_.shifting = true;
    r_.shiftDone = std::max(now, r_.shiftDone) + CharTimeLocked();
    r_.thrInterrupt = true;
  }
}

Byte Uart::ReadRegisterLocked(Word offset, bool& notify) {
  switch (offset) {
    case UartData:
      if (r_.lcr & LcrDivisorLatch) return r_.dll;
      if (rx_.completed > 0) {
        notify = rx_.completed == ReceiveHold || rx_.wire.Full();
        r_.lastReceived = rx_.wire.Pop() & DataMaskLocked();
        --rx_.completed;
        received_.fetch_add(1, std::memory_order_relaxed);
      }
      return r_.lastReceived;
    case UartIntEnable:
      return (r_.lcr & LcrDivisorLatch) ? r_.dlm : r_.ier;
    case UartIntId: {
      Byte iir = InterruptIdLocked();
      if (iir == 0x02) r_.thrInterrupt = false;
      return iir;
    }
    case UartLineControl:
      return r_.lcr;
    case UartModemControl:
      return r_.mcr;
    case UartLineStatus:
      return LineStatusLocked();
    case UartModemStatus: {
      Byte msr = r_.modemStatus | r_.modemDelta;
      r_.modemDelta = 0;
      return msr;
    }
    default:
      return r_.scratch;
  }
}

void Uart::WriteRegisterLocked(Word offset, Byte value, bool& notify) {
  switch (offset) {
    case UartData:
      if (r_.lcr & LcrDivisorLatch) {
        r_.dll = value;
        lineVersion_.fetch_add(1);
      } else {
        WriteThrLocked(value, SerialClock::now());
      }
      notify = true;
      break;
    case UartIntEnable:
      if (r_.lcr & LcrDivisorLatch) {
        r_.dlm = value;
        lineVersion_.fetch_add(1);
        notify = true;
      } else {
        // Enabling the THRE interrupt with the holding register empty raises it at once.
        if ((value & IerTransmitEmpty) && !(r_.ier & IerTransmitEmpty) && !r_.thrFull) r_.thrInterrupt = true;
        r_.ier = value & 0x0F;
      }
      break;
    case UartLineControl:
      r_.lcr = value;
      lineVersion_.fetch_add(1);
      notify = true;
      break;
    case UartModemControl:
      r_.mcr = value & 0x1F;
      SetModemStatusLocked(ModemStatusLocked());
      break;
    case UartScratch:
      r_.scratch = value;
      break;
    default:
      break;  // IIR, LSR and MSR are read only
  }
}

Byte Uart::In(Word port) {
  CpuGuard guard(*this);
  AdvanceLocked(SerialClock::now());
  Word offset = Word(port - base_);
  Byte value = ReadRegisterLocked(offset, guard.notify);
  UpdateIrqLocked(offset == UartData || offset == UartIntId);
  return value;
}

void Uart::Out(Word port, Byte value) {
  CpuGuard guard(*this);
  AdvanceLocked(SerialClock::now());
  WriteRegisterLocked(Word(port - base_), value, guard.notify);
  UpdateIrqLocked(true);
}

SerialCounters Uart::Counters() const {
  return {received_.load(), sent_.load(), lost_.load(), dropped_.load()};
}

}  // namespace pc
