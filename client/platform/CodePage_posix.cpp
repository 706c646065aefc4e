#include "SysUtils.h"

// The native build has no system code page to ask: it follows code page 936,
// the code page of the system's own texts, whose lead bytes are 0x81..0xFE.
bool IsLeadByte(unsigned char C) { return C >= 0x81 && C <= 0xFE; }
