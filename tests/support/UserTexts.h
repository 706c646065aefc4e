// The texts that a user (or a caller) meets and the tests expect, in one
// place: the system's own Chinese texts (GBK at run time, as the program's
// controls hold them) and the platform's texts that name a cause.
#pragma once

#include <cstddef>
#include <string>

namespace usertexts {

// The result page.
const char *const ScriptFailedText = "下载升级脚本文件失败。网络未连通，或升级文件未准备就绪。";
const char *const DoneText = "升级完毕。";
const char *const UpToDateText = "当前版本已是最高版本，无需升级。";
const char *const NotSupportedText =
    "对不起，当前版本太旧，已无法在线升级。请登录官方网站下载最新版本。";
const char *const ReplaceFailedText = "无法覆盖文件，请退出旧版程序。";
const char *const AddFailedText = "复制文件失败。";
const char *const DeleteFailedText = "删除文件失败，请退出旧版程序。";

// The refusal box of a start with a wrong command line.
const char *const WrongStartText = "此程序必须由其它程序调用执行。";

// The window's pages, buttons and rows.
const char *const FetchingText = "正在下载更新脚本，请稍候！";
/// The consent prompt for the caller AppName.
inline std::string PromptText(const std::string &AppName) {
  return "系统检测到 " + AppName + " 已有更新版本，请问是否需要升级？";
}
const char *const OkText = "现在升级";
const char *const CancelText = "取消";
const char *const CloseText = "关闭";
const char *const WaitingText = "等待";
const char *const DownloadingText = "正在下载";
const char *const FinishedText = "完成";

// Failures the platform names.
const char *const NoDirectoryText = "Unable to create directory";
/// The opening of a failure to create or write a file, up to the system's
/// reason: Cannot create file "<full path>". (and Cannot write file ...)
inline std::string CannotCreateFileText(const std::string &FullPath) {
  return "Cannot create file \"" + FullPath + "\". ";
}
inline std::string CannotWriteFileText(const std::string &FullPath) {
  return "Cannot write file \"" + FullPath + "\". ";
}
/// A path longer than the system takes: Chars characters, at most Max.
inline std::string PathTooLongText(const std::string &Path, size_t Chars, size_t Max) {
  return "The path is longer than the system allows (" + std::to_string(Chars) +
         " characters, at most " + std::to_string(Max) + "): \"" + Path + "\"";
}
/// A download source that is not https in a script that came over https.
inline std::string NotHttpsSourceText(const std::string &Source) {
  return "Refused to download \"" + Source +
         "\": a script that came over https may name only https sources";
}
const char *const UntrustedServerText =
    "HTTPS connection to localhost failed: the server's certificate is not trusted: its chain "
    "ends in a root certificate that this computer does not trust";
const char *const OtherHostNameText =
    "HTTPS connection to localhost failed: the server's certificate is for another host name";

/// The message that asks a running instance to come forward.
constexpr unsigned ActivateInstanceMessage = 1124;

} // namespace usertexts
