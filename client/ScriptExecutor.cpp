#include "ScriptExecutor.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "Global.h"
#include "PubUtils.h"
#include "platform/Application.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

// ---- Version gate, close request, file actions and the follow-up command ----

namespace {
const char *const UpToDateText = "当前版本已是最高版本，无需升级。";
const char *const NotSupportedText =
    "对不起，当前版本太旧，已无法在线升级。请登录官方网站下载最新版本。";
const char *const ReplaceFailedText = "无法覆盖文件，请退出旧版程序。";
const char *const AddFailedText = "复制文件失败。";
const char *const DeleteFailedText = "删除文件失败，请退出旧版程序。";

constexpr int WaitCloseChecks = 15;
constexpr DWORD WaitClosePauseMs = 200;
// A caller whose window procedure never returns must not hold the upgrade
// forever: after this bound the wait and the termination follow as usual.
constexpr UINT CloseSendTimeoutMs = 10000;
constexpr DWORD KillAccess = 0x1F0FFF; // PROCESS_ALL_ACCESS of the NT 4 / 2000 headers
constexpr int32_t StartShowCmd = SW_SHOW;
constexpr DWORD MoveReplaceFlags =
    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
constexpr DWORD ClearedDeleteAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Whether Windows is of the NT family, as the system reports it at start-up.
bool QueryNTPlatform() {
  OSVERSIONINFOA Info{};
  Info.dwOSVersionInfoSize = sizeof(Info);
  return GetVersionExA(&Info) && Info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}
const bool IsNTPlatform = QueryNTPlatform();

struct HandleCloser {
  void operator()(HANDLE H) const { CloseHandle(H); }
};
using TOwnedHandle = std::unique_ptr<void, HandleCloser>;

HWND ToWindow(int32_t Wnd) { return HWND(intptr_t(Wnd)); }

// The sixth value is trusted only for the process that owns the caller's
// window, and never for this program itself.
bool OwnsCallerWindow(int32_t PID, int32_t Wnd) {
  DWORD Owner = 0;
  if (!GetWindowThreadProcessId(ToWindow(Wnd), &Owner)) return false;
  return Owner == DWORD(PID) && Owner != GetCurrentProcessId();
}

// Byte order: unsigned bytes from the first, a prefix sorts first.
bool SortsBelow(const std::string &A, const std::string &B) {
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
    return static_cast<unsigned char>(X) < static_cast<unsigned char>(Y);
  });
}

// Equality of the user's locale with letter case ignored.
bool SameVersionText(const std::string &A, const std::string &B) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, A.data(), int(A.size()), B.data(),
                        int(B.size())) == CSTR_EQUAL;
}

