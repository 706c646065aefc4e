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
// Each body piece goes straight to a temporary file beside the target as it
// arrives, so memory stays flat; that file is moved over the target only when
// it is whole, so a failed download leaves the target as it stood. A broken
// transfer is continued only where the server shows that the rest belongs to
// the same file: the first answer's validator goes along as "If-Range", and a
// partial answer must start at the file's end and name the same total.

namespace {
constexpr int MaxAttemptsPerFile = 5;
constexpr int RetryPauseMs = 1000;
constexpr int StopPollMs = 50; // how often the pause between attempts asks for a stop
constexpr int StatusPartialContent = 206;
constexpr int MaxPartNames = 100;          // temporary names tried beside one target
constexpr size_t MaxWritePiece = 1u << 30; // WriteFile takes a 32-bit count
constexpr int64_t NoEnd = -1;

// The system's text for an error code, without the trailing blanks and dots.
std::string SystemErrorText(DWORD Code) {
  char Buf[1024] = {};
  DWORD N = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           Code, 0, Buf, sizeof Buf, nullptr);
  while (N > 0 && ((unsigned char)Buf[N - 1] <= 32 || Buf[N - 1] == '.'))
    --N;
  return std::string(Buf, N);
}

Exception FileError(const char *What, const std::string &Target, DWORD Code) {
  return Exception(std::string(What) + " \"" + GetFullPath(Target) + "\". " +
                   SystemErrorText(Code));
}

// A target that exists must be one that the finished file may replace: a
// file in use, a write-protected file or a directory fails now, before
// anything is fetched.
void CheckReplaceable(const std::string &Target) {
  HANDLE H = CreateFileA(Target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (H != INVALID_HANDLE_VALUE) {
    CloseHandle(H);
    return;
  }
  DWORD Err = GetLastError();
  if (Err != ERROR_FILE_NOT_FOUND) throw FileError("Cannot create file", Target, Err);
}
} // namespace

