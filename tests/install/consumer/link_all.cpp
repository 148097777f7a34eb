// Takes the address of an entry point of every installed unit, so that the linker must
// resolve each unit's library and everything it depends on, then runs on the virtual PC
// and reports how many units it found.
#include <oxbow/Platform.h>

using Entry = const void*;

#if __has_include(<oxbow/Kernel.h>)
#include <oxbow/Kernel.h>
#define KERNEL_ENTRY reinterpret_cast<Entry>(&kernel::InitKernel),
#else
#define KERNEL_ENTRY
#endif
#if __has_include(<oxbow/HeapGuard.h>)
#include <oxbow/HeapGuard.h>
#define HEAPGUARD_ENTRY reinterpret_cast<Entry>(&memguard::InstallHeapGuard),
#else
#define HEAPGUARD_ENTRY
#endif
#if __has_include(<oxbow/LockedAlloc.h>)
#include <oxbow/LockedAlloc.h>
#define LOCKEDALLOC_ENTRY reinterpret_cast<Entry>(&memguard::LockedAllocate),
#else
#define LOCKEDALLOC_ENTRY
#endif
#if __has_include(<oxbow/Queue.h>)
#include <oxbow/Queue.h>
#define QUEUE_ENTRY reinterpret_cast<Entry>(&queue::InitQueue),
#else
#define QUEUE_ENTRY
#endif
#if __has_include(<oxbow/OxPipe.h>)
#include <oxbow/OxPipe.h>
#define OXPIPE_ENTRY reinterpret_cast<Entry>(&oxpipe::InitPipeUnit),
#else
#define OXPIPE_ENTRY
#endif
#if __has_include(<oxbow/ComDrv.h>)
#include <oxbow/ComDrv.h>
#define COMDRV_ENTRY reinterpret_cast<Entry>(&comdrv::InitComDrv),
#else
#define COMDRV_ENTRY
#endif
#if __has_include(<oxbow/CommPipe.h>)
#include <oxbow/CommPipe.h>
#define COMMPIPE_ENTRY reinterpret_cast<Entry>(&commpipe::OpenAux),
#else
#define COMMPIPE_ENTRY
#endif
#if __has_include(<oxbow/OxPrint.h>)
#include <oxbow/OxPrint.h>
#define OXPRINT_ENTRY reinterpret_cast<Entry>(&oxprint::InitOxPrint),
#else
#define OXPRINT_ENTRY
#endif
#if __has_include(<oxbow/OxPopup.h>)
#include <oxbow/OxPopup.h>
#define OXPOPUP_ENTRY reinterpret_cast<Entry>(&popup::InitPopup),
#else
#define OXPOPUP_ENTRY
#endif

namespace {

// volatile: the addresses are read at run time, so no entry can be optimised away.
Entry const volatile Entries[] = {KERNEL_ENTRY HEAPGUARD_ENTRY LOCKEDALLOC_ENTRY QUEUE_ENTRY
                                      OXPIPE_ENTRY COMDRV_ENTRY COMMPIPE_ENTRY OXPRINT_ENTRY
                                          OXPOPUP_ENTRY nullptr};

void Body() {
  int linked = 0;
  for (Entry e : Entries) linked += e != nullptr;
  rt::PrintLn("units linked: ", linked);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"link_all", "Links every installed unit."}, Body);
}
