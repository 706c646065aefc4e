// The upgrade window in this process: pages, the download list, the prompt,
// the window property, the answer to message 1124, and the window as the
// worker's view. The window is built from its form data without its create
// handler, so no worker of its own runs.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <thread>

#include "CommandLine.h"
#include "SingleInstance.h"
#include "UpgradeWindow.h"
#include "WindowView.h"
#include "platform/Win32.h"
#include "support/UserTexts.h"
#include "support/WinDriver.h"

using namespace usertexts;
using windriver::PollUntil;
using windriver::RunOnThread;

namespace {

std::string ItemText(HWND List, int Item, int SubItem) {
  char Buffer[256] = {};
  LVITEMA Cell{};
  Cell.iSubItem = SubItem;
  Cell.pszText = Buffer;
  Cell.cchTextMax = sizeof(Buffer);
  SendMessageA(List, LVM_GETITEMTEXTA, Item, LPARAM(&Cell));
  return Buffer;
}

int ItemCount(HWND List) { return int(SendMessageA(List, LVM_GETITEMCOUNT, 0, 0)); }

RECT ClientRectOf(HWND Parent, HWND Child) {
  RECT R;
  GetWindowRect(Child, &R);
  MapWindowPoints(nullptr, Parent, reinterpret_cast<POINT *>(&R), 2);
  return R;
}

TDownloadItems Downloads(int Count) {
  TDownloadItems Items;
  for (int I = 0; I < Count; ++I)
    Items.push_back({"http://host/dir/file" + std::to_string(I) + ".dat", "C:\\t"});
  return Items;
}

// One window for all the tests (hiding a window under Xvfb without a
// window manager takes Wine a moment); each test starts on page 0 with an
// empty list.
class UpgradeWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    CmdParams.AppName = "50%s%d 的 App";
    Application.SetTitle("Brelvik - 50%s%d 的 App");
    Form = new TMainForm;
    MainForm = Form;
    Form->LoadForm();
    Form->InitUI();
    ShowWindow(Form->Handle(), SW_SHOW);
    SetForegroundWindow(Form->Handle());
  }
  static void TearDownTestSuite() {
    MainForm = nullptr;
    delete Form;
  }
  void SetUp() override {
    Form->SetPage(TUpgradePage::Prepare);
    Form->FillDownloadList({});
  }
  bool Visible(HWND Wnd) { return (GetWindowLongA(Wnd, GWL_STYLE) & WS_VISIBLE) != 0; }

  static TMainForm *Form;
};
TMainForm *UpgradeWindowTest::Form = nullptr;
} // namespace

TEST_F(UpgradeWindowTest, CaptionPromptAndPropertyAfterInitUI) {
  EXPECT_EQ(windriver::TextOf(Form->Handle()), "Brelvik - 50%s%d 的 App");
  EXPECT_EQ(windriver::TextOf(Form->PromptLabel), PromptText("50%s%d 的 App"));
  EXPECT_EQ(GetPropA(Form->Handle(), InstanceName), HANDLE(Form->Handle()));
  EXPECT_EQ(Form->ShownPage(), TUpgradePage::Prepare);
  EXPECT_EQ(windriver::TextOf(Form->FetchingLabel), FetchingText);
}

TEST_F(UpgradeWindowTest, LayoutFollowsTheFormData) {
  RECT Client;
  GetClientRect(Form->Handle(), &Client);
  EXPECT_EQ(Client.right, 603);
  EXPECT_EQ(Client.bottom, 362);
  struct {
    HWND Wnd;
    RECT Expected;
  } const Cases[] = {
      {Form->OkButton, {421, 324, 499, 349}},
      {Form->CancelButton, {509, 324, 587, 349}},
      {Form->FetchingLabel, {179, 18, 589, 51}},
      {Form->PromptLabel, {179, 18, 589, 51}},
      {Form->ProgressLabel, {179, 18, 589, 51}},
      {Form->DnListView, {179, 40, 589, 257}},
      {Form->ProgressBar.Handle(), {179, 272, 589, 297}},
      {Form->ResultMsgLabel, {179, 18, 589, 96}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(windriver::TextOf(Case.Wnd));
    RECT R = ClientRectOf(Form->Handle(), Case.Wnd);
    EXPECT_EQ(R.left, Case.Expected.left);
    EXPECT_EQ(R.top, Case.Expected.top);
    EXPECT_EQ(R.right, Case.Expected.right);
    EXPECT_EQ(R.bottom, Case.Expected.bottom);
  }
  EXPECT_EQ(windriver::ClassOf(Form->DnListView), "SysListView32");
  EXPECT_EQ(windriver::ClassOf(Form->ProgressBar.Handle()), "msctls_progress32");
  EXPECT_EQ(Form->ProgressBar.Max(), 100);
  EXPECT_EQ(Form->ProgressBar.Position(), 0);
}

TEST_F(UpgradeWindowTest, PageTable) {
  struct {
    TUpgradePage Page;
    HWND TMainForm::*Shown;
    bool OkVisible;
    const char *CancelCaption;
  } const Cases[] = {
      {TUpgradePage::Prepare, &TMainForm::FetchingLabel, false, CancelText},
      {TUpgradePage::Query, &TMainForm::PromptLabel, true, CancelText},
      {TUpgradePage::Progress, &TMainForm::DnListView, false, CancelText},
      {TUpgradePage::Result, &TMainForm::ResultMsgLabel, false, CloseText},
      {TUpgradePage::Query, &TMainForm::PromptLabel, true, CancelText},
  };
  HWND TMainForm::*const PageControls[] = {&TMainForm::FetchingLabel, &TMainForm::PromptLabel,
                                           &TMainForm::DnListView, &TMainForm::ResultMsgLabel};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(int(Case.Page));
    Form->SetPage(Case.Page);
    EXPECT_EQ(Form->ShownPage(), Case.Page);
    for (HWND TMainForm::*Control : PageControls)
      EXPECT_EQ(Visible(Form->*Control), Control == Case.Shown);
    EXPECT_EQ(Visible(Form->ProgressBar.Handle()), Case.Page == TUpgradePage::Progress);
    EXPECT_EQ(Visible(Form->ProgressLabel), Case.Page == TUpgradePage::Progress);
    EXPECT_EQ(Visible(Form->OkButton), Case.OkVisible);
    EXPECT_TRUE(Visible(Form->CancelButton));
    EXPECT_TRUE(IsWindowEnabled(Form->CancelButton));
    EXPECT_EQ(windriver::TextOf(Form->CancelButton), Case.CancelCaption);
    if (Case.OkVisible) {
      EXPECT_TRUE(IsWindowEnabled(Form->OkButton));
      EXPECT_EQ(GetFocus(), Form->OkButton);
    }
  }
}

