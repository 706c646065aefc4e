// Tolvane.dll: the export layer over the portable splitter. No DllMain: the
// DLL has no start-up or shut-down work of its own.
#include "Tolvane.h"

#include "SplitAddrCore.h"

extern "C" TOLVANE_CALL bool SplitAddr(const char *Src, char *Dest) noexcept {
  return Tolvane::SplitAddr(Src, Dest);
}
