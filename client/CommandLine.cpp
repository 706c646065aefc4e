#include "CommandLine.h"

#include "platform/SysUtils.h"

TCmdParams CmdParams;

namespace {
constexpr size_t CmdParamCount = 6;
constexpr const char *AppTitle = "Brelvik";
} // namespace

bool ReadCmdParams(const std::vector<std::string> &Values) {
  if (Values.size() != CmdParamCount) return false;
  CmdParams.ScriptURL = Values[0];
  CmdParams.Version = Values[1];
  CmdParams.AppName = Values[2];
  CmdParams.WndHandle = StrToIntDef(Values[3], 0);
  CmdParams.CloseMsg = StrToIntDef(Values[4], 0);
  CmdParams.ProcessID = StrToIntDef(Values[5], 0);
  return true;
}

std::string TitleFor(const std::string &AppName) {
  return AppName.empty() ? AppTitle : std::string(AppTitle) + " - " + AppName;
}