// The temporary file that one download fills: created beside its target
// under a name of its own, closed to every other opener, and deleted unless
// it has been moved over the target. Its failures name the target, the file
// the user knows.
class TPartFile {
public:
  explicit TPartFile(const std::string &Target) : FTarget(Target) {
    for (int N = 1; N <= MaxPartNames; ++N) {
      FPath = Target + "." + std::to_string(N) + ".part";
      FHandle = CreateFileA(FPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
      if (FHandle != INVALID_HANDLE_VALUE) return;
      DWORD Err = GetLastError();
      if (Err != ERROR_FILE_EXISTS && Err != ERROR_ALREADY_EXISTS)
        throw FileError("Cannot create file", Target, Err);
    }
    throw FileError("Cannot create file", Target, ERROR_FILE_EXISTS);
  }
  ~TPartFile() {
    if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
    if (!FMoved) DeleteFileA(FPath.c_str());
  }
  TPartFile(const TPartFile &) = delete;
  TPartFile &operator=(const TPartFile &) = delete;

  int64_t Size() const { return FSize; }

  void Append(const char *Data, size_t Size) {
    for (size_t Done = 0; Done < Size;) {
      DWORD Written = 0;
      if (!WriteFile(FHandle, Data + Done, DWORD(std::min(Size - Done, MaxWritePiece)), &Written,
                     nullptr))
        throw FileError("Cannot write file", FTarget, GetLastError());
      if (Written == 0) throw FileError("Cannot write file", FTarget, ERROR_WRITE_FAULT);
      Done += Written;
      FSize += Written;
    }
  }

  // Starts the file again: an answer that is not the rest brings the whole file.
  void Empty() {
    LARGE_INTEGER Zero{};
    if (!SetFilePointerEx(FHandle, Zero, nullptr, FILE_BEGIN) || !SetEndOfFile(FHandle))
      throw FileError("Cannot write file", FTarget, GetLastError());
    FSize = 0;
  }

  // Puts the whole file in the target's place, on the disk before the move.
  void Commit() {
    if (!FlushFileBuffers(FHandle)) throw FileError("Cannot write file", FTarget, GetLastError());
    CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
    if (!MoveFileReplace(FPath, FTarget))
      throw FileError("Cannot create file", FTarget, GetLastError());
    FMoved = true;
  }

private:
  std::string FTarget;
  std::string FPath;
  HANDLE FHandle = INVALID_HANDLE_VALUE;
  int64_t FSize = 0;
  bool FMoved = false;
};

void TScriptExecutor::DownloadFiles() {
  if (RequireHttps) CheckSourcesAreHttps();
  const int32_t Count = int32_t(FScript.Downloads.size());
  for (int32_t I = 0; I < Count; ++I)
    DownloadFile(I, FScript.Downloads[size_t(I)]);
}

void TScriptExecutor::CheckSourcesAreHttps() const {
  for (const TDownloadItem &Item : FScript.Downloads)
    if (!IsHttpsUrl(Item.Source))
      throw Exception("Refused to download \"" + Item.Source +
                      "\": a script that came over https may name only https sources");
}

void TScriptExecutor::DownloadFile(int32_t Index, const TDownloadItem &Item) {
  ForceFileDirectory(Item.Target);
  CheckReplaceable(Item.Target);
  TPartFile Part(Item.Target);
  FPart = &Part;
  struct TForget { // the file goes with Part; forget it with it
    TPartFile *&P;
    ~TForget() { P = nullptr; }
  } Forget{FPart};

  if (OnFileBegin) OnFileBegin(this, Index);
  FTotalSize = 0;
  FValidator.clear();
  for (int Failures = 0;;) {
    try {
      Attempt(Item.Source);
    } catch (const ETransportError &) {
      if (FTotalSize > 0 && Part.Size() == FTotalSize) break; // whole all the same
      if (FTotalSize > Part.Size() && ++Failures < MaxAttemptsPerFile && PauseBeforeRetry())
        continue;
      throw;
    }
    if (FTotalSize < 0 || Part.Size() == FTotalSize) break;
    // Only a partial answer that ended before the total comes here. Its range
    // is never empty, so the file grows towards its total with every further
    // request, and such a request uses up no attempt.
  }
  Part.Commit();
  if (OnFileEnd) OnFileEnd(this, Index);
}

void TScriptExecutor::Attempt(const std::string &Source) {
  THttpClient Client;
  FWorkMax = 0;
  FWorkCount = 0;
  FAnswerTaken = false;
  FPartEnd = NoEnd;
  Client.OnWorkBegin = [this](THttpClient *Sender, TWorkMode Mode, int64_t Max) {
    HttpWorkBegin(Sender, Mode, Max);
  };
  Client.OnWork = [this](THttpClient *Sender, TWorkMode Mode, int64_t Count) {
    HttpWork(Sender, Mode, Count);
  };
  FRangeStart = FPart->Size();
  if (FRangeStart > 0) {
    Client.Request.ContentRangeStart = FRangeStart;
    Client.Request.IfRange = FValidator;
  }
  Client.Get(Source, [this](const char *Data, size_t Size) { TakeBody(Data, Size); });
  if (!FAnswerTaken) TakeAnswer(Client.Response); // an empty body starts no work
  if (FPartEnd != NoEnd && FPart->Size() != FPartEnd)
    throw Exception("The server's part ended at byte " + std::to_string(FPart->Size()) +
                    ", not at byte " + std::to_string(FPartEnd) + " as its Content-Range said");
}

void TScriptExecutor::TakeAnswer(const THttpResponse &R) {
  FAnswerTaken = true;
  if (R.StatusCode == StatusPartialContent) {
    TakePart(R);
    return;
  }
  // The whole file: the first answer, or one to a range request that ignored
  // the range or whose If-Range named an older version. It starts the file
  // again and sets what later parts must agree with.
  if (FRangeStart > 0) FPart->Empty();
  FRangeStart = 0;
  FTotalSize = R.ContentLength;
  FPartEnd = R.ContentLength;
  FValidator = R.Validator();
}

void TScriptExecutor::TakePart(const THttpResponse &R) {
  const std::string Text = R.Header("Content-Range");
  if (FRangeStart == 0)
    throw Exception("The server sent a part (\"" + Text + "\") when the whole file was asked for");
  THttpByteRange Range;
  if (!ParseContentRange(Text, Range))
    throw Exception("Bad Content-Range in the server's part: \"" + Text + "\"");
  if (Range.First != FRangeStart)
    throw Exception("The server sent a part from byte " + std::to_string(Range.First) + " (\"" +
                    Text + "\"), not the rest from byte " + std::to_string(FRangeStart));
  if (Range.Total != FTotalSize || !SameVersion(R))
    throw Exception("The file changed on the server during the download: the part \"" + Text +
                    "\" belongs to another version than the " + std::to_string(FTotalSize) +
                    " bytes received first");
  if (R.ContentLength >= 0 && R.ContentLength != Range.Last - Range.First + 1)
    throw Exception("The server's part \"" + Text + "\" came with a Content-Length of " +
                    std::to_string(R.ContentLength));
  FPartEnd = Range.Last + 1;
}

bool TScriptExecutor::SameVersion(const THttpResponse &R) const {
  if (FValidator.empty()) return true;
  const char *Name = FValidator.front() == '"' ? "ETag" : "Last-Modified";
  return !R.HasHeader(Name) || R.Header(Name) == FValidator;
}

void TScriptExecutor::TakeBody(const char *Data, size_t Size) {
  if (FPartEnd != NoEnd && FPart->Size() + int64_t(Size) > FPartEnd)
    throw Exception("The server sent more than the part that its Content-Range announced");
  FPart->Append(Data, Size);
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
  TakeAnswer(Sender->Response);
}

void TScriptExecutor::HttpWork(THttpClient *, TWorkMode, int64_t AWorkCount) {
  FWorkCount = AWorkCount;
  if (OnProgress) OnProgress(this, FWorkMax, AWorkCount);
}

// ---- End of the download stage ----
