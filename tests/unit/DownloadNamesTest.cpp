// Download names as script authors write them (a Chinese name in GBK with a
// blank, a name with an escape already in it), fetched by the download stage
// from nginx (fixture nginx_site: tests/support/nginx-site) and compared byte
// by byte with the files nginx serves.
#include <gtest/gtest.h>

#include "Download.h"
#include "ScriptParser.h"
#include "platform/SysUtils.h"
#include "support/FailureText.h"
#include "support/TempDir.h"

using namespace windriver;
using failuretext::FailureOf;

namespace {
const std::string Site = WinePath(BRELVIK_NGINX_SITE) + "\\";
const std::string GbkName = "\xB0\xEF\xD6\xFA \xCE\xC4\xBC\xFE.txt"; // 帮助 文件.txt

std::string ServerBase() {
  return "http://127.0.0.1:" + Trim(ReadFileText(Site + "port")) + "/app/";
}
} // namespace

TEST(DownloadNames, FetchesNamesAsTheScriptWritesThem) {
  TempDir Temp("brelvik-names-");
  const std::string Script = Temp / "update.bvs";
  WriteFileText(Script, "[MACRO]\r\nSRV=" + ServerBase() +
                            "\r\n\r\n[DOWNLOAD]\r\n"
                            "1=$(SRV)" +
                            GbkName + ",$(APP)Upgrade\\" + GbkName +
                            "\r\n"
                            "2=$(SRV)read%20me.txt,$(APP)Upgrade\\readme.txt\r\n");
  TScriptParser Parser(Script, Temp.Path());
  ASSERT_TRUE(Parser.Parse());
  const TDownloadItems &Items = Parser.Result().Downloads;
  ASSERT_EQ(Items.size(), 2u);
  EXPECT_EQ(Items[0].Source, ServerBase() + GbkName);
  // The rows' captions: the names exactly as written.
  EXPECT_EQ(ExtractURLFileName(Items[0].Source), GbkName);
  EXPECT_EQ(ExtractURLFileName(Items[1].Source), "read%20me.txt");

  EXPECT_EQ(FailureOf([&] { DownloadFiles(Items, TDownloadOptions()); }), "");
  EXPECT_EQ(ReadFileText(Temp / ("Upgrade\\" + GbkName)),
            ReadFileText(Site + "expected\\help.txt"));
  EXPECT_EQ(ReadFileText(Temp / "Upgrade\\readme.txt"),
            ReadFileText(Site + "expected\\readme.txt"));
}
