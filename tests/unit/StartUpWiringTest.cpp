// The entry's wiring of window, view and worker, in this process, against the
// test server: the window's creation starts the worker at once, the window's
// consent reaches it, and a consent after the worker has ended changes
// nothing. The script file lives under this program's directory, as the
// program's own does; the test leaves nothing there.
#include <windows.h>

#include <gtest/gtest.h>

#include "AppDirs.h"
#include "CommandLine.h"
#include "StartUp.h"
#include "UpgradeWindow.h"
#include "WorkerThread.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/UpdateScript.h"
#include "support/UserTexts.h"
#include "support/WinDriver.h"

using testhttp::TRoute;
using windriver::DirectoryExists;
using windriver::PathExists;
using windriver::PollUntil;
using windriver::TextOf;

TEST(StartUpWiring, TheWindowStartsTheWorkerAndAConsentAfterItsEndChangesNothing) {
  testhttp::TTestHttpServer Server;
  updatescript::TScriptText Script;
  Script.Version("2.0", "1.0"); // no files, no actions: consent leads straight to the end
  Server.Route("/script.ini", TRoute::Ok(Script.Text()));
  CmdParams.ScriptURL = Server.Url("/script.ini");
  CmdParams.Version = "1.0";
  // The upgrade directory goes again, on every way out, unless it was there.
  struct TRemoveNewDir {
    bool Had = DirectoryExists(GetUpgradeDir());
    ~TRemoveNewDir() {
      if (!Had) RemoveDirectoryA(GetUpgradeDir().c_str());
    }
  } UpgradeDir;

  TMainForm Window(StartUpgradeWorker);
  Window.Create();
  // Nothing has shown the window, yet the worker fetches the script.
  ASSERT_TRUE(PollUntil([&] { return !Server.RequestsFor("/script.ini").empty(); }));
  EXPECT_FALSE(IsWindowVisible(Window.Handle()));

  ShowWindow(Window.Handle(), SW_SHOW);
  ASSERT_TRUE(PollUntil([&] { return Window.ShownPage() == TUpgradePage::Query; }));
  PostMessageA(Window.OkButton, BM_CLICK, 0, 0);
  ASSERT_TRUE(PollUntil([&] { return ThreadList.Count() == 0; })); // the worker freed itself
  EXPECT_EQ(TextOf(Window.ResultMsgLabel), usertexts::DoneText);
  EXPECT_FALSE(PathExists(GetScriptFile()));

  // The OK button back on show: its consent has no worker left to reach.
  Window.SetPage(TUpgradePage::Query);
  SendMessageA(Window.OkButton, BM_CLICK, 0, 0);
  SendMessageA(Window.OkButton, BM_CLICK, 0, 0);
  EXPECT_TRUE(IsWindow(Window.Handle()));
  EXPECT_EQ(Window.ShownPage(), TUpgradePage::Query);
  EXPECT_EQ(ThreadList.Count(), 0u);
}