TEST_F(UpgradeWindowTest, AValueBeyondTheLastPageOnlyResetsTheCancelCaption) {
  Form->SetPage(TUpgradePage::Result);
  Form->SetPage(TUpgradePage(4));
  EXPECT_EQ(Form->ShownPage(), TUpgradePage::Result);
  EXPECT_TRUE(Visible(Form->ResultMsgLabel));
  EXPECT_EQ(windriver::TextOf(Form->CancelButton), CancelText);
}

TEST_F(UpgradeWindowTest, ShowResultSetsThePageAndTheText) {
  Form->ShowResult(DoneText);
  EXPECT_EQ(Form->ShownPage(), TUpgradePage::Result);
  EXPECT_EQ(windriver::TextOf(Form->ResultMsgLabel), DoneText);
  EXPECT_EQ(windriver::TextOf(Form->CancelButton), CloseText);
}

TEST_F(UpgradeWindowTest, FillDownloadListShowsFileNamesWaiting) {
  TDownloadItems Items = {{"http://h/a/same.zip", "x"},
                          {"http://h/b/same.zip", "y"},
                          {"http://h/dir/", "z"},
                          {"http://h/文件.txt", "w"}};
  Form->FillDownloadList(Items);
  ASSERT_EQ(ItemCount(Form->DnListView), 4);
  const char *const Captions[] = {"same.zip", "same.zip", "", "文件.txt"};
  for (int I = 0; I < 4; ++I) {
    EXPECT_EQ(ItemText(Form->DnListView, I, 0), Captions[I]);
    EXPECT_EQ(ItemText(Form->DnListView, I, 1), WaitingText);
  }
  Form->SetItemStatus(1, TDownloadStatus::Done);
  EXPECT_EQ(ItemText(Form->DnListView, 0, 1), WaitingText);
  EXPECT_EQ(ItemText(Form->DnListView, 1, 1), FinishedText);
  Form->FillDownloadList({});
  EXPECT_EQ(ItemCount(Form->DnListView), 0);
}

TEST_F(UpgradeWindowTest, SetItemStatusIgnoresRowsOutOfRange) {
  Form->FillDownloadList(Downloads(3));
  const int32_t Outside[] = {-1, 3, INT32_MIN, INT32_MAX};
  for (int32_t Index : Outside)
    Form->SetItemStatus(Index, TDownloadStatus::Done);
  for (int I = 0; I < 3; ++I)
    EXPECT_EQ(ItemText(Form->DnListView, I, 1), WaitingText);
}

