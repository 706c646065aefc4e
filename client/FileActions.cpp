#include "FileActions.h"

#include <windows.h>

#include <shellapi.h>

#include "SelfReplacement.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

namespace {
const char *const ReplaceFailedText = "无法覆盖文件，请退出旧版程序。";
const char *const AddFailedText = "复制文件失败。";
const char *const DeleteFailedText = "删除文件失败，请退出旧版程序。";

constexpr int32_t StartShowCmd = SW_SHOW;
constexpr DWORD ClearedDeleteAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

void ReplaceFileAction(const TActionItem &Action) {
  ForceFileDirectory(Action.Param2);
  // The running program's own file is replaced after it has exited.
  if (IsSelfFile(Action.Param1, Action.Param2)) return;
  if (!MoveFileReplace(Action.Param1, Action.Param2)) throw Exception(ReplaceFailedText);
}

void AddFileAction(const TActionItem &Action) {
  if (FileExists(Action.Param2)) return;
  ForceFileDirectory(Action.Param2);
  if (!MoveFileReplace(Action.Param1, Action.Param2)) throw Exception(AddFailedText);
}

void DeleteFileAction(const TActionItem &Action) {
  const char *Name = Action.Param1.c_str();
  DWORD Attr = GetFileAttributesA(Name);
  if (Attr != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(Name, Attr & ~ClearedDeleteAttributes);
  if (!DeleteFileA(Name)) throw Exception(DeleteFailedText);
}
} // namespace

void DoActions(const TActionItems &Actions) {
  for (const TActionItem &Action : Actions) {
    // Every kind has its case (the build fails on a missing one); a value of
    // no kind matches none and does nothing.
    switch (Action.Kind) {
    case TActionKind::Execute:
      ShellExec(Action.Param1);
      break;
    case TActionKind::Replace:
      ReplaceFileAction(Action);
      break;
    case TActionKind::Add:
      AddFileAction(Action);
      break;
    case TActionKind::Delete:
      DeleteFileAction(Action);
      break;
    case TActionKind::None:
      break;
    }
  }
}

// No owner window: the worker calls this while the GUI thread may be
// destroying the main window, so it never reads the application's window.
void ShellExec(const std::string &FileName) {
  ShellExecuteA(nullptr, nullptr, FileName.c_str(), "", "", StartShowCmd);
}
