// Script files for the parser and reader tests: written to a fresh file with
// a full path (the profile functions look a bare name up elsewhere) and
// removed again.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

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
