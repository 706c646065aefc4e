// Update scripts for tests: a small builder of the INI text, and a script
// file in the temporary directory. Portable.
//
//   TScriptText Script;
//   Script.Version("2.0", "1.0").Download(Url, "$(APP)new\\a.txt")
//       .Replace("$(APP)new\\a.txt", "$(APP)app\\a.txt").Run("$(APP)App.exe");
//   Server.Route("/script.ini", TRoute::Ok(Script.Text()));
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace updatescript {

/// The text of an update script, section by section, lines ended by CR LF.
/// DOWNLOAD keys are numbered in order; each action's key is its word after
/// a number of its own, so that repeated words stay distinct.
class TScriptText {
public:
  /// [VERSION]: the version the update installs and the versions it takes.
  TScriptText &Version(const std::string &Version, const std::string &Support) {
    FVersion = "VERSION=" + Version + "\r\nSUPPORT=" + Support + "\r\n";
    return *this;
  }
  /// [MACRO]: NAME=Value, usable as $(NAME) in later values.
  TScriptText &Macro(const std::string &Name, const std::string &Value) {
    FMacros += Name + "=" + Value + "\r\n";
    return *this;
  }
  /// [DOWNLOAD]: one file to fetch.
  TScriptText &Download(const std::string &Source, const std::string &Target) {
    FDownloads += std::to_string(++FDownloadCount) + "=" + Source + "," + Target + "\r\n";
    return *this;
  }
  /// [ACTION]: one action of the four words.
  TScriptText &Replace(const std::string &New, const std::string &Old) {
    return Action("REPLACE", New + "," + Old);
  }
  TScriptText &Add(const std::string &New, const std::string &Dest) {
    return Action("ADD", New + "," + Dest);
  }
  TScriptText &Delete(const std::string &File) { return Action("DELETE", File); }
  TScriptText &Execute(const std::string &File) { return Action("EXECUTE", File); }
  /// [RUN]: the program to start at the end.
  TScriptText &Run(const std::string &Command) {
    FRun = "RUN=" + Command + "\r\n";
    return *this;
  }

  std::string Text() const {
    return Section("VERSION", FVersion) + Section("MACRO", FMacros) +
           Section("DOWNLOAD", FDownloads) + Section("ACTION", FActions) + Section("RUN", FRun);
  }

private:
  TScriptText &Action(const std::string &Word, const std::string &Value) {
    FActions += std::to_string(++FActionCount) + " " + Word + "=" + Value + "\r\n";
    return *this;
  }
  static std::string Section(const std::string &Name, const std::string &Lines) {
    return Lines.empty() ? std::string() : "[" + Name + "]\r\n" + Lines;
  }

  std::string FVersion, FMacros, FDownloads, FActions, FRun;
  int FDownloadCount = 0, FActionCount = 0;
};

/// A script file: written to a fresh file with a full path (the profile
/// functions look a bare name up elsewhere) and removed again.
class TTempScript {
public:
  /// Writes Text byte for byte to a new file in the temporary directory.
  explicit TTempScript(const std::string &Text) {
    static std::atomic<int> Counter{0};
    const ::testing::TestInfo *Info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string Name = std::string("bvtest_") + (Info ? Info->name() : "x") + "_" +
                       std::to_string(Counter++) + ".bvs";
    for (char &C : Name)
      if (C == '/') C = '_';
    FPath = std::filesystem::temp_directory_path() / Name;
    std::ofstream Out(FPath, std::ios::binary | std::ios::trunc);
    Out << Text;
  }
  ~TTempScript() {
    std::error_code Ignored;
    std::filesystem::remove(FPath, Ignored);
  }
  TTempScript(const TTempScript &) = delete;
  TTempScript &operator=(const TTempScript &) = delete;

  /// The full path of the file.
  std::string Path() const { return FPath.string(); }

private:
  std::filesystem::path FPath;
};

/// A full path in the temporary directory where no file exists.
inline std::string MissingScriptPath() {
  return (std::filesystem::temp_directory_path() / "bvtest_no_such_script.bvs").string();
}

} // namespace updatescript