void ReplaceFileAction(TScriptExecutor &Executor, const TActionItem &Action) {
  ForceFileDirectory(Action.Param2);
  // The running program's own file is replaced after it has exited.
  if (Executor.IsSelfFile(Action.Param1, Action.Param2)) return;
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

void TScriptExecutor::CheckVersion() {
  if (!SortsBelow(CmdParams.Version, FScript.Version)) throw Exception(UpToDateText);
  const TStringList &Supports = FScript.Supports;
  if (std::none_of(Supports.begin(), Supports.end(),
                   [](const std::string &S) { return SameVersionText(S, CmdParams.Version); }))
    throw Exception(NotSupportedText);
  // Set once the gate is passed, so a failed check is never skipped later.
  FVersionChecked = true;
}

void TScriptExecutor::Execute() {
  if (!FVersionChecked) CheckVersion();
  DownloadFiles();
  CloseCaller();
  DoActions();
  RunCommand();
}

void TScriptExecutor::CloseCaller() {
  HWND Wnd = ToWindow(CmdParams.WndHandle);
  // A handle that names no window is not sent to: that keeps HWND_BROADCAST
  // from asking every window on the desktop to close.
  if (IsWindow(Wnd)) {
    DWORD_PTR Ignored = 0;
    SendMessageTimeoutA(Wnd, UINT(CmdParams.CloseMsg), 0, 0, SMTO_NORMAL, CloseSendTimeoutMs,
                        &Ignored);
  }
  if (!WaitWindowClosed(CmdParams.WndHandle) &&
      OwnsCallerWindow(CmdParams.ProcessID, CmdParams.WndHandle))
    KillProcess(CmdParams.ProcessID);
}

void TScriptExecutor::DoActions() {
  for (const TActionItem &Action : FScript.Actions) {
    switch (Action.Kind) {
    case akExecute:
      ShellExec(Action.Param1, "", "", StartShowCmd);
      break;
    case akReplace:
      ReplaceFileAction(*this, Action);
      break;
    case akAdd:
      AddFileAction(Action);
      break;
    case akDelete:
      DeleteFileAction(Action);
      break;
    default:
      break;
    }
  }
}

void TScriptExecutor::RunCommand() {
  if (!FScript.RunCmd.empty()) ShellExec(FScript.RunCmd, "", "", StartShowCmd);
}

bool TScriptExecutor::IsSelfFile(const std::string &Src, const std::string &Dst) {
  std::string FullDst = GetFullPath(Dst);
  // A path the system cannot make full never counts as the program's file.
  if (FullDst.empty() || !SameText(FullDst, GetFullPath(Application.ExeName()))) return false;
  SelfUpgFiles.Record(GetFullPath(Src), FullDst);
  return true;
}

bool MoveFileReplace(const std::string &Src, const std::string &Dst) {
  if (IsNTPlatform) return MoveFileExA(Src.c_str(), Dst.c_str(), MoveReplaceFlags);
  if (MoveFileA(Src.c_str(), Dst.c_str())) return true;
  if (!CopyFileA(Src.c_str(), Dst.c_str(), FALSE)) return false;
  DeleteFileA(Src.c_str());
  return true;
}

bool WindowExists(int32_t Wnd) {
  HWND Target = ToWindow(Wnd);
  for (HWND Current = GetWindow(GetDesktopWindow(), GW_CHILD); IsWindow(Current);
       Current = GetWindow(Current, GW_HWNDNEXT))
    if (Current == Target) return true;
  return false;
}

bool WaitWindowClosed(int32_t Wnd) {
  for (int Check = 0; Check < WaitCloseChecks; ++Check) {
    if (!WindowExists(Wnd)) return true;
    Sleep(WaitClosePauseMs);
  }
  return false;
}

void KillProcess(int32_t PID) {
  TOwnedHandle Process(OpenProcess(KillAccess, TRUE, DWORD(PID)));
  if (!Process) return;
  // A running process reports STILL_ACTIVE (259), which becomes its exit code.
  DWORD ExitCode = 0;
  GetExitCodeProcess(Process.get(), &ExitCode);
  TerminateProcess(Process.get(), ExitCode);
}

// ---- End of the version gate, close request and actions ----

// ---- Download stage ----
//
// Each body piece goes straight to the open target file as it arrives, so the
// file holds every byte received at every point and memory stays flat.

namespace {
constexpr int MaxAttemptsPerFile = 5;
constexpr int RetryPauseMs = 1000;
constexpr int StopPollMs = 50; // how often the pause between attempts asks for a stop
constexpr int StatusPartialContent = 206;

// Closes the target file when the download ends, whatever its outcome.
class TFileHandle {
public:
  explicit TFileHandle(HANDLE H) : FHandle(H) {}
  ~TFileHandle() {
    if (Valid()) CloseHandle(FHandle);
  }
  TFileHandle(const TFileHandle &) = delete;
  TFileHandle &operator=(const TFileHandle &) = delete;
  HANDLE Get() const { return FHandle; }
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }

private:
  HANDLE FHandle;
};

// The system's text for an error code, without the trailing blanks and dots.
std::string SystemErrorText(DWORD Code) {
  char Buf[1024] = {};
  DWORD N = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           Code, 0, Buf, sizeof Buf, nullptr);
  while (N > 0 && ((unsigned char)Buf[N - 1] <= 32 || Buf[N - 1] == '.'))
    --N;
  return std::string(Buf, N);
}

int64_t FileSize(HANDLE File) {
  LARGE_INTEGER Size{};
  if (!GetFileSizeEx(File, &Size)) throw Exception(SystemErrorText(GetLastError()));
  return Size.QuadPart;
}

void AppendToFile(HANDLE File, const char *Data, size_t Size) {
  DWORD Written = 0;
  if (!WriteFile(File, Data, DWORD(Size), &Written, nullptr) || Written != Size)
    throw Exception("Stream write error");
}

// Empties the file: an answer that ignored the range brings the whole file.
void EmptyFile(HANDLE File) {
  LARGE_INTEGER Zero{};
  if (!SetFilePointerEx(File, Zero, nullptr, FILE_BEGIN) || !SetEndOfFile(File))
    throw Exception("Stream write error");
}

// The first byte of "bytes first-last/total"; -1 when the value has another form.
int64_t ContentRangeFirst(const std::string &Value) {
  const std::string Unit = "bytes ";
  if (Value.compare(0, Unit.size(), Unit) != 0) return -1;
  size_t Dash = Value.find('-', Unit.size());
  std::string First = Value.substr(Unit.size(), Dash - Unit.size());
  if (Dash == std::string::npos || First.empty() ||
      First.find_first_not_of("0123456789") != std::string::npos || First.size() > 18)
    return -1;
  return std::stoll(First);
}

