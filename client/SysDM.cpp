#include "SysDM.h"

#include <windows.h>

#include <cstdio>

#include "Global.h"
#include "MainFrm.h"
#include "PubUtils.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

TSysDataModule *SysDataModule = nullptr;

namespace {
constexpr size_t CmdParamCount = 6;
constexpr const char *AppTitle = "Brelvik";
constexpr const char *WrongStartText = "此程序必须由其它程序调用执行。";
constexpr const char *SelfUpgBatchName = "bvcopy.bat";
constexpr UINT SelfUpgShowCmd = SW_MINIMIZE;

std::string Quoted(const std::string &S) { return "\"" + S + "\""; }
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

void TSysDataModule::DataModuleDestroy() { StartSelfUpgrade(); }

void TSysDataModule::StartSelfUpgrade() {
  TSelfUpgFiles::Paths Files = SelfUpgFiles.Get();
  // The batch deletes the program before it copies: without the new file it
  // would leave no program at all.
  if (!FileExists(Files.DstFile) || !FileExists(Files.SrcFile)) return;
  std::string Batch = GetAppDir("") + SelfUpgBatchName;
  WriteSelfUpgBatch(Batch);
  std::string CommandLine = Quoted(Batch) + " " + Quoted(Files.SrcFile) + " " +
                            Quoted(Files.DstFile) + " " + Quoted(Batch);
  WinExec(CommandLine.c_str(), SelfUpgShowCmd);
}

// %1 the new file, %2 the program file, %3 the batch itself. The loop lasts
// until the program's process has ended: Windows keeps a running program's
// file from being deleted.
void WriteSelfUpgBatch(const std::string &FileName) {
  TStringList Lines = {"@echo off", ":loop",      "del %2", "if exist %2 goto loop",
                       ":endloop",  "copy %1 %2", "del %1", "del %3"};
  SaveLinesToFile(Lines, FileName);
}

std::string GetUpgradeDir() { return ExtractFilePath(Application.ExeName()) + "Upgrade\\"; }

std::string GetScriptFile() { return GetUpgradeDir() + "Script.bvs"; }
