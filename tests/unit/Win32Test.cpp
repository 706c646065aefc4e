// The Win32 toolkit: owning handles, the system's error texts, whole-file
// writes and the one form of a file's failure, on real handles and files.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/FileUtils.h"
#include "platform/Win32.h"
#include "support/FailureText.h"
#include "support/TempDir.h"
#include "support/UserTexts.h"

using namespace windriver;
using failuretext::FailureOf;
using usertexts::CannotCreateFileText;

namespace {
HANDLE NewEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

// Whether H names an open handle of this process.
bool IsOpen(HANDLE H) {
  DWORD Flags = 0;
  return GetHandleInformation(H, &Flags) != FALSE;
}
} // namespace

TEST(Handle, NullAndInvalidHandleValueAreBothEmpty) {
  for (HANDLE H : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
    THandle Held(H);
    EXPECT_FALSE(Held);
    EXPECT_EQ(Held.Get(), nullptr);
  }
  EXPECT_FALSE(THandle(
      CreateFileA("Z:\\no\\such\\dir\\f", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
}

TEST(Handle, ClosesItsHandleAtTheEndAndOnReset) {
  HANDLE Raw = NewEvent();
  ASSERT_NE(Raw, nullptr);
  {
    THandle Held(Raw);
    EXPECT_TRUE(Held);
    EXPECT_TRUE(IsOpen(Raw));
  }
  EXPECT_FALSE(IsOpen(Raw));

  HANDLE First = NewEvent(), Second = NewEvent();
  THandle Held(First);
  Held.Reset(Second);
  EXPECT_FALSE(IsOpen(First));
  EXPECT_TRUE(IsOpen(Second));
  Held.Reset();
  EXPECT_FALSE(IsOpen(Second));
  EXPECT_FALSE(Held);
}

TEST(Handle, AMovedOrReleasedHandleIsClosedOnceByItsNewOwner) {
  HANDLE Raw = NewEvent();
  THandle First(Raw);
  THandle Second(std::move(First));
  EXPECT_FALSE(First);
  EXPECT_EQ(Second.Get(), Raw);
  THandle Third;
  Third = std::move(Second);
  EXPECT_FALSE(Second);
  HANDLE Released = Third.Release();
  EXPECT_FALSE(Third);
  EXPECT_TRUE(IsOpen(Released));
  CloseHandle(Released);
}

TEST(SystemErrorText, EndsWithoutLineBreakBlankOrFullStop) {
  for (DWORD Code : {DWORD(ERROR_ACCESS_DENIED), DWORD(ERROR_FILE_NOT_FOUND),
                     DWORD(ERROR_DISK_FULL), DWORD(WSAECONNREFUSED)}) {
    SCOPED_TRACE(Code);
    std::string Text = SystemErrorText(Code);
    ASSERT_FALSE(Text.empty());
    EXPECT_NE(Text.rfind("Error ", 0), 0u) << Text; // the system's own text
    for (char Bad : {'\r', '\n', ' ', '.'})
      EXPECT_NE(Text.back(), Bad) << Text;
  }
}

TEST(SystemErrorText, ACodeWithoutTextGivesTheNumberOrTheCallersText) {
  constexpr DWORD NoSuchCode = 0x2000FFFF;
  EXPECT_EQ(SystemErrorText(NoSuchCode), "Error " + std::to_string(NoSuchCode));
  EXPECT_EQ(SystemErrorText(NoSuchCode, "the handshake failed"), "the handshake failed");
}

TEST(WriteWholeFile, WritesTheDataAndReplacesAFileThatStood) {
  TempDir Dir;
  const std::string Data("line\r\n\x00\xFF end", 11);
  WriteFileText(Dir / "f.bin", "an older and longer content");
  WriteWholeFile(Dir / "f.bin", Data);
  EXPECT_EQ(ReadFileText(Dir / "f.bin"), Data);
  WriteWholeFile(Dir / "empty.bin", "");
  EXPECT_EQ(ReadFileText(Dir / "empty.bin"), "");
}

TEST(WriteWholeFile, AFileThatCannotBeCreatedIsNamedByItsFullPathWithTheReason) {
  TempDir Dir;
  ASSERT_TRUE(CreateDirectoryA((Dir / "taken").c_str(), nullptr));
  char Saved[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, Saved);
  ASSERT_TRUE(SetCurrentDirectoryA(Dir.Path().c_str()));
  std::string Error = FailureOf([] { WriteWholeFile("taken", "x"); });
  SetCurrentDirectoryA(Saved);
  const std::string Prefix = CannotCreateFileText(Dir / "taken");
  EXPECT_EQ(Error.rfind(Prefix, 0), 0u) << Error;
  EXPECT_GT(Error.size(), Prefix.size()); // the system's reason follows
  EXPECT_NE(Error.back(), '.');
}

TEST(FileError, NamesAPathTheSystemCannotMakeFullAsGiven) {
  const std::string Long = "C:\\" + std::string(2000, 'a');
  EXPECT_EQ(FileError(CannotWriteFile, Long, ERROR_DISK_FULL).Message(),
            std::string(CannotWriteFile) + " \"" + Long + "\". " +
                SystemErrorText(ERROR_DISK_FULL));
}

TEST(MoveFileReplace, MovesOverAFileThatStands) {
  TempDir Dir;
  WriteFileText(Dir / "new", "new");
  WriteFileText(Dir / "old", "old");
  EXPECT_TRUE(MoveFileReplace(Dir / "new", Dir / "old"));
  EXPECT_EQ(ReadFileText(Dir / "old"), "new");
  EXPECT_FALSE(PathExists(Dir / "new"));
  EXPECT_FALSE(MoveFileReplace(Dir / "new", Dir / "old"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(FullPath, GivesTheAbsoluteFormOfAPath) {
  char Cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, Cwd);
  EXPECT_EQ(FullPath("a.txt"), NormalizeDir(Cwd) + "a.txt");
  EXPECT_EQ(FullPath("C:\\x\\..\\y\\b.exe"), "C:\\y\\b.exe");
  // A relative and an absolute path of one file compare equal.
  EXPECT_EQ(FullPath(".\\sub\\..\\a.txt"), FullPath(NormalizeDir(Cwd) + "a.txt"));
  EXPECT_EQ(FullPath("C:\\" + std::string(2000, 'a')), "");
}
