// Stands in for the upgrade program at its end: performs one REPLACE of its
// own file (in lower case) from the file named on its command line, which
// only records it, and then shuts down through the application's clean-up,
// where the data module's destroy handler runs. Without an argument nothing
// is recorded.
// Usage: SelfUpgProgram.exe [--after-close] [NEWFILE]
//   --after-close  the REPLACE is performed by a worker thread that is still
//                  busy with the actions when the application terminates:
//                  it records the replacement a moment after the end began.
#include <windows.h>

#include <algorithm>
#include <string>

#include "CommandLine.h"
#include "FileActions.h"
#include "StartUp.h"
#include "WorkerThread.h"
#include "platform/Application.h"

namespace {
constexpr DWORD StopPollMs = 10;
constexpr DWORD LastActionMs = 300; // well inside the shut-down's grace for the worker

// The data module without its start-up work: no command line is read.
class TShutDownModule : public TSysDataModule {
public:
  void Create() override {}
};
TShutDownModule *ShutDownModule = nullptr;

std::string LowerAscii(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(),
                 [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; });
  return S;
}

void ReplaceOwnFile(const std::string &NewFile) {
  TActionItem Replace;
  Replace.Kind = TActionKind::Replace;
  Replace.Param1 = NewFile;
  Replace.Param2 = LowerAscii(Application.ExeName());
  DoActions({Replace});
}

class TLateWorker : public TSafeThread {
public:
  explicit TLateWorker(const std::string &NewFile) : FNewFile(NewFile) {}

protected:
  void Execute() override {
    while (!StopRequested())
      Sleep(StopPollMs);
    Sleep(LastActionMs);
    ReplaceOwnFile(FNewFile);
  }

private:
  std::string FNewFile;
};
} // namespace

int main(int argc, char **argv) {
  Application.SetTitle(TitleFor("Test Caller"));
  Application.CreateForm(ShutDownModule);
  bool AfterClose = argc > 2 && std::string(argv[1]) == "--after-close";
  if (AfterClose)
    (new TLateWorker(argv[2]))->Start();
  else if (argc > 1)
    ReplaceOwnFile(argv[1]);
  Application.Run();
  Application.Terminate(); // as the end of the message loop does
  Application.Finish();
  return 0;
}
