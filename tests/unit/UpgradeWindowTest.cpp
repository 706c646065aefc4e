// The main window in this process: pages, the download list, the prompt,
// the window property and the answer to message 1124. The window is built
// from its form data without its create handler, so no worker runs.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "CommandLine.h"
#include "SingleInstance.h"
#include "UpgradeWindow.h"
#include "support/WinDriver.h"

using windriver::PollUntil;

namespace {
const char *const PromptWithPercent = "系统检测到 50%s%d 的 App 已有更新版本，请问是否需要升级？";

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
    Form->SetPage(pgPrepare);
    Form->FillDownloadList({});
  }
  bool Visible(HWND Wnd) { return (GetWindowLongA(Wnd, GWL_STYLE) & WS_VISIBLE) != 0; }

  static TMainForm *Form;
};
TMainForm *UpgradeWindowTest::Form = nullptr;
} // namespace

TEST_F(UpgradeWindowTest, CaptionPromptAndPropertyAfterInitUI) {
  EXPECT_EQ(windriver::TextOf(Form->Handle()), "Brelvik - 50%s%d 的 App");
  EXPECT_EQ(windriver::TextOf(Form->PrepareLabel), PromptWithPercent);
  EXPECT_EQ(GetPropA(Form->Handle(), InstanceName), HANDLE(Form->Handle()));
  EXPECT_EQ(Form->PageIndex(), pgPrepare);
  EXPECT_EQ(windriver::TextOf(Form->Label2), "正在下载更新脚本，请稍候！");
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
      {Form->Label2, {179, 18, 589, 51}},
      {Form->PrepareLabel, {179, 18, 589, 51}},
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
    uint8_t Page;
    HWND TMainForm::*Shown;
    bool OkVisible;
    const char *CancelCaption;
  } const Cases[] = {
      {pgPrepare, &TMainForm::Label2, false, "取消"},
      {pgQuery, &TMainForm::PrepareLabel, true, "取消"},
      {pgProgress, &TMainForm::DnListView, false, "取消"},
      {pgResult, &TMainForm::ResultMsgLabel, false, "关闭"},
      {pgQuery, &TMainForm::PrepareLabel, true, "取消"},
  };
  HWND TMainForm::*const PageControls[] = {&TMainForm::Label2, &TMainForm::PrepareLabel,
                                           &TMainForm::DnListView, &TMainForm::ResultMsgLabel};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(int(Case.Page));
    Form->SetPage(Case.Page);
    EXPECT_EQ(Form->PageIndex(), Case.Page);
    for (HWND TMainForm::*Control : PageControls)
      EXPECT_EQ(Visible(Form->*Control), Control == Case.Shown);
    EXPECT_EQ(Visible(Form->ProgressBar.Handle()), Case.Page == pgProgress);
    EXPECT_EQ(Visible(Form->ProgressLabel), Case.Page == pgProgress);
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

TEST_F(UpgradeWindowTest, PageAboveThreeOnlyResetsTheCancelCaption) {
  Form->SetPage(pgResult);
  Form->SetPage(4);
  EXPECT_EQ(Form->PageIndex(), pgResult);
  EXPECT_TRUE(Visible(Form->ResultMsgLabel));
  EXPECT_EQ(windriver::TextOf(Form->CancelButton), "取消");
}

TEST_F(UpgradeWindowTest, ShowResultSetsThePageAndTheText) {
  Form->ShowResult("升级完毕。");
  EXPECT_EQ(Form->PageIndex(), pgResult);
  EXPECT_EQ(windriver::TextOf(Form->ResultMsgLabel), "升级完毕。");
  EXPECT_EQ(windriver::TextOf(Form->CancelButton), "关闭");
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
    EXPECT_EQ(ItemText(Form->DnListView, I, 1), "等待");
  }
  Form->SetItemStatus(1, 2);
  EXPECT_EQ(ItemText(Form->DnListView, 0, 1), "等待");
  EXPECT_EQ(ItemText(Form->DnListView, 1, 1), "完成");
  Form->FillDownloadList({});
  EXPECT_EQ(ItemCount(Form->DnListView), 0);
}

TEST_F(UpgradeWindowTest, SetItemStatusIgnoresRowsOutOfRange) {
  Form->FillDownloadList(Downloads(3));
  const int32_t Outside[] = {-1, 3, INT32_MIN, INT32_MAX};
  for (int32_t Index : Outside)
    Form->SetItemStatus(Index, 2);
  for (int I = 0; I < 3; ++I)
    EXPECT_EQ(ItemText(Form->DnListView, I, 1), "等待");
}

TEST_F(UpgradeWindowTest, StatusOneScrollsTheRowWhollyIntoViewStatusTwoDoesNot) {
  Form->SetPage(pgProgress);
  const int Rows = 40;
  Form->FillDownloadList(Downloads(Rows));
  HWND List = Form->DnListView;
  int PerPage = int(SendMessageA(List, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_LT(PerPage, Rows);
  EXPECT_EQ(SendMessageA(List, LVM_GETTOPINDEX, 0, 0), 0);

  Form->SetItemStatus(Rows - 1, 2);
  EXPECT_EQ(SendMessageA(List, LVM_GETTOPINDEX, 0, 0), 0);
  EXPECT_EQ(ItemText(List, Rows - 1, 1), "完成");

  Form->SetItemStatus(PerPage, 1); // the row just below the last whole one
  int Top = int(SendMessageA(List, LVM_GETTOPINDEX, 0, 0));
  EXPECT_GT(Top, 0);
  EXPECT_LE(Top, PerPage);
  EXPECT_GE(Top + PerPage - 1, PerPage);
  EXPECT_EQ(ItemText(List, PerPage, 1), "正在下载");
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
  Form->SetPage(pgProgress);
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
