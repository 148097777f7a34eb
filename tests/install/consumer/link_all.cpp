// Takes the address of an entry point of every installed unit, so that the linker must
// resolve each unit's library and everything it depends on, then runs on the machine it
// was built for and reports how many units it found.
#include <oxbow/ComDrv.h>
#include <oxbow/CommPipe.h>
#include <oxbow/HeapGuard.h>
#include <oxbow/Kernel.h>
#include <oxbow/LockedAlloc.h>
#include <oxbow/OxPipe.h>
#include <oxbow/OxPopup.h>
#include <oxbow/OxPrint.h>
#include <oxbow/Runtime.h>
#include <oxbow/Queue.h>

using Entry = const void*;

namespace {

// volatile: the addresses are read at run time, so no entry can be optimised away.
Entry const volatile Entries[] = {
    reinterpret_cast<Entry>(&kernel::InitKernel),   reinterpret_cast<Entry>(&memguard::InstallHeapGuard),
    reinterpret_cast<Entry>(&memguard::LockedAllocate), reinterpret_cast<Entry>(&queue::InitQueue),
    reinterpret_cast<Entry>(&oxpipe::InitPipeUnit), reinterpret_cast<Entry>(&comdrv::InitComDrv),
    reinterpret_cast<Entry>(&commpipe::OpenAux),    reinterpret_cast<Entry>(&oxprint::InitOxPrint),
    reinterpret_cast<Entry>(&popup::InitPopup)};

void Body() {
  int linked = 0;
  for (Entry e : Entries) linked += e != nullptr;
  rt::PrintLn("units linked: ", linked);
}

}  // namespace

int main(int argc, char** argv) {
  return rt::ProgramMain(argc, argv, {"link_all", "Links every installed unit."}, Body);
}
