#include "ScriptExecutor.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "PubUtils.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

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
