#include "AppDirs.h"

#include "platform/Application.h"
#include "platform/SysUtils.h"

std::string GetAppDir(const std::string &SubDir) {
  return NormalizeDir(ExtractFilePath(Application.ExeName()) + SubDir);
}

std::string GetUpgradeDir() { return ExtractFilePath(Application.ExeName()) + "Upgrade\\"; }

std::string GetScriptFile() { return GetUpgradeDir() + "Script.bvs"; }
