// Tolvane.dll as its callers meet it: loaded by name, the export looked up by
// name and by ordinal, and called through the pointer.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SplitAddrCases.h"
#include "Tolvane.h"

namespace {
constexpr WORD SplitAddrOrdinal = 1;
constexpr char Untouched = '\x5A';

/// Owns a loaded module.
class Library {
public:
  explicit Library(const char *Name) : H(LoadLibraryA(Name)) {}
  ~Library() {
    if (H) FreeLibrary(H);
  }
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;
  HMODULE Handle() const { return H; }

private:
  HMODULE H;
};

TSplitAddrProc ProcByName(HMODULE H, const char *Name) {
  return reinterpret_cast<TSplitAddrProc>(reinterpret_cast<void *>(GetProcAddress(H, Name)));
}

TSplitAddrProc ProcByOrdinal(HMODULE H, WORD Ordinal) {
  return reinterpret_cast<TSplitAddrProc>(
      reinterpret_cast<void *>(GetProcAddress(H, MAKEINTRESOURCEA(Ordinal))));
}

/// The names and the ordinal base of the module's export directory, read from
/// the loaded image.
struct Exports {
  DWORD Base = 0;
  DWORD Functions = 0;
  std::vector<std::string> Names;
  std::vector<WORD> NameOrdinals; // relative to Base
};

Exports ReadExports(HMODULE H) {
  const auto *Image = reinterpret_cast<const BYTE *>(H);
  const auto *Dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(Image);
  const auto *Nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(Image + Dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY &Dir = Nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  Exports E;
  if (Dir.VirtualAddress == 0) return E;
  const auto *Ed = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(Image + Dir.VirtualAddress);
  E.Base = Ed->Base;
  E.Functions = Ed->NumberOfFunctions;
  const auto *Names = reinterpret_cast<const DWORD *>(Image + Ed->AddressOfNames);
  const auto *Ordinals = reinterpret_cast<const WORD *>(Image + Ed->AddressOfNameOrdinals);
  for (DWORD I = 0; I < Ed->NumberOfNames; ++I) {
    E.Names.emplace_back(reinterpret_cast<const char *>(Image + Names[I]));
    E.NameOrdinals.push_back(Ordinals[I]);
  }
  return E;
}
} // namespace

class TolvaneDll : public ::testing::Test {
protected:
  Library Dll{"Tolvane.dll"};
};

TEST_F(TolvaneDll, ExportsSplitAddrByNameAndOrdinalOne) {
  ASSERT_NE(Dll.Handle(), nullptr) << "LoadLibraryA failed: " << GetLastError();
  const TSplitAddrProc ByName = ProcByName(Dll.Handle(), "SplitAddr");
  const TSplitAddrProc ByOrdinal = ProcByOrdinal(Dll.Handle(), SplitAddrOrdinal);
  ASSERT_NE(ByName, nullptr);
  EXPECT_EQ(ByOrdinal, ByName);
}

TEST_F(TolvaneDll, ExportsNothingElse) {
  ASSERT_NE(Dll.Handle(), nullptr);
  const Exports E = ReadExports(Dll.Handle());
  EXPECT_EQ(E.Base, SplitAddrOrdinal);
  EXPECT_EQ(E.Functions, 1u);
  ASSERT_EQ(E.Names, std::vector<std::string>{"SplitAddr"});
  EXPECT_EQ(E.NameOrdinals[0] + E.Base, SplitAddrOrdinal);
  EXPECT_EQ(ProcByOrdinal(Dll.Handle(), SplitAddrOrdinal + 1), nullptr);
  EXPECT_EQ(ProcByName(Dll.Handle(), "SplitNonEmpty"), nullptr);
}

TEST_F(TolvaneDll, CallsThroughThePointerFollowTheTable) {
  ASSERT_NE(Dll.Handle(), nullptr);
  for (const TSplitAddrProc Proc :
       {ProcByName(Dll.Handle(), "SplitAddr"), ProcByOrdinal(Dll.Handle(), SplitAddrOrdinal)}) {
    ASSERT_NE(Proc, nullptr);
    for (const SplitAddrCase &C : SplitAddrCases) {
      SCOPED_TRACE(C.What);
      // Exactly the source's size: the promised room, no more.
      const size_t Room = C.Src ? std::strlen(C.Src) : 0;
      std::vector<char> Buf(Room, Untouched);
      const std::vector<char> Before = Buf;
      const bool Ok = Proc(C.Src, Buf.data());
      ASSERT_EQ(Ok, C.Ok);
      if (C.Ok)
        EXPECT_EQ(std::string(Buf.data()), C.Line);
      else
        EXPECT_EQ(Buf, Before);
    }
  }
}

TEST_F(TolvaneDll, ResultIsOneByteZeroOrOne) {
  ASSERT_NE(Dll.Handle(), nullptr);
  // The result travels in one byte: read it as a byte, not as a C++ bool.
  typedef unsigned char(TOLVANE_CALL * RawProc)(const char *, char *);
  const auto Raw = reinterpret_cast<RawProc>(
      reinterpret_cast<void *>(GetProcAddress(Dll.Handle(), "SplitAddr")));
  char Dest[32];
  EXPECT_EQ(Raw("a" FW "b" FW "c" FW "d" FW "e", Dest), 1);
  EXPECT_EQ(Raw("a" FW "b", Dest), 0);
  EXPECT_EQ(Raw(nullptr, Dest), 0);
}
