// Clicks through one upgrade of the sample application as a person would,
// for the demo's headless run: finds the sample application's window, presses
// "Check for updates", waits for each page of Brelvik's window, gives consent,
// closes the result page, and checks that the new release came up.
//
// It talks to scripts/demo over its standard output, one line per event:
//   SHOT <name> <what it shows>   take a screenshot now; the driver waits
//                                 until <shot dir>\<name>.png exists
//   PASS <text> / FAIL <text>     one check and its outcome
//   INFO <text>                   anything else worth telling
// Exit code 0 only when every check passed. Before it closes Brelvik's
// window it tells Brelvik's peak working set (INFO), for the benchmark.
//
// Usage: DemoDriver.exe <shot dir> <old release> <new release> [page timeout s]
//   a shot dir of "-" takes no screenshots (bench/upgrade/run); the page
//   timeout (120 s by default) bounds the wait for each page of Brelvik.
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/WinDriver.h"

using namespace windriver;

namespace {

constexpr const char *SampleClass = "BrelvikSampleApp";
constexpr const char *CheckButtonText = "Check for updates";
constexpr const char *PropName = "Brelvik";
// Brelvik's own texts (GBK at run time, as Brelvik's controls hold them).
constexpr const char *PrepareText = "正在下载更新脚本，请稍候！";
constexpr const char *ProgressText = "正在下载文件，请稍候！";
constexpr const char *OkText = "现在升级";
constexpr const char *CloseText = "关闭";
constexpr const char *DoneText = "升级完毕。";
constexpr const char *RowDoneText = "完成";

constexpr int FindTimeoutMs = 30000;
// Pages change as the (rate-limited) transfers go on: generous, still bounded.
constexpr int DefaultPageTimeoutS = 120;
int PageTimeoutMs = DefaultPageTimeoutS * 1000;
constexpr const char *NoShots = "-";
constexpr SIZE_T KiB = 1024;
constexpr int ShotTimeoutMs = 30000;
constexpr int ExitTimeoutMs = 30000;
constexpr UINT GbkCodePage = 936;
constexpr SIZE_T RowTextSize = 1024;
constexpr UINT MessageTimeoutMs = 5000;

enum TPage { pgNone = -1, pgPrepare = 0, pgQuery = 1, pgProgress = 2, pgResult = 3 };
const char *const PageNames[] = {"page 0 (Prepare)", "page 1 (Query)", "page 2 (Progress)",
                                 "page 3 (Result)"};

int Failures = 0;

// Brelvik's texts are GBK; the terminal reading our lines expects UTF-8.
std::string ToUtf8(const std::string &Gbk) {
  int WideLen = MultiByteToWideChar(GbkCodePage, 0, Gbk.data(), int(Gbk.size()), nullptr, 0);
  std::wstring Wide(WideLen, L'\0');
  MultiByteToWideChar(GbkCodePage, 0, Gbk.data(), int(Gbk.size()), &Wide[0], WideLen);
  int Len = WideCharToMultiByte(CP_UTF8, 0, Wide.data(), WideLen, nullptr, 0, nullptr, nullptr);
  std::string Out(Len, '\0');
  WideCharToMultiByte(CP_UTF8, 0, Wide.data(), WideLen, &Out[0], Len, nullptr, nullptr);
  return Out;
}

void Say(const std::string &Kind, const std::string &Text) {
  std::printf("%s %s\n", Kind.c_str(), Text.c_str());
  std::fflush(stdout);
}

bool Check(bool Ok, const std::string &Text) {
  Say(Ok ? "PASS" : "FAIL", Text);
  if (!Ok) ++Failures;
  return Ok;
}

bool FileExists(const std::string &Path) {
  DWORD Attr = GetFileAttributesA(Path.c_str());
  return Attr != INVALID_FILE_ATTRIBUTES && !(Attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Asks the demo script for a screenshot and waits until it is written.
bool Shot(const std::string &Dir, const std::string &Name, const std::string &What) {
  if (Dir == NoShots) return true;
  Say("SHOT", Name + " " + What);
  std::string File = Dir + "\\" + Name + ".png";
  return Check(PollUntil([&] { return FileExists(File); }, ShotTimeoutMs), "screenshot of " + What);
}

// The first visible top-level window that satisfies Pred, or null.
template <class Pred> HWND FindTopLevel(Pred P) {
  struct Search {
    Pred *P;
    HWND Found;
    // A named CALLBACK (stdcall on i686): a lambda converts to cdecl only.
    static BOOL CALLBACK Visit(HWND Wnd, LPARAM Param) {
      auto *S = reinterpret_cast<Search *>(Param);
      if (!IsWindowVisible(Wnd) || !(*S->P)(Wnd)) return TRUE;
      S->Found = Wnd;
      return FALSE;
    }
  } S{&P, nullptr};
  EnumWindows(Search::Visit, LPARAM(&S));
  return S.Found;
}

template <class Pred> HWND WaitTopLevel(Pred P, int TimeoutMs) {
  HWND Found = nullptr;
  PollUntil([&] { return (Found = FindTopLevel(P)) != nullptr; }, TimeoutMs);
  return Found;
}

DWORD ProcessOf(HWND Wnd) {
  DWORD Pid = 0;
  GetWindowThreadProcessId(Wnd, &Pid);
  return Pid;
}

// Every descendant of a window, visible ones only (a hidden notebook page
// hides its controls).
std::vector<HWND> VisibleDescendants(HWND Parent) {
  struct Walk {
    static BOOL CALLBACK Visit(HWND Wnd, LPARAM Param) {
      if (IsWindowVisible(Wnd)) reinterpret_cast<std::vector<HWND> *>(Param)->push_back(Wnd);
      return TRUE;
    }
  };
  std::vector<HWND> Found;
  EnumChildWindows(Parent, Walk::Visit, LPARAM(&Found));
  return Found;
}

HWND VisibleControl(HWND Parent, const char *Class, const std::string &Text) {
  for (HWND Wnd : VisibleDescendants(Parent))
    if (_stricmp(ClassOf(Wnd).c_str(), Class) == 0 && TextOf(Wnd) == Text) return Wnd;
  return nullptr;
}

// Which page Brelvik's window shows, told by the controls a person sees.
TPage PageOf(HWND Main) {
  if (VisibleControl(Main, "Button", CloseText)) return pgResult;
  if (VisibleControl(Main, "Button", OkText)) return pgQuery;
  if (VisibleControl(Main, "Static", ProgressText)) return pgProgress;
  if (VisibleControl(Main, "Static", PrepareText)) return pgPrepare;
  return pgNone;
}

// Waits until the window shows Page or a later one; returns what it shows.
TPage WaitPage(HWND Main, TPage Page) {
  TPage Seen = pgNone;
  PollUntil(
      [&] {
        Seen = IsWindow(Main) ? PageOf(Main) : pgNone;
        return Seen >= Page || !IsWindow(Main);
      },
      PageTimeoutMs);
  return Seen;
}

std::string VisibleStaticTexts(HWND Main) {
  std::string Texts;
  for (HWND Wnd : VisibleDescendants(Main)) {
    if (_stricmp(ClassOf(Wnd).c_str(), "Static") != 0) continue;
    std::string Text = TextOf(Wnd);
    if (!Text.empty()) Texts += (Texts.empty() ? "" : " | ") + Text;
  }
  return Texts;
}

// A handle of another process, closed with this object.
struct ProcessHandle {
  HANDLE H;
  explicit ProcessHandle(HANDLE Handle) : H(Handle) {}
  ~ProcessHandle() {
    if (H) CloseHandle(H);
  }
  ProcessHandle(const ProcessHandle &) = delete;
  ProcessHandle &operator=(const ProcessHandle &) = delete;
};

// Memory in another process, freed with this object.
struct RemoteBuffer {
  HANDLE Process;
  char *Base;
  RemoteBuffer(HANDLE P, SIZE_T Size)
      : Process(P),
        Base(static_cast<char *>(VirtualAllocEx(P, nullptr, Size, MEM_COMMIT, PAGE_READWRITE))) {}
  ~RemoteBuffer() {
    if (Base) VirtualFreeEx(Process, Base, 0, MEM_RELEASE);
  }
  RemoteBuffer(const RemoteBuffer &) = delete;
  RemoteBuffer &operator=(const RemoteBuffer &) = delete;
};

// The rows of a list view in another process: each row's caption and its
// first sub-item. The list's text messages carry pointers, so the item record
// and the text travel through memory in the list's own process.
std::vector<std::string> ListRows(HWND List) {
  std::vector<std::string> Rows;
  ProcessHandle P(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                              ProcessOf(List)));
  if (!P.H) return Rows;
  RemoteBuffer Remote(P.H, sizeof(LVITEMA) + RowTextSize);
  if (!Remote.Base) return Rows;
  DWORD_PTR Count = 0;
  SendMessageTimeoutA(List, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, MessageTimeoutMs, &Count);
  for (DWORD_PTR Row = 0; Row < Count; ++Row) {
    std::string Line;
    for (int Sub = 0; Sub < 2; ++Sub) {
      LVITEMA Item{};
      Item.iSubItem = Sub;
      Item.cchTextMax = int(RowTextSize);
      Item.pszText = Remote.Base + sizeof(LVITEMA);
      char Text[RowTextSize] = {};
      DWORD_PTR Len = 0;
      if (!WriteProcessMemory(P.H, Remote.Base, &Item, sizeof(Item), nullptr) ||
          !SendMessageTimeoutA(List, LVM_GETITEMTEXTA, Row, LPARAM(Remote.Base), SMTO_ABORTIFHUNG,
                               MessageTimeoutMs, &Len) ||
          !ReadProcessMemory(P.H, Item.pszText, Text, RowTextSize - 1, nullptr))
        return Rows;
      Line += (Sub ? " " : "") + std::string(Text);
    }
    Rows.push_back(Line);
  }
  return Rows;
}

HWND VisibleListView(HWND Main) {
  for (HWND Wnd : VisibleDescendants(Main))
    if (ClassOf(Wnd) == WC_LISTVIEWA) return Wnd;
  return nullptr;
}

std::string Join(const std::vector<std::string> &Items) {
  std::string S;
  for (const std::string &Item : Items)
    S += (S.empty() ? "" : ", ") + Item;
  return S;
}

void Press(HWND Button) { PostMessageA(Button, BM_CLICK, 0, 0); }

// The most memory the process has held so far (Wine: the high-water mark of
// its resident set); 0 when it cannot be read.
SIZE_T PeakWorkingSetKiB(DWORD Pid) {
  ProcessHandle P(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, Pid));
  PROCESS_MEMORY_COUNTERS Counters{};
  if (!P.H || !GetProcessMemoryInfo(P.H, &Counters, sizeof Counters)) return 0;
  return Counters.PeakWorkingSetSize / KiB;
}

bool WaitProcessEnd(DWORD Pid, int TimeoutMs) {
  HANDLE Process = OpenProcess(SYNCHRONIZE, FALSE, Pid);
  if (!Process) return true; // already gone
  bool Ended =
      PollUntil([&] { return WaitForSingleObject(Process, 0) == WAIT_OBJECT_0; }, TimeoutMs);
  CloseHandle(Process);
  return Ended;
}

std::string CaptionFor(const std::string &Release) { return "Sample App " + Release; }

bool IsSampleWindow(HWND Wnd, const std::string &Release) {
  return ClassOf(Wnd) == SampleClass && TextOf(Wnd) == CaptionFor(Release);
}

bool IsBrelvikWindow(HWND Wnd) { return GetPropA(Wnd, PropName) == HANDLE(Wnd); }

// Shoots the page the window shows once it reaches Page; fails when the
// window skipped it or never got there. Without screenshots (a server at full
// speed) a page may pass before the driver looks: a later one counts.
bool ShootPage(const std::string &Dir, HWND Main, TPage Page, const std::string &Name) {
  TPage Seen = WaitPage(Main, Page);
  bool Reached = Dir == NoShots ? Seen >= Page : Seen == Page;
  if (!Check(Reached, std::string("Brelvik shows ") + PageNames[Page] +
                          (Seen == Page || Seen == pgNone
                               ? ""
                               : std::string(" (it showed ") + PageNames[Seen] + ")"))) {
    if (IsWindow(Main)) Say("INFO", "the window reads: " + ToUtf8(VisibleStaticTexts(Main)));
    return false;
  }
  Say("INFO", std::string(PageNames[Page]) + " reads: " + ToUtf8(VisibleStaticTexts(Main)));
  // The page's controls exist before they are drawn: have the window paint
  // what it owes (it paints while this waits) before the picture is taken.
  RedrawWindow(Main, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  return Shot(Dir, Name, std::string("Brelvik ") + PageNames[Page]);
}

int Run(const std::string &ShotDir, const std::string &OldRelease, const std::string &NewRelease) {
  HWND Sample = WaitTopLevel([&](HWND W) { return IsSampleWindow(W, OldRelease); }, FindTimeoutMs);
  if (!Check(Sample != nullptr, "the sample application " + OldRelease + " is running")) return 1;
  DWORD OldPid = ProcessOf(Sample);
  Shot(ShotDir, "1-sample-app-" + OldRelease, "the sample application " + OldRelease);

  HWND CheckButton = VisibleControl(Sample, "Button", CheckButtonText);
  if (!Check(CheckButton != nullptr, "it has a \"Check for updates\" button")) return 1;
  Press(CheckButton);
  Say("INFO", "pressed \"Check for updates\"");

  HWND Main = WaitTopLevel(IsBrelvikWindow, FindTimeoutMs);
  if (!Check(Main != nullptr, "Brelvik's window opened")) return 1;
  DWORD BrelvikPid = ProcessOf(Main);
  Say("INFO", "Brelvik's window: \"" + ToUtf8(TextOf(Main)) + "\"");

  if (!ShootPage(ShotDir, Main, pgPrepare, "2-brelvik-page0-prepare")) return 1;
  if (!ShootPage(ShotDir, Main, pgQuery, "3-brelvik-page1-consent")) return 1;
  Press(VisibleControl(Main, "Button", OkText));
  Say("INFO", "pressed the consent button");
  if (!ShootPage(ShotDir, Main, pgProgress, "4-brelvik-page2-progress")) return 1;
  HWND List = VisibleListView(Main);
  std::vector<std::string> Rows = List ? ListRows(List) : std::vector<std::string>();
  Say("INFO", "download list: " + ToUtf8(Join(Rows)));
  if (!ShootPage(ShotDir, Main, pgResult, "5-brelvik-page3-result")) return 1;
  std::string Result = VisibleStaticTexts(Main);
  Check(Result == DoneText, "the result page reads \"" + ToUtf8(Result) + "\"");
  Rows = List ? ListRows(List) : std::vector<std::string>();
  bool AllDone = !Rows.empty();
  for (const std::string &Row : Rows)
    AllDone = AllDone && Row.size() > strlen(RowDoneText) &&
              Row.compare(Row.size() - strlen(RowDoneText), std::string::npos, RowDoneText) == 0;
  Check(AllDone, "every download row reads done: " + ToUtf8(Join(Rows)));

  Check(WaitProcessEnd(OldPid, ExitTimeoutMs), "the old sample application has ended");
  HWND NewSample =
      WaitTopLevel([&](HWND W) { return IsSampleWindow(W, NewRelease); }, FindTimeoutMs);
  if (Check(NewSample != nullptr && ProcessOf(NewSample) != OldPid,
            "the sample application " + NewRelease + " was started by the update")) {
    Say("INFO", "its window reads: " + ToUtf8(VisibleStaticTexts(NewSample)));
    Shot(ShotDir, "6-sample-app-" + NewRelease, "the sample application " + NewRelease);
  }

  Say("INFO",
      "Brelvik's peak working set: " + std::to_string(PeakWorkingSetKiB(BrelvikPid)) + " KiB");
  Press(VisibleControl(Main, "Button", CloseText));
  Say("INFO", "pressed the close button");
  Check(WaitProcessEnd(BrelvikPid, ExitTimeoutMs), "Brelvik has ended");
  return Failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: DemoDriver <shot dir|-> <old release> <new release> [page timeout s]\n");
    return 2;
  }
  if (argc == 5) PageTimeoutMs = std::max(1, std::atoi(argv[4])) * 1000;
  try {
    return Run(argv[1], argv[2], argv[3]);
  } catch (const std::exception &E) {
    Say("FAIL", std::string("driver error: ") + E.what());
    return 1;
  }
}
