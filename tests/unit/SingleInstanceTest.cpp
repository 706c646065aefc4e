// How a second start finds the running instance's window among the
// top-level windows of the desktop.
#include <windows.h>

#include <gtest/gtest.h>

#include "SingleInstance.h"
#include "support/WindowChurn.h"

namespace {
// A top-level window of this test whose property "Brelvik" holds its own
// handle, another window's or nothing; destroyed with the object.
struct TopWindow {
  HWND Wnd = nullptr;
  explicit TopWindow(bool OwnHandle, HWND Other = nullptr) {
    Wnd = CreateWindowA("STATIC", "instance?", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                        GetModuleHandleA(nullptr), nullptr);
    HWND Value = OwnHandle ? Wnd : Other;
    if (Value) SetPropA(Wnd, InstanceName, HANDLE(Value));
  }
  ~TopWindow() {
    RemovePropA(Wnd, InstanceName);
    DestroyWindow(Wnd);
  }
};
} // namespace

TEST(FindInstanceWindow, TakesTheFirstInZOrderWhosePropertyHoldsItsOwnHandle) {
  TopWindow Lower(true);
  ASSERT_EQ(FindInstanceWindow(), Lower.Wnd);
  // New windows go to the top of the Z order.
  TopWindow Upper(true);
  EXPECT_EQ(FindInstanceWindow(), Upper.Wnd);
  // Passed over: a property that holds another window, and none.
  TopWindow Decoy(false, Lower.Wnd);
  TopWindow Plain(false);
  EXPECT_EQ(FindInstanceWindow(), Upper.Wnd);
}

TEST(FindInstanceWindow, NoWindowWithItsOwnHandleFindsNone) {
  TopWindow Plain(false);
  TopWindow Decoy(false, Plain.Wnd);
  EXPECT_EQ(FindInstanceWindow(), nullptr);
}

TEST(FindInstanceWindow, NeverMissesTheRunningWindowWhileOthersComeAndGo) {
  TopWindow Running(true);
  constexpr int Searches = 20000;
  const int Missed = windowchurn::CountMissesDuringChurn(
      Searches, [&Running] { return FindInstanceWindow() == Running.Wnd; });
  EXPECT_EQ(Missed, 0) << "of " << Searches;
}
