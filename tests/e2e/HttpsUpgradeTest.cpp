// Whole upgrades over https: Brelvik.exe started as a caller would start it,
// with the script and every file behind the TLS front (support/TlsFront.h);
// the test reads the window, gives consent and checks the files on disk.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/TlsFront.h"
#include "support/UpgradeSetting.h"

using namespace usertexts;
using namespace windriver;
using testhttp::TRoute;
using testhttp::TTlsFront;
using updatescript::TScriptText;

namespace {
constexpr size_t BigLength = 300000;
constexpr int64_t BreakAt = 100000;

class HttpsUpgrade : public UpgradeSetting {
protected:
  void SetUp() override {
    UpgradeSetting::SetUp();
    CreateDirectoryA((Dir / "app").c_str(), nullptr);
    WriteFileText(Dir / "app\\a.txt", "old a");
  }

  // A script that fetches its two files from UrlA and UrlB and puts them in place.
  std::string Script(const std::string &UrlA, const std::string &UrlB) const {
    return TScriptText()
        .Version("2.0", "1.0")
        .Download(UrlA, "$(APP)new\\a.txt")
        .Download(UrlB, "$(APP)new\\b.txt")
        .Replace("$(APP)new\\a.txt", "$(APP)app\\a.txt")
        .Add("$(APP)new\\b.txt", "$(APP)app\\b.txt")
        .Text();
  }

  void Close() {
    PostMessageA(Cancel(), BM_CLICK, 0, 0);
    EXPECT_EQ(Brelvik->WaitExit(), 0);
  }
};
} // namespace

TEST_F(HttpsUpgrade, RunsAWholeUpgradeWithABrokenTransferContinued) {
  const std::string BigA(BigLength, 'a');
  TTlsFront Front(Server.Port(), {"good"});
  Server.Route("/script.ini",
               TRoute::Ok(Script(Front.Url("good", "/a.txt"), Front.Url("good", "/b.txt"))));
  Server.Route("/a.txt", TRoute::Ok(BigA).WithETag("\"1\"").CutAfter(BreakAt));
  Server.Route("/b.txt", TRoute::Ok("new b"));
  Start(Front.Url("good", "/script.ini"));

  ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
  PostMessageA(Ok(), BM_CLICK, 0, 0);
  ASSERT_TRUE(OnResultPage(DoneText)) << ShownLabel();
  EXPECT_EQ(ReadFileText(Dir / "app\\a.txt"), BigA);
  EXPECT_EQ(ReadFileText(Dir / "app\\b.txt"), "new b");
  std::vector<testhttp::TRequest> A = Server.RequestsFor("/a.txt");
  ASSERT_EQ(A.size(), 2u);
  EXPECT_EQ(A[1].Header("Range"), "bytes=" + std::to_string(BreakAt) + "-");
  EXPECT_EQ(Caller->WaitExit(), 0);
  Close();
}

TEST_F(HttpsUpgrade, AScriptFromAnUntrustedServerIsNotFetchedAndTheCauseIsShown) {
  TTlsFront Front(Server.Port(), {"untrusted"});
  Server.Route("/script.ini", TRoute::Ok(Script(Front.Url("untrusted", "/a.txt"),
                                                Front.Url("untrusted", "/b.txt"))));
  Start(Front.Url("untrusted", "/script.ini"));
  ASSERT_TRUE(OnResultPage(std::string(ScriptFailedText) + "\r\n" + UntrustedServerText))
      << ShownLabel();
  EXPECT_TRUE(Server.Requests().empty());
  EXPECT_FALSE(PathExists(Dir / "Upgrade"));
  Close();
}

TEST_F(HttpsUpgrade, AFileFromAServerForAnotherNameEndsTheUpgradeWithTheCause) {
  TTlsFront Front(Server.Port(), {"good", "wrongname"});
  Server.Route("/script.ini",
               TRoute::Ok(Script(Front.Url("wrongname", "/a.txt"), Front.Url("good", "/b.txt"))));
  Server.Route("/a.txt", TRoute::Ok("new a"));
  Start(Front.Url("good", "/script.ini"));

  ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
  PostMessageA(Ok(), BM_CLICK, 0, 0);
  ASSERT_TRUE(OnResultPage(OtherHostNameText)) << ShownLabel();
  EXPECT_FALSE(PathExists(Dir / "new\\a.txt"));
  EXPECT_FALSE(PathExists(Dir / "new\\b.txt"));
  EXPECT_EQ(ReadFileText(Dir / "app\\a.txt"), "old a");
  EXPECT_TRUE(Server.RequestsFor("/a.txt").empty());
  Close();
}

TEST_F(HttpsUpgrade, AScriptFromHttpsThatNamesAnHttpSourceFailsBeforeAnyDownload) {
  TTlsFront Front(Server.Port(), {"good"});
  const std::string Plain = Server.Url("/b.txt");
  Server.Route("/script.ini", TRoute::Ok(Script(Front.Url("good", "/a.txt"), Plain)));
  Server.Route("/a.txt", TRoute::Ok("new a"));
  Server.Route("/b.txt", TRoute::Ok("new b"));
  Start(Front.Url("good", "/script.ini"));

  ASSERT_TRUE(PollUntil([&] { return IsWindowVisible(Ok()); }));
  PostMessageA(Ok(), BM_CLICK, 0, 0);
  ASSERT_TRUE(OnResultPage(NotHttpsSourceText(Plain))) << ShownLabel();
  EXPECT_TRUE(Server.RequestsFor("/a.txt").empty());
  EXPECT_TRUE(Server.RequestsFor("/b.txt").empty());
  EXPECT_FALSE(PathExists(Dir / "new"));
  EXPECT_EQ(ReadFileText(Dir / "app\\a.txt"), "old a");
  EXPECT_EQ(Caller->WaitExit(0), -1);
  Close();
}
