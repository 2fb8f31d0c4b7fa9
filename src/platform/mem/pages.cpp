#include "platform/mem/pages.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace dynamicdns::mem {
namespace {

int DropReadOnlySegments(dl_phdr_info* info, std::size_t, void*) {
  // The first object is the program itself; the libraries after it are shared, leave them.
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') return 1;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    // A writable segment holds relocated and changed data (RELRO included), which the file
    // does not have: only segments that are never written may be dropped.
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0) continue;
    const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    const std::uintptr_t end = begin + segment.p_memsz;
    // Whole pages inside the segment only, so no neighbouring mapping is touched.
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = end / page * page;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  }
  return 1;
}

}  // namespace

void DropProgramPages() { dl_iterate_phdr(&DropReadOnlySegments, nullptr); }

}  // namespace dynamicdns::mem
