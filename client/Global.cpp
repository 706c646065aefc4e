#include "Global.h"

TCmdParams CmdParams;
TSelfUpgFiles SelfUpgFiles;

const char *const DnStatusTexts[3] = {"等待", "正在下载", "完成"};

void TSelfUpgFiles::Record(const std::string &SrcFile, const std::string &DstFile) {
  std::lock_guard<std::mutex> Guard(FLock);
  FPaths = {SrcFile, DstFile};
}

TSelfUpgFiles::Paths TSelfUpgFiles::Get() const {
  std::lock_guard<std::mutex> Guard(FLock);
  return FPaths;
}
