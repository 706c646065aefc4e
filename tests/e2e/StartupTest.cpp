// Starts Brelvik.exe as a caller would and checks what a user meets: the
// refusal box for a wrong command line and the single-instance guard.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/UserTexts.h"
#include "support/WinDriver.h"

using namespace usertexts;
using namespace windriver;

namespace {

std::string BrelvikExe() { return BinDir() + "Brelvik.exe"; }

// Expects the refusal box as the only window of the process, presses OK
// and expects exit code 0.
void ExpectRefusal(Process &P) {
  HWND Box = WaitForWindow(P.Id(), "#32770");
  ASSERT_NE(Box, nullptr) << "no message box";
  EXPECT_EQ(TextOf(Box), "Brelvik");
  std::vector<std::string> Texts = ChildTexts(Box, "Static");
  EXPECT_NE(std::find(Texts.begin(), Texts.end(), WrongStartText), Texts.end());
  EXPECT_EQ(VisibleWindows(P.Id()).size(), 1u);
  PostMessageA(Box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(P.WaitExit(), 0);
}

// A top-level window of the test that records WM_ACTIVATEINSTANCE.
struct ProbeWindow {
  HWND Wnd = nullptr;

  ProbeWindow(const char *Caption) {
    WNDCLASSA Class{};
    Class.lpfnWndProc = WndProc;
    Class.hInstance = GetModuleHandleA(nullptr);
    Class.lpszClassName = "ProbeWindow";
    RegisterClassA(&Class);
    Wnd = CreateWindowA("ProbeWindow", Caption, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                        nullptr, Class.hInstance, nullptr);
  }
  ~ProbeWindow() {
    RemovePropA(Wnd, "Brelvik");
    RemovePropA(Wnd, "Received");
    DestroyWindow(Wnd);
  }
  static LRESULT CALLBACK WndProc(HWND W, UINT M, WPARAM Wp, LPARAM Lp) {
    if (M == ActivateInstanceMessage) {
      SetPropA(W, "Received", HANDLE(1));
      return 0;
    }
    return DefWindowProcA(W, M, Wp, Lp);
  }
  bool Activated() const { return GetPropA(Wnd, "Received") != nullptr; }
};
} // namespace

TEST(Startup, RefusesAnyCountOtherThanSix) {
  const char *const ArgLists[] = {
      "", "http://127.0.0.1/s.ini 1.0 App 1 2", "http://127.0.0.1/s.ini 1.0 App 1 2 3 4",
      "http://127.0.0.1/s.ini 1.0 \"\" 1 2 3", // an empty value cannot be passed
  };
  for (const char *Args : ArgLists) {
    SCOPED_TRACE(Args);
    Process P(BrelvikExe(), Args);
    ExpectRefusal(P);
  }
}

TEST(Startup, SecondInstanceActivatesTheFirstAndEnds) {
  // Windows listed from the top of the Z order: the decoy, created last,
  // stands above the real one and must be passed over.
  ProbeWindow Real("real");
  SetPropA(Real.Wnd, "Brelvik", HANDLE(Real.Wnd));
  ProbeWindow Decoy("decoy");
  SetPropA(Decoy.Wnd, "Brelvik", HANDLE(Real.Wnd));

  Process First(BrelvikExe(), ""); // holds the marker while it shows its box
  HWND Box = WaitForWindow(First.Id(), "#32770");
  ASSERT_NE(Box, nullptr);

  Process Second(BrelvikExe(), "http://127.0.0.1:1/s.ini 1.0 App 0 0 0");
  EXPECT_EQ(Second.WaitExit(), 0);
  EXPECT_TRUE(PollUntil([&] { return Real.Activated(); }));
  EXPECT_FALSE(Decoy.Activated());
  EXPECT_TRUE(VisibleWindows(Second.Id()).empty());

  PostMessageA(Box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(First.WaitExit(), 0);
}

TEST(Startup, RunsAsFirstInstanceOnceTheOtherHasEnded) {
  {
    Process First(BrelvikExe(), "");
    ExpectRefusal(First);
  }
  Process Next(BrelvikExe(), "a b");
  ExpectRefusal(Next);
}
