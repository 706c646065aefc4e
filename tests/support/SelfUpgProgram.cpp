// Stands in for the upgrade program at its end: performs one REPLACE of its
// own file (in lower case) from the file named on its command line, which
// only records it, and then shuts down through the application's clean-up,
// where the data module's destroy handler runs. Without an argument nothing
// is recorded.
#include <windows.h>

#include <algorithm>

#include "ScriptExecutor.h"
#include "SysDM.h"
#include "platform/Application.h"

namespace {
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
} // namespace

int main(int argc, char **argv) {
  Application.SetTitle(TSysDataModule::TitleFor("Test Caller"));
  Application.CreateForm(ShutDownModule);
  if (argc > 1) {
    TScriptResult Script;
    TActionItem Replace;
    Replace.Kind = akReplace;
    Replace.Param1 = argv[1];
    Replace.Param2 = LowerAscii(Application.ExeName());
    Script.Actions.push_back(Replace);
    TScriptExecutor Executor(Script);
    Executor.DoActions();
  }
  Application.Run();
  Application.Finish();
  return 0;
}