TEST_F(UpgradeWindowTest, DownloadingScrollsTheRowWhollyIntoViewDoneDoesNot) {
  Form->SetPage(TUpgradePage::Progress);
  const int Rows = 40;
  Form->FillDownloadList(Downloads(Rows));
  HWND List = Form->DnListView;
  int PerPage = int(SendMessageA(List, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_LT(PerPage, Rows);
  EXPECT_EQ(SendMessageA(List, LVM_GETTOPINDEX, 0, 0), 0);

  Form->SetItemStatus(Rows - 1, TDownloadStatus::Done);
  EXPECT_EQ(SendMessageA(List, LVM_GETTOPINDEX, 0, 0), 0);
  EXPECT_EQ(ItemText(List, Rows - 1, 1), FinishedText);

  Form->SetItemStatus(PerPage,
                      TDownloadStatus::Downloading); // the row just below the last whole one
  int Top = int(SendMessageA(List, LVM_GETTOPINDEX, 0, 0));
  EXPECT_GT(Top, 0);
  EXPECT_LE(Top, PerPage);
  EXPECT_GE(Top + PerPage - 1, PerPage);
  EXPECT_EQ(ItemText(List, PerPage, 1), DownloadingText);
}

TEST_F(UpgradeWindowTest, StatusColumnFillsWhatTheFileNameColumnLeaves) {
  HWND List = Form->DnListView;
  RECT Client;
  GetClientRect(List, &Client);
  EXPECT_EQ(SendMessageA(List, LVM_GETCOLUMNWIDTH, 0, 0), 180);
  EXPECT_EQ(SendMessageA(List, LVM_GETCOLUMNWIDTH, 1, 0), Client.right - 180);
  RECT Before = ClientRectOf(Form->Handle(), List);
  SetWindowPos(List, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(List, &Client);
  EXPECT_EQ(SendMessageA(List, LVM_GETCOLUMNWIDTH, 1, 0), Client.right - 180);
  SetWindowPos(List, nullptr, 0, 0, Before.right - Before.left, Before.bottom - Before.top,
               SWP_NOMOVE | SWP_NOZORDER);
}

TEST_F(UpgradeWindowTest, SelectingARowLeavesNoneSelectedOrFocused) {
  Form->SetPage(TUpgradePage::Progress);
  Form->FillDownloadList(Downloads(5));
  LVITEMA Change{};
  Change.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  Change.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(Form->DnListView, LVM_SETITEMSTATE, 2, LPARAM(&Change));
  EXPECT_EQ(SendMessageA(Form->DnListView, LVM_GETSELECTEDCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageA(Form->DnListView, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), -1);
}

TEST_F(UpgradeWindowTest, ActivateInstanceRestoresAMinimisedWindow) {
  ShowWindow(Form->Handle(), SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(Form->Handle()));
  SendMessageA(Form->Handle(), WM_ACTIVATEINSTANCE, 0, 0);
  EXPECT_FALSE(IsIconic(Form->Handle()));
  EXPECT_TRUE(IsWindowVisible(Form->Handle()));
  EXPECT_TRUE(PollUntil([&] { return GetForegroundWindow() == Form->Handle(); }));

  ShowWindow(Form->Handle(), SW_HIDE);
  SendMessageA(Form->Handle(), WM_ACTIVATEINSTANCE, 0, 0);
  EXPECT_TRUE(IsWindowVisible(Form->Handle()));
  EXPECT_TRUE(PollUntil([&] { return GetForegroundWindow() == Form->Handle(); }));
}

// ---- The window as the worker's view ----

TEST_F(UpgradeWindowTest, TheViewShowsTheWorkersCallsAndTheLastReportBeforeARowIsDone) {
  TWindowView View(*Form);
  constexpr int64_t Length = 1000000;
  ASSERT_TRUE(RunOnThread([&] {
    View.ShowFileList(Downloads(2));
    View.ShowPage(TUpgradePage::Progress);
    View.FileStarted(0);
    // Far more reports than the window is given: the last one still shows.
    for (int64_t Position = 1; Position <= Length; Position += 7)
      View.ShowProgress(Length, Position);
    View.ShowProgress(Length, Length);
    View.FileDone(0);
    View.FileStarted(1);
  }));
  EXPECT_EQ(Form->ShownPage(), TUpgradePage::Progress);
  EXPECT_EQ(ItemText(Form->DnListView, 0, 1), FinishedText);
  EXPECT_EQ(ItemText(Form->DnListView, 1, 1), DownloadingText);
  EXPECT_EQ(Form->ProgressBar.Max(), Length);
  EXPECT_EQ(Form->ProgressBar.Position(), Length);

  ASSERT_TRUE(RunOnThread([&] {
    View.ShowProgress(Length, Length / 2);
    View.ShowResult(DoneText);
  }));
  EXPECT_EQ(Form->ShownPage(), TUpgradePage::Result);
  EXPECT_EQ(windriver::TextOf(Form->ResultMsgLabel), DoneText);
  EXPECT_EQ(Form->ProgressBar.Position(), Length / 2);
  Form->ProgressBar.SetMax(100); // as the other tests find it
  Form->ProgressBar.SetPosition(0);
}

TEST_F(UpgradeWindowTest, TheViewsProgressNeverWaitsForTheWindow) {
  constexpr DWORD WorkerBoundMs = 10000;
  TWindowView View(*Form);
  THandle Event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(Event);
  HANDLE Reported = Event.Get();
  std::thread Worker([&] {
    for (int64_t Position = 1; Position <= 100; ++Position)
      View.ShowProgress(100, Position);
    SetEvent(Reported);
  });
  // This thread pumps no message while it waits: a report that waited for the
  // window would never return.
  EXPECT_EQ(WaitForSingleObject(Reported, WorkerBoundMs), WAIT_OBJECT_0);
  Worker.join();
  EXPECT_TRUE(PollUntil([&] { return Form->ProgressBar.Position() == 100; }));
  Form->ProgressBar.SetPosition(0);
}
