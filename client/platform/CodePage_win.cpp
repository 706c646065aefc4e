#include <windows.h>

#include "SysUtils.h"

bool IsLeadByte(unsigned char C) { return IsDBCSLeadByte(C) != FALSE; }
