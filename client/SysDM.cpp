#include "SysDM.h"

#include <cstdio>

#include "Global.h"
#include "MainFrm.h"
#include "PubUtils.h"
#include "platform/SysUtils.h"

TSysDataModule *SysDataModule = nullptr;

namespace {
constexpr size_t CmdParamCount = 6;
constexpr const char *AppTitle = "Brelvik";
constexpr const char *WrongStartText = "此程序必须由其它程序调用执行。";
} // namespace

bool TSysDataModule::ReadCmdParams(const std::vector<std::string> &Values) {
  if (Values.size() != CmdParamCount) return false;
  CmdParams.ScriptURL = Values[0];
  CmdParams.Version = Values[1];
  CmdParams.AppName = Values[2];
  CmdParams.WndHandle = StrToIntDef(Values[3], 0);
  CmdParams.CloseMsg = StrToIntDef(Values[4], 0);
  CmdParams.ProcessID = StrToIntDef(Values[5], 0);
  return true;
}

std::string TSysDataModule::TitleFor(const std::string &AppName) {
  return AppName.empty() ? AppTitle : std::string(AppTitle) + " - " + AppName;
}

void TSysDataModule::DataModuleCreate() {
  std::vector<std::string> Values;
  for (int I = 1; I <= Application.ParamCount(); ++I)
    Values.push_back(Application.ParamStr(I));
  bool Started = ReadCmdParams(Values);
  Application.SetTitle(TitleFor(CmdParams.AppName));
  if (Started) {
    Application.CreateForm(MainForm);
  } else {
    MsgBox(WrongStartText, MB_ICONINFORMATION);
  }
}

void TSysDataModule::DataModuleDestroy() {
  // The self-replacement batch is written and started here.
}

std::string GetUpgradeDir() { return ExtractFilePath(Application.ExeName()) + "Upgrade\\"; }

std::string GetScriptFile() { return GetUpgradeDir() + "Script.bvs"; }