constexpr size_t MaxWritePiece = 1u << 30; // WriteFile takes a 32-bit count
} // namespace

void TScriptExecutor::DownloadFiles() {
  const int32_t Count = int32_t(FScript.Downloads.size());
  for (int32_t I = 0; I < Count; ++I)
    DownloadFile(I, FScript.Downloads[size_t(I)]);
}

void TScriptExecutor::DownloadFile(int32_t Index, const TDownloadItem &Item) {
  ForceFileDirectory(Item.Target);
  TFileHandle File(CreateFileA(Item.Target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!File.Valid()) {
    DWORD Err = GetLastError();
    throw Exception("Cannot create file \"" + GetFullPath(Item.Target) + "\". " +
                    SystemErrorText(Err));
  }
  FFile = File.Get();
  struct TForget { // the handle is closed with File; forget it with it
    void *&F;
    ~TForget() { F = nullptr; }
  } Forget{FFile};

  if (OnFileBegin) OnFileBegin(this, Index);
  FTotalSize = 0;
  for (int N = 1;; ++N) {
    std::exception_ptr Failure;
    try {
      Attempt(Item.Source);
      break;
    } catch (const Exception &) {
      Failure = std::current_exception();
    }
    if (FHandlerError) std::rethrow_exception(std::exchange(FHandlerError, nullptr));
    int64_t Size = FileSize(File.Get());
    if (FTotalSize > Size && N < MaxAttemptsPerFile && PauseBeforeRetry()) continue;
    if (FTotalSize > 0 && FTotalSize <= Size) break; // the file holds what was announced
    std::rethrow_exception(Failure);
  }
  if (OnFileEnd) OnFileEnd(this, Index);
}

void TScriptExecutor::Attempt(const std::string &Source) {
  THttpClient Client;
  FHandlerError = nullptr;
  FWorkMax = 0;
  FWorkCount = 0;
  Client.OnWorkBegin = [this](THttpClient *Sender, TWorkMode Mode, int64_t Max) {
    HttpWorkBegin(Sender, Mode, Max);
  };
  Client.OnWork = [this](THttpClient *Sender, TWorkMode Mode, int64_t Count) {
    HttpWork(Sender, Mode, Count);
  };
  FRangeStart = FileSize(FFile);
  if (FRangeStart > 0) Client.Request.ContentRangeStart = FRangeStart;
  HANDLE File = FFile;
  Client.Get(Source, [File](const char *Data, size_t Size) {
    for (size_t Done = 0; Done < Size;) {
      size_t Piece = std::min<size_t>(Size - Done, MaxWritePiece);
      AppendToFile(File, Data + Done, Piece);
      Done += Piece;
    }
  });
  // An empty answer that is not the rest asked for: the whole file is empty.
  if (FRangeStart > 0 && Client.Response.StatusCode != StatusPartialContent) EmptyFile(FFile);
}

bool TScriptExecutor::PauseBeforeRetry() const {
  auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(RetryPauseMs);
  while (!StopRequested()) {
    if (std::chrono::steady_clock::now() >= End) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(StopPollMs));
  }
  return false;
}

void TScriptExecutor::HttpWorkBegin(THttpClient *Sender, TWorkMode, int64_t AWorkCountMax) {
  FWorkMax = AWorkCountMax;
  const THttpResponse &R = Sender->Response;
  if (R.StatusCode == StatusPartialContent) {
    int64_t First = ContentRangeFirst(R.Header("Content-Range"));
    if (First != FRangeStart)
      throw Exception("The server sent a part from byte " + std::to_string(First) + " (\"" +
                      R.Header("Content-Range") + "\"), not the rest from byte " +
                      std::to_string(FRangeStart));
  } else if (FRangeStart > 0) {
    // The range was ignored: this body is the whole file.
    EmptyFile(FFile);
    FRangeStart = 0;
    FTotalSize = R.ContentLength;
    return;
  }
  if (FTotalSize == 0) FTotalSize = R.ContentLength;
}

void TScriptExecutor::HttpWork(THttpClient *, TWorkMode, int64_t AWorkCount) {
  FWorkCount = AWorkCount;
  if (!OnProgress) return;
  try {
    OnProgress(this, FWorkMax, AWorkCount);
  } catch (...) {
    FHandlerError = std::current_exception(); // ends the stage, not just this attempt
    throw;
  }
}

// ---- End of the download stage ----
