// Interrupt 21h. DOS is busy (its busy byte non-zero) for the whole of every call, so that
// the kernel never switches tasks inside one.
#include "virtualpc/dos/dos.h"

#include <time.h>

#include "virtualpc/devices/lowmem.h"
#include "virtualpc/dos/exec.h"
#include "virtualpc/dos/idle.h"

#include "virtualpc/cpu/dos_busy.h"

namespace pc {
namespace {

// Serves interrupt 21h by switching on AH, with arguments and results in the caller's registers.
// DosPowerOn sets the version, DOS's bytes in low memory and the environment first, and installs
// the vectors last. Each call then runs in DosCall, which holds the busy byte up around Dispatch.
// The version and the disk transfer address are the state shared between calls.
constexpr Word DefaultDtaOffset = 0x0200;  // 128 bytes in DOS's data segment
constexpr Word InvalidFunction = 1;

std::uint16_t version = 0x0616;
FarAddr diskTransferAddress{DosDataSegment, DefaultDtaOffset};

bool VersionBelow3() { return version < 0x0300; }

Word CriticalErrorOffset() {
  // Gives 019Dh below version 3.00 and 019Bh from there on.
  return VersionBelow3() ? Word(DosBusyOffset + 1) : Word(DosBusyOffset - 1);
}

// Counts instead of setting a flag, so a nested call leaves the byte non-zero until the outermost
// one returns.
class BusyWhile {
 public:
  BusyWhile() { ++*DosBusyFlag(); }
  ~BusyWhile() { --*DosBusyFlag(); }
  BusyWhile(const BusyWhile&) = delete;
  BusyWhile& operator=(const BusyWhile&) = delete;
};

void ReportVersion(Registers& r) {
  // AL gets the major and AH the minor number: 0x0616 gives AL = 6 and AH = 22.
  r.SetAL(Byte(version >> 8));
  r.SetAH(Byte(version & 0xFF));
  r.bx = 0;
  r.cx = 0;
}

// The host's local time: CH hours, CL minutes, DH seconds, DL hundredths.
void ReportTime(Registers& r) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  r.cx = Word(local.tm_hour << 8 | local.tm_min);
  r.dx = Word(local.tm_sec << 8 | int(now.tv_nsec / 10'000'000));
}

void ReportBusyAddress(Registers& r) {
  r.es = DosDataSegment;
  r.bx = DosBusyOffset;
}

void ReportDiskTransferAddress(Registers& r) {
  r.es = diskTransferAddress.segment;
  r.bx = diskTransferAddress.offset;
}

void Dispatch(Registers& r) {
  switch (r.AH()) {
    case 0x1A: diskTransferAddress = {r.ds, r.dx}; break;
    case 0x25: SetVectorEntry(r.AL(), r.vector); break;
    case 0x2F: ReportDiskTransferAddress(r); break;
    case 0x2C: ReportTime(r); break;
    case 0x30: ReportVersion(r); break;
    case 0x34: ReportBusyAddress(r); break;
    case 0x35: r.vector = VectorEntry(r.AL()); break;
    case 0x4B: DosExecute(r); break;
    case 0x62: r.bx = DosPspSegment; break;
    default:
      // An unknown function fails with carry set and error 1 in AX.
      r.ax = InvalidFunction;
      r.SetCarry(true);
      break;
  }
}

void DosCall(Registers& r) {
  BusyWhile busy;
  // Cleared before the dispatch so that a function can still set it to report failure.
  r.SetCarry(false);
  Dispatch(r);
}

void IdleReturnsAtOnce(Registers&) {}

}  // namespace

void DosPowerOn(std::uint16_t configuredVersion) {
  version = configuredVersion;
  *DosBusyFlag() = 0;
  *LowMem(DosDataSegment, Word(DosBusyOffset - 1)) = 0;
  *LowMem(DosDataSegment, Word(DosBusyOffset + 1)) = 0;
  diskTransferAddress = {DosDataSegment, DefaultDtaOffset};
  BuildDosEnvironment();
  InstallIdleHalt();
  DosBusyByte = DosBusyFlag();
  Word flags = SaveFlags();
  // Both vectors change with interrupts off, so no interrupt handler finds only one of them
  // installed; restoring the flags brings back the caller's interrupt state.
  DisableInterrupts();
  SetVectorEntry(0x21, DosCall);
  SetVectorEntry(0x28, IdleReturnsAtOnce);
  RestoreFlags(flags);
}

std::uint16_t DosVersion() { return version; }

Byte* DosBusyFlag() { return LowMem(DosDataSegment, DosBusyOffset); }

Byte* DosCriticalErrorFlag() { return LowMem(DosDataSegment, CriticalErrorOffset()); }

void SetDosCriticalError(bool pending) { *DosCriticalErrorFlag() = pending ? 0xFF : 0; }

}  // namespace pc
