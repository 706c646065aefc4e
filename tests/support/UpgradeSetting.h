// The setting of a whole-upgrade test: a program directory with its own copy
// of Brelvik.exe, a test server, a helper caller window, and Brelvik started
// as a caller would start it; plus readers of its window.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/UpdateScript.h"
#include "support/UserTexts.h"
#include "support/WinDriver.h"

namespace windriver {

constexpr UINT CallerCloseMsg = WM_APP + 7;

class UpgradeSetting : public ::testing::Test {
protected:
  void SetUp() override {
    CopyFileTo(BinDir() + "Brelvik.exe", Dir / "Brelvik.exe");
    Caller = std::make_unique<Process>(BinDir() + "CallerWindow.exe",
                                       "close " + std::to_string(CallerCloseMsg));
    CallerWnd = WaitForWindow(Caller->Id(), "TestCaller");
    ASSERT_NE(CallerWnd, nullptr);
  }
  void TearDown() override {
    Brelvik.reset();
    Caller.reset();
  }

  // Starts Brelvik.exe with the six values, in the program's directory.
  void Start(const std::string &ScriptURL, const std::string &Version = "1.0") {
    std::string Args = ScriptURL + " " + Version + " \"Test App\" " +
                       std::to_string(intptr_t(CallerWnd)) + " " + std::to_string(CallerCloseMsg) +
                       " " + std::to_string(Caller->Id());
    Brelvik = std::make_unique<Process>(Dir / "Brelvik.exe", Args, Dir.Path());
    Main = WaitForWindow(Brelvik->Id(), "TMainForm");
    ASSERT_NE(Main, nullptr);
  }

  HWND Ok() const { return GetDlgItem(Main, IDOK); }
  HWND Cancel() const { return GetDlgItem(Main, IDCANCEL); }
  // The text of the page's label that is shown, empty when none is.
  std::string ShownLabel() const {
    for (HWND C = GetWindow(Main, GW_CHILD); C; C = GetWindow(C, GW_HWNDNEXT))
      if (ClassOf(C) == "Static" && IsWindowVisible(C)) return TextOf(C);
    return std::string();
  }
  bool OnResultPage(const std::string &Text) {
    return PollUntil([&] { return ShownLabel() == Text; });
  }

  TempDir Dir;
  testhttp::TTestHttpServer Server;
  std::unique_ptr<Process> Caller;
  HWND CallerWnd = nullptr;
  std::unique_ptr<Process> Brelvik;
  HWND Main = nullptr;
};

} // namespace windriver
