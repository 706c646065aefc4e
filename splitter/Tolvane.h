// The export of Tolvane.dll as its callers declare it.
#pragma once

// The convention existing callers were built against: both arguments in
// registers (EAX, EDX), the result in AL, nothing on the stack. regparm exists
// only on i686; x86_64 passes the first arguments in registers anyway.
#if defined(__i386__)
#define TOLVANE_CALL __attribute__((regparm(2)))
#else
#define TOLVANE_CALL
#endif

extern "C" {
/// Turns the zero-terminated address text Src (null counts as empty), whose
/// fields are separated by full-width commas, into one line of eight fields
/// separated by ASCII commas, copied with its terminating zero byte to Dest.
/// Dest needs room for as many bytes as Src holds. Returns true when Dest was
/// written; false, with Dest untouched, for fewer than five fields or any
/// failure. Never throws.
TOLVANE_CALL bool SplitAddr(const char *Src, char *Dest) noexcept;
}

/// The export's type, for callers that look it up with GetProcAddress.
typedef bool(TOLVANE_CALL *TSplitAddrProc)(const char *Src, char *Dest);
