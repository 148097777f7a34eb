// Binding the host libraries' calls before the first task runs.
//
// The programs are linked to bind their own calls at load time (cmake/Oxbow.cmake), but the
// host libraries they load may be built for lazy binding (the C++ run time, libgcc_s,
// libm): each of their calls into another library is resolved on its first use, on the
// caller's stack, by the dynamic linker's resolver, which saves the whole extended register
// state there (about 3 KiB on a processor with AVX-512). A task whose code makes such a
// first call (a clock read in a device backend, the C++ run time's allocation) would then
// reach some 3 KiB below its own frames, through its stack's reserve and guard. Filling
// those libraries' call slots here, with what the resolver would have found, is what
// LD_BIND_NOW does at load time.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdint>

#include "virtualpc/cpu/core.h"

namespace pc::core {

namespace {

// What a library's dynamic section says about its lazily bound calls.
struct LazyCalls {
  std::uintptr_t base = 0;
  const ElfW(Rela)* slots = nullptr;
  std::size_t slotBytes = 0;
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const ElfW(Half)* versions = nullptr;
  const ElfW(Verneed)* needed = nullptr;
  std::size_t neededCount = 0;
  const ElfW(Verdef)* defined = nullptr;
  std::size_t definedCount = 0;
  bool bindsNow = false;
};

constexpr int MaxLibraries = 64;
LazyCalls libraries[MaxLibraries];
int libraryCount = 0;

// The loader has relocated most address entries of a loaded object's dynamic section in
// place; the vDSO's and a few others' are still offsets.
template <typename T>
const T* Address(std::uintptr_t base, ElfW(Addr) value) {
  return reinterpret_cast<const T*>(value < base ? value + base : value);
}

LazyCalls Read(std::uintptr_t base, const ElfW(Dyn)* dynamic) {
  LazyCalls c;
  c.base = base;
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_JMPREL: c.slots = Address<ElfW(Rela)>(base, d->d_un.d_ptr); break;
      case DT_PLTRELSZ: c.slotBytes = d->d_un.d_val; break;
      case DT_PLTREL: if (d->d_un.d_val != DT_RELA) c.bindsNow = true; break;  // not ours to read
      case DT_SYMTAB: c.symbols = Address<ElfW(Sym)>(base, d->d_un.d_ptr); break;
      case DT_STRTAB: c.strings = Address<char>(base, d->d_un.d_ptr); break;
      case DT_VERSYM: c.versions = Address<ElfW(Half)>(base, d->d_un.d_ptr); break;
      case DT_VERNEED: c.needed = Address<ElfW(Verneed)>(base, d->d_un.d_ptr); break;
      case DT_VERNEEDNUM: c.neededCount = d->d_un.d_val; break;
      case DT_VERDEF: c.defined = Address<ElfW(Verdef)>(base, d->d_un.d_ptr); break;
      case DT_VERDEFNUM: c.definedCount = d->d_un.d_val; break;
      case DT_BIND_NOW: c.bindsNow = true; break;
      case DT_FLAGS: if (d->d_un.d_val & DF_BIND_NOW) c.bindsNow = true; break;
      case DT_FLAGS_1: if (d->d_un.d_val & DF_1_NOW) c.bindsNow = true; break;
      default: break;
    }
  }
  return c;
}

// Collected first, bound afterwards: the lookups take the loader's lock, which must not be
// taken inside dl_iterate_phdr's.
int Collect(dl_phdr_info* info, std::size_t, void*) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_DYNAMIC || libraryCount == MaxLibraries) continue;
    const auto base = std::uintptr_t(info->dlpi_addr);
    const LazyCalls c = Read(base, reinterpret_cast<const ElfW(Dyn)*>(base + info->dlpi_phdr[i].p_vaddr));
    if (!c.bindsNow && c.slots != nullptr && c.symbols != nullptr && c.strings != nullptr) {
      libraries[libraryCount++] = c;
    }
  }
  return 0;
}

template <typename T>
const T* Step(const void* from, std::size_t bytes) {
  return reinterpret_cast<const T*>(static_cast<const char*>(from) + bytes);
}

// A version the library defines itself (its own symbols called through its table).
const char* DefinedVersion(const LazyCalls& c, ElfW(Half) index) {
  const auto* def = c.defined;
  for (std::size_t n = 0; def != nullptr && n < c.definedCount; ++n) {
    if (def->vd_ndx == index) return c.strings + Step<ElfW(Verdaux)>(def, def->vd_aux)->vda_name;
    def = Step<ElfW(Verdef)>(def, def->vd_next);
  }
  return nullptr;
}

