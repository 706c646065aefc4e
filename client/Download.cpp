#include "Download.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "platform/SysUtils.h"
#include "platform/Win32.h"

// Each body piece goes straight to a temporary file beside the target as it
// arrives, so memory stays flat; that file is moved over the target only when
// it is whole, so a failed download leaves the target as it stood. A broken
// transfer is continued only where the server shows that the rest belongs to
// the same file: the first answer's validator goes along as "If-Range", and a
// partial answer must start at the file's end and name the same total. Without
// a validator, or after a part of another version, the file starts again.

namespace {
constexpr int MaxAttemptsPerFile = 5;
constexpr int RetryPauseMs = 1000;
constexpr int StopPollMs = 50; // how often the pause between attempts asks for a stop
constexpr int StatusPartialContent = 206;
constexpr size_t PartNameChars = 11; // "bv", four hex digits, ".part"
constexpr uint32_t FnvOffsetBasis = 2166136261u;
constexpr uint32_t FnvPrime = 16777619u;
constexpr int64_t NoEnd = -1;
constexpr const char *StoppedText = "The download was stopped: the program is ending";

// Raised once the user has left: ends the stage without another attempt.
void ThrowIfStopped(const std::function<bool()> &StopRequested) {
  if (StopRequested()) throw EDownloadStopped(StoppedText);
}

// A target that exists must be one that the finished file may replace: a
// file in use, a write-protected file or a directory fails now, before
// anything is fetched.
void CheckReplaceable(const std::string &Target) {
  THandle File(CreateFileA(Target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (File) return;
  DWORD Err = GetLastError();
  if (Err != ERROR_FILE_NOT_FOUND) throw FileError(CannotCreateFile, Target, Err);
}

// The name of the temporary file that fills Target: "bv", four hex digits
// taken from the target's full path, ".part". The name has a fixed length
// that fits in any directory the system takes (a directory path of 247
// characters, its backslash and 11 characters make the 259 that a file may
// have), so it never shortens what a target may be; and the same target
// gives the same name, so a file left by a process ended from outside is
// replaced the next time that target is fetched. Targets that share a name
// are fetched one after the other, each file gone before the next begins.
std::string PartFileName(const std::string &Target) {
  std::string Full = FullPath(Target);
  if (Full.empty()) Full = Target;
  uint32_t Hash = FnvOffsetBasis;
  for (char C : UpperCaseAscii(Full))
    Hash = (Hash ^ uint8_t(C)) * FnvPrime;
  const std::string Dir = ExtractFilePath(Full);
  for (;;) {
    char Name[PartNameChars + 1];
    std::snprintf(Name, sizeof Name, "bv%04X.part", unsigned((Hash ^ (Hash >> 16)) & 0xFFFF));
    // Never the target itself, which must stand until the file is whole.
    if (!SameText(Dir + Name, Full)) return Dir + Name;
    Hash ^= 1;
  }
}

// The temporary file that one download fills: created in its target's
// directory (so on its volume, for the final move) under PartFileName,
// closed to every other opener, and deleted unless it has been moved over
// the target. Its failures name the target, the file the user knows.
class TPartFile {
public:
  TPartFile(const std::string &Target, const std::function<bool()> &StopRequested)
      : FTarget(Target), FPath(PartFileName(Target)), FStopRequested(StopRequested) {
    // A file of this name is one this program made and did not finish.
    FFile.Reset(CreateFileA(FPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!FFile) throw FileError(CannotCreateFile, Target, GetLastError());
  }
  ~TPartFile() {
    FFile.Reset();
    if (!FMoved) DeleteFileA(FPath.c_str());
  }
  TPartFile(const TPartFile &) = delete;
  TPartFile &operator=(const TPartFile &) = delete;

  int64_t Size() const { return FSize; }

  void Append(const char *Data, size_t Size) {
    ThrowIfStopped(FStopRequested);
    if (DWORD Err = WriteAll(FFile.Get(), Data, Size))
      throw FileError(CannotWriteFile, FTarget, Err);
    FSize += int64_t(Size);
  }

  // Starts the file again: an answer that is not the rest brings the whole file.
  void Empty() {
    LARGE_INTEGER Zero{};
    if (!SetFilePointerEx(FFile.Get(), Zero, nullptr, FILE_BEGIN) || !SetEndOfFile(FFile.Get()))
      throw FileError(CannotWriteFile, FTarget, GetLastError());
    FSize = 0;
  }

  // Puts the whole file in the target's place, on the disk before the move;
  // not once the user has left.
  void Commit() {
    ThrowIfStopped(FStopRequested);
    if (!FlushFileBuffers(FFile.Get())) throw FileError(CannotWriteFile, FTarget, GetLastError());
    FFile.Reset();
    if (!MoveFileReplace(FPath, FTarget))
      throw FileError(CannotCreateFile, FTarget, GetLastError());
    FMoved = true;
  }

private:
  std::string FTarget;
  std::string FPath;
  const std::function<bool()> &FStopRequested;
  THandle FFile;
  int64_t FSize = 0;
  bool FMoved = false;
};

// The client of one attempt. It tells a connection that could not be opened
// for a reason of its own (a certificate or handshake that was refused, a
// scheme that cannot be served), which the next attempt would meet again,
// from one that the network failed.
class TAttemptClient : public THttpClient {
public:
  explicit TAttemptClient(bool &Refused) : FRefused(Refused) {}

protected:
  std::unique_ptr<TStream> OpenStream(const THttpUrl &Url) override {
    try {
      return THttpClient::OpenStream(Url);
    } catch (const ETransportError &) {
      throw;
    } catch (...) {
      FRefused = true;
      throw;
    }
  }

private:
  bool &FRefused;
};

// One download: its temporary file, the attempts that fill it, and what the
// first answer set for the later ones.
class TFileDownload {
public:
  TFileDownload(const TDownloadItem &Item, const TDownloadOptions &Options)
      : FSource(Item.Source), FOptions(Options), FPart(Item.Target, Options.StopRequested) {}

  // Fills the file, asking again after a failure while it is short of the
  // length its first answer announced, and puts it in place.
  void Run(int32_t Index) {
    if (FOptions.OnFileBegin) FOptions.OnFileBegin(Index);
    for (int Failures = 0;;) {
      try {
        Attempt();
      } catch (const Exception &) {
        if (!FFinal && FTotalSize > 0 && FPart.Size() == FTotalSize) break; // whole all the same
        if (!MayAskAgain() || ++Failures >= MaxAttemptsPerFile || !PauseBeforeRetry()) throw;
        continue;
      }
      if (FTotalSize < 0 || FPart.Size() == FTotalSize) break;
      // Only a partial answer that ended before the total comes here. Its
      // range is never empty, so the file grows towards its total with every
      // further request, and such a request uses up no attempt.
    }
    FPart.Commit();
    if (FOptions.OnFileEnd) FOptions.OnFileEnd(Index);
  }

private:
  void Attempt(); // one GET into the file; raises on failure
  void TakeAnswer(const THttpResponse &R);
  void TakePart(const THttpResponse &R);
  bool SameVersion(const THttpResponse &R) const;
  void TakeBody(const char *Data, size_t Size);
  bool PauseBeforeRetry() const;

  // Another request may bring what this one did not: the failure came from
  // the network or the server's answer, and a body of this file with an
  // announced length has begun and is not whole.
  bool MayAskAgain() const { return !FFinal && FTotalSize > FPart.Size(); }

  // Runs Do, whose failure no further request can cure: a write to the file
  // or an event handler.
  template <class F> void Final(F &&Do) {
    try {
      Do();
    } catch (...) {
      FFinal = true;
      throw;
    }
  }

  const std::string FSource;
  const TDownloadOptions &FOptions;
  TPartFile FPart;
  int64_t FTotalSize = 0;     // the whole file's length as the first answer gave it; -1: unknown
  std::string FValidator;     // the first answer's validator, sent as If-Range
  int64_t FRangeStart = 0;    // where the current attempt's answer must start
  int64_t FPartEnd = NoEnd;   // the file's size when that answer is whole; -1: unknown
  bool FAnswerTaken = false;  // that answer has been checked against the file
  int64_t FWorkMax = 0;       // the length that answer announced
  bool FFinal = false;        // the attempt failed in a way that asking again cannot cure
  bool FOtherVersion = false; // a part of another version came: the file starts again
};

void TFileDownload::Attempt() {
  TAttemptClient Client(FFinal);
  FWorkMax = 0;
  FAnswerTaken = false;
  FPartEnd = NoEnd;
  FFinal = false;
  // The announced length is checked against the file before any byte is written.
  Client.OnWorkBegin = [this](THttpClient *Sender, int64_t Max) {
    FWorkMax = Max;
    TakeAnswer(Sender->Response);
  };
  Client.OnWork = [this](THttpClient *, int64_t Count) {
    if (FOptions.OnProgress) Final([&] { FOptions.OnProgress(FWorkMax, Count); });
  };
  // Only a server that can tell the versions apart is asked for the rest;
  // otherwise the whole file comes again, so it is never two versions spliced.
  if (FPart.Size() > 0 && (FValidator.empty() || FOtherVersion)) Final([&] { FPart.Empty(); });
  FOtherVersion = false;
  FRangeStart = FPart.Size();
  if (FRangeStart > 0) {
    Client.Request.ContentRangeStart = FRangeStart;
    Client.Request.IfRange = FValidator;
  }
  Client.Get(FSource, [this](const char *Data, size_t Size) { TakeBody(Data, Size); });
  if (!FAnswerTaken) TakeAnswer(Client.Response); // an empty body starts no work
  if (FPartEnd != NoEnd && FPart.Size() != FPartEnd)
    throw Exception("The server's part ended at byte " + std::to_string(FPart.Size()) +
                    ", not at byte " + std::to_string(FPartEnd) + " as its Content-Range said");
}

void TFileDownload::TakeAnswer(const THttpResponse &R) {
  FAnswerTaken = true;
  if (R.StatusCode == StatusPartialContent) {
    TakePart(R);
    return;
  }
  // The whole file: the first answer, or one to a range request that ignored
  // the range or whose If-Range named an older version. It starts the file
  // again and sets what later parts must agree with.
  if (FRangeStart > 0) Final([&] { FPart.Empty(); });
  FRangeStart = 0;
  FTotalSize = R.ContentLength;
  FPartEnd = R.ContentLength;
  FValidator = R.Validator();
}

void TFileDownload::TakePart(const THttpResponse &R) {
  const std::string Text = R.Header("Content-Range");
  if (FRangeStart == 0)
    throw Exception("The server sent a part (\"" + Text + "\") when the whole file was asked for");
  THttpByteRange Range;
  if (!ParseContentRange(Text, Range))
    throw Exception("Bad Content-Range in the server's part: \"" + Text + "\"");
  if (Range.First != FRangeStart)
    throw Exception("The server sent a part from byte " + std::to_string(Range.First) + " (\"" +
                    Text + "\"), not the rest from byte " + std::to_string(FRangeStart));
  if (Range.Total != FTotalSize || !SameVersion(R)) {
    FOtherVersion = true;
    throw Exception("The file changed on the server during the download: the part \"" + Text +
                    "\" belongs to another version than the " + std::to_string(FTotalSize) +
                    " bytes received first");
  }
  if (R.ContentLength >= 0 && R.ContentLength != Range.Last - Range.First + 1)
    throw Exception("The server's part \"" + Text + "\" came with a Content-Length of " +
                    std::to_string(R.ContentLength));
  FPartEnd = Range.Last + 1;
}

bool TFileDownload::SameVersion(const THttpResponse &R) const {
  if (FValidator.empty()) return true;
  const char *Name = FValidator.front() == '"' ? "ETag" : "Last-Modified";
  return !R.HasHeader(Name) || R.Header(Name) == FValidator;
}

void TFileDownload::TakeBody(const char *Data, size_t Size) {
  if (FPartEnd != NoEnd && FPart.Size() + int64_t(Size) > FPartEnd)
    throw Exception("The server sent more than the part that its Content-Range announced");
  Final([&] { FPart.Append(Data, Size); });
}

bool TFileDownload::PauseBeforeRetry() const {
  auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(RetryPauseMs);
  while (!FOptions.StopRequested()) {
    if (std::chrono::steady_clock::now() >= End) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(StopPollMs));
  }
  return false;
}

void CheckSourcesAreHttps(const TDownloadItems &Downloads) {
  for (const TDownloadItem &Item : Downloads)
    if (!IsHttpsUrl(Item.Source))
      throw Exception("Refused to download \"" + Item.Source +
                      "\": a script that came over https may name only https sources");
}
} // namespace

void DownloadFiles(const TDownloadItems &Downloads, const TDownloadOptions &Options) {
  if (Options.RequireHttps) CheckSourcesAreHttps(Downloads);
  const int32_t Count = int32_t(Downloads.size());
  for (int32_t I = 0; I < Count; ++I) {
    const TDownloadItem &Item = Downloads[size_t(I)];
    ThrowIfStopped(Options.StopRequested); // no file begins once the user has left
    ForceFileDirectory(Item.Target);
    CheckReplaceable(Item.Target);
    TFileDownload(Item, Options).Run(I);
  }
}