// The version a symbol reference asks for (nullptr: the default one), from the library's
// needs or its own definitions.
const char* RequiredVersion(const LazyCalls& c, std::size_t symbol) {
  if (c.versions == nullptr) return nullptr;
  const ElfW(Half) index = c.versions[symbol] & 0x7FFF;
  if (index <= 1) return nullptr;
  const auto* need = c.needed;
  for (std::size_t n = 0; need != nullptr && n < c.neededCount; ++n) {
    const auto* aux = Step<ElfW(Vernaux)>(need, need->vn_aux);
    for (ElfW(Half) a = 0; a < need->vn_cnt; ++a) {
      if (aux->vna_other == index) return c.strings + aux->vna_name;
      aux = Step<ElfW(Vernaux)>(aux, aux->vna_next);
    }
    need = Step<ElfW(Verneed)>(need, need->vn_next);
  }
  return DefinedVersion(c, index);
}

// A definition without a version: the loader lets it satisfy a reference that asks for
// one, as it does for the sanitizers' interceptors and a preloaded allocator.
bool Unversioned(void* definition, link_map** object) {
  Dl_info info;
  void* entry = nullptr;
  if (dladdr1(definition, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr ||
      dladdr1(definition, &info, reinterpret_cast<void**>(object), RTLD_DL_LINKMAP) == 0 || *object == nullptr) {
    return false;
  }
  const LazyCalls c = Read(std::uintptr_t((*object)->l_addr), (*object)->l_ld);
  return c.versions == nullptr || c.symbols == nullptr || (c.versions[static_cast<const ElfW(Sym)*>(entry) - c.symbols] & 0x7FFF) <= 1;
}

// True when object a comes before object b in the loader's search order (the order of the
// loaded objects, the program first).
bool Before(const link_map* a, const link_map* b) {
  for (const link_map* m = a; m != nullptr; m = m->l_next) {
    if (m == b) return true;
  }
  return false;
}

// What the loader would bind the reference to: the first definition in the search order
// with the version asked for, or with none. dlvsym refuses definitions without a version
// and dlsym takes the default version, so the answer is one of theirs: dlsym's when it lies
// in an earlier object and has no version. Taking dlvsym's alone bound the C library's own
// calls of realloc and free past a sanitizer's allocator to the C library's, which then
// freed memory the sanitizer had handed out.
void* LoaderTarget(const char* name, const char* version) {
  void* plain = dlsym(RTLD_DEFAULT, name);
  if (version == nullptr) return plain;
  void* versioned = dlvsym(RTLD_DEFAULT, name, version);
  if (plain == nullptr || plain == versioned) return versioned;
  link_map* plainObject = nullptr;
  if (!Unversioned(plain, &plainObject)) return versioned;
  if (versioned == nullptr) return plain;
  Dl_info info;
  link_map* versionedObject = nullptr;
  if (dladdr1(versioned, &info, reinterpret_cast<void**>(&versionedObject), RTLD_DL_LINKMAP) == 0) return versioned;
  return Before(plainObject, versionedObject) ? plain : versioned;
}

// A slot the lookup cannot fill (a weak reference to nothing) stays lazy, as it was.
void Bind(const LazyCalls& c) {
  const std::size_t count = c.slotBytes / sizeof(ElfW(Rela));
  for (std::size_t i = 0; i < count; ++i) {
    const ElfW(Rela)& r = c.slots[i];
    if (ELF64_R_TYPE(r.r_info) != R_X86_64_JUMP_SLOT) continue;
    const std::size_t symbol = ELF64_R_SYM(r.r_info);
    const char* name = c.strings + c.symbols[symbol].st_name;
    void* target = LoaderTarget(name, RequiredVersion(c, symbol));
    if (target != nullptr) *reinterpret_cast<void**>(c.base + r.r_offset) = target;
  }
}

}  // namespace

// Once per process: a slot once filled stays filled, so a later power-on (a test's next
// machine) would only look every symbol up again.
void BindHostLibraries() {
  static bool bound = false;
  if (bound) return;
  bound = true;
  dl_iterate_phdr(Collect, nullptr);
  for (int i = 0; i < libraryCount; ++i) Bind(libraries[i]);
}

}  // namespace pc::core
