#include "UpgradeWindow.h"

#include <commctrl.h>

#include <cstdio>
#include <optional>
#include <utility>

#include "CommandLine.h"
#include "SingleInstance.h"
#include "forms/Resources.h"
#include "platform/SysUtils.h"

TMainForm *MainForm = nullptr;

namespace {
constexpr const char *FormClassName = "TMainForm";
constexpr const char *FormCaption = "Brelvik";
constexpr int ClientWidth = 603;
constexpr int ClientHeight = 362;
constexpr DWORD FormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

constexpr const char *FontName = "宋体";
constexpr int FontHeight = -12;

// The side picture's area: the panel's height, left of the notebook.
constexpr int PictureWidth = 164;
constexpr int PanelHeight = 313;
constexpr int SeparatorHeight = 9;
// Page controls sit in the notebook, right of the picture.
constexpr int PageLeft = PictureWidth;

constexpr const char *FetchingText = "正在下载更新脚本，请稍候！";
constexpr const char *PromptText = "系统检测到 %s 已有更新版本，请问是否需要升级？";
constexpr const char *ProgressText = "正在下载文件，请稍候！";
constexpr const char *ResultText = "#";
constexpr const char *OkText = "现在升级";
constexpr const char *CancelText = "取消";
constexpr const char *CloseText = "关闭";
constexpr const char *FileNameColumn = "文件名";
constexpr const char *StatusColumn = "状态";
constexpr int FileNameColumnWidth = 180;
constexpr int StatusColumnWidth = 120;
constexpr int StatusSubItem = 1;
constexpr int ProgressDefaultMax = 100;
constexpr UINT_PTR ListViewSubclassId = 1;

// The layout: one row per control, applied in one place. Left and top are
// relative to the window; page controls are already moved by PageLeft.
struct TControlSpec {
  HWND TMainForm::*Field;
  const char *ClassName;
  const char *Text;
  DWORD Style;
  DWORD ExStyle;
  int Left, Top, Width, Height;
  int Id;
  std::optional<TUpgradePage> Page; // the notebook page it sits on; none for the window itself
};

// Creation order is Z order and tab order: the buttons first (tab order 0
// and 1 of the window), then the panel's controls; the list view stands above
// the label that its top overlaps.
constexpr DWORD LabelStyle = SS_LEFT | WS_CLIPSIBLINGS;
const TControlSpec ControlSpecs[] = {
    {&TMainForm::OkButton, WC_BUTTONA, OkText, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 421, 324, 78, 25,
     IDOK, std::nullopt},
    {&TMainForm::CancelButton, WC_BUTTONA, CancelText, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0,
     509, 324, 78, 25, IDCANCEL, std::nullopt},
    {nullptr, PROGRESS_CLASSA, "", PBS_SMOOTH | WS_CLIPSIBLINGS, 0, PageLeft + 15, 272, 410, 25, 0,
     TUpgradePage::Progress},
    {&TMainForm::DnListView, WC_LISTVIEWA, "",
     LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | WS_TABSTOP | WS_CLIPSIBLINGS, WS_EX_CLIENTEDGE,
     PageLeft + 15, 40, 410, 217, 0, TUpgradePage::Progress},
    {&TMainForm::FetchingLabel, WC_STATICA, FetchingText, LabelStyle, 0, PageLeft + 15, 18, 410, 33,
     0, TUpgradePage::Prepare},
    {&TMainForm::PromptLabel, WC_STATICA, PromptText, LabelStyle, 0, PageLeft + 15, 18, 410, 33, 0,
     TUpgradePage::Query},
    {&TMainForm::ProgressLabel, WC_STATICA, ProgressText, LabelStyle, 0, PageLeft + 15, 18, 410, 33,
     0, TUpgradePage::Progress},
    {&TMainForm::ResultMsgLabel, WC_STATICA, ResultText, LabelStyle, 0, PageLeft + 15, 18, 410, 78,
     0, TUpgradePage::Result},
};

// The controls of each page, by their specs' Page.
bool OnPage(const TControlSpec &Spec, TUpgradePage Page) { return Spec.Page == Page; }

const char *StatusText(TDownloadStatus Status) {
  switch (Status) {
  case TDownloadStatus::Waiting:
    return "等待";
  case TDownloadStatus::Downloading:
    return "正在下载";
  case TDownloadStatus::Done:
    return "完成";
  }
  return "";
}

// Opens an update bracket on a window: nothing repaints until it closes.
class TUpdateBracket {
public:
  explicit TUpdateBracket(HWND Wnd) : FWnd(Wnd) { SendMessageA(FWnd, WM_SETREDRAW, FALSE, 0); }
  ~TUpdateBracket() {
    SendMessageA(FWnd, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(FWnd, nullptr, TRUE);
  }
  TUpdateBracket(const TUpdateBracket &) = delete;
  TUpdateBracket &operator=(const TUpdateBracket &) = delete;

private:
  HWND FWnd;
};

void InsertColumn(HWND List, int Index, const char *Caption, int Width) {
  LVCOLUMNA Column{};
  Column.mask = LVCF_TEXT | LVCF_WIDTH;
  Column.pszText = const_cast<char *>(Caption);
  Column.cx = Width;
  SendMessageA(List, LVM_INSERTCOLUMNA, Index, LPARAM(&Column));
}

void SetSubItemText(HWND List, int Item, int SubItem, const char *Text) {
  LVITEMA Cell{};
  Cell.iSubItem = SubItem;
  Cell.pszText = const_cast<char *>(Text);
  SendMessageA(List, LVM_SETITEMTEXTA, Item, LPARAM(&Cell));
}

void SetItemState(HWND List, int Item, UINT Mask, UINT State) {
  LVITEMA Change{};
  Change.stateMask = Mask;
  Change.state = State;
  SendMessageA(List, LVM_SETITEMSTATE, Item, LPARAM(&Change));
}

std::string FormatOne(const char *Format, const std::string &Arg) {
  int Len = std::snprintf(nullptr, 0, Format, Arg.c_str());
  std::string Out(Len + 1, '\0');
  std::snprintf(&Out[0], Out.size(), Format, Arg.c_str());
  Out.resize(Len);
  return Out;
}
} // namespace

TMainForm::TMainForm(TStartUpgrade OnStart) : FOnStart(std::move(OnStart)) {}

TMainForm::~TMainForm() = default;

void TMainForm::Create() {
  LoadForm();
  FormCreate();
}

void TMainForm::LoadForm() {
  INITCOMMONCONTROLSEX Init{sizeof(Init),
                            ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&Init);
  HINSTANCE Instance = GetModuleHandleA(nullptr);
  auto LoadIcon = [&](int Size) {
    return HICON(LoadImageA(Instance, MAKEINTRESOURCEA(IDI_MAINICON), IMAGE_ICON, Size, Size, 0));
  };
  FFont = CreateFormFont(FontName, GB2312_CHARSET, FontHeight);
  FSidePicture = TGdiObject<HBITMAP>(HBITMAP(LoadImageA(Instance, MAKEINTRESOURCEA(IDB_SIDEPICTURE),
                                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  CreateHandle(FormClassName, FormCaption, FormStyle, ClientWidth, ClientHeight,
               LoadIcon(GetSystemMetrics(SM_CXICON)), LoadIcon(GetSystemMetrics(SM_CXSMICON)));
  CreateControls();
}

void TMainForm::CreateControls() {
  for (const TControlSpec &Spec : ControlSpecs) {
    DWORD Visible = OnPage(Spec, TUpgradePage::Prepare) ? WS_VISIBLE : 0;
    HWND Wnd = CreateControl(Spec.ClassName, Spec.Text, Spec.Style | Visible, Spec.ExStyle,
                             Spec.Left, Spec.Top, Spec.Width, Spec.Height, Spec.Id);
    SendMessageA(Wnd, WM_SETFONT, WPARAM(FFont.Get()), FALSE);
    if (Spec.Field)
      this->*Spec.Field = Wnd;
    else
      ProgressBar.Attach(Wnd);
  }
  SendMessageA(DnListView, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
               LVS_EX_FULLROWSELECT);
  InsertColumn(DnListView, 0, FileNameColumn, FileNameColumnWidth);
  InsertColumn(DnListView, 1, StatusColumn, StatusColumnWidth);
  ProgressBar.SetMax(ProgressDefaultMax);
  ProgressBar.SetPosition(0);
  SetWindowSubclass(DnListView, ListViewProc, ListViewSubclassId, DWORD_PTR(this));
  DnListViewResize();
}

void TMainForm::FormCreate() {
  InitUI();
  StartUpgrade();
}

void TMainForm::InitUI() {
  SetCaption(Application.Title());
  SetWindowTextA(PromptLabel, FormatOne(PromptText, CmdParams.AppName).c_str());
  SetPage(TUpgradePage::Prepare);
  SetPropA(Handle(), InstanceName, HANDLE(Handle()));
}

void TMainForm::StartUpgrade() {
  SetPage(TUpgradePage::Prepare);
  if (FOnStart) FOnStart(*this);
}

void TMainForm::SetPage(TUpgradePage Page) {
  const bool Known = Page <= TUpgradePage::Result;
  if (Known) {
    FPage = Page;
    ShowPageControls(Page);
  }
  SetWindowTextA(CancelButton,
                 IIF<const char *>(Page == TUpgradePage::Result, CloseText, CancelText));
  if (!Known) return;
  if (Page == TUpgradePage::Query) {
    ShowWindow(OkButton, SW_SHOWNA);
    EnableWindow(OkButton, TRUE);
    FFocused = OkButton;
    if (IsWindowVisible(Handle())) SetFocus(OkButton);
  } else {
    if (GetFocus() == OkButton) SetFocus(CancelButton);
    if (FFocused == OkButton) FFocused = nullptr;
    ShowWindow(OkButton, SW_HIDE);
  }
}

void TMainForm::ShowPageControls(TUpgradePage Page) {
  for (const TControlSpec &Spec : ControlSpecs) {
    if (!Spec.Page) continue;
    HWND Wnd = Spec.Field ? this->*Spec.Field : ProgressBar.Handle();
    ShowWindow(Wnd, OnPage(Spec, Page) ? SW_SHOWNA : SW_HIDE);
  }
}

void TMainForm::ShowResult(const std::string &Msg) {
  SetPage(TUpgradePage::Result);
  SetWindowTextA(ResultMsgLabel, Msg.c_str());
}

void TMainForm::FillDownloadList(const TDownloadItems &Items) {
  TUpdateBracket Bracket(DnListView);
  SendMessageA(DnListView, LVM_DELETEALLITEMS, 0, 0);
  for (size_t I = 0; I < Items.size(); ++I) {
    std::string Caption = ExtractURLFileName(Items[I].Source);
    LVITEMA Row{};
    Row.mask = LVIF_TEXT;
    Row.iItem = int(I);
    Row.pszText = &Caption[0];
    int Index = int(SendMessageA(DnListView, LVM_INSERTITEMA, 0, LPARAM(&Row)));
    SetSubItemText(DnListView, Index, StatusSubItem, StatusText(TDownloadStatus::Waiting));
  }
}

void TMainForm::SetItemStatus(int32_t Index, TDownloadStatus Status) {
  int32_t Count = int32_t(SendMessageA(DnListView, LVM_GETITEMCOUNT, 0, 0));
  if (Index < 0 || Index >= Count) return;
  SetSubItemText(DnListView, Index, StatusSubItem, StatusText(Status));
  if (Status == TDownloadStatus::Downloading)
    SendMessageA(DnListView, LVM_ENSUREVISIBLE, Index, FALSE);
}

void TMainForm::WMActivateInstance() {
  if (IsIconic(Handle())) ShowWindow(Handle(), SW_RESTORE);
  ShowWindow(Handle(), SW_SHOW);
  BringWindowToTop(Handle());
  SetForegroundWindow(Handle());
}

void TMainForm::OkButtonClick() {
  if (OnConsent) OnConsent();
}

void TMainForm::CancelButtonClick() { Close(); }

void TMainForm::DnListViewResize() {
  SendMessageA(DnListView, LVM_SETCOLUMNWIDTH, StatusSubItem, 0);
  RECT Client{};
  GetClientRect(DnListView, &Client);
  int First = int(SendMessageA(DnListView, LVM_GETCOLUMNWIDTH, 0, 0));
  SendMessageA(DnListView, LVM_SETCOLUMNWIDTH, StatusSubItem, Client.right - First);
}

void TMainForm::DnListViewSelectItem(int Item) {
  SetItemState(DnListView, Item, LVIS_SELECTED, 0);
  SetItemState(DnListView, Item, LVIS_FOCUSED, 0);
}

// A click of the OK button or Enter: the cancel button when it holds the
// focus, else the OK button while it is visible and enabled (a click moves
// the focus to the clicked button first).
void TMainForm::EnterPressed() {
  HWND Focus = GetFocus();
  if (Focus == CancelButton)
    CancelButtonClick();
  else if (IsWindowVisible(OkButton) && IsWindowEnabled(OkButton))
    OkButtonClick();
}

void TMainForm::PaintForm() {
  TPaintDC Dc(Handle());
  if (FSidePicture) {
    TMemoryDC Picture(Dc.Get());
    TSelection Selected(Picture.Get(), FSidePicture.Get());
    // Unscaled from the top-left corner, cut at the panel's lower edge.
    BitBlt(Dc.Get(), 0, 0, PictureWidth, PanelHeight, Picture.Get(), 0, 0, SRCCOPY);
  }
  // The separator: an etched line right under the panel.
  RECT Separator{0, PanelHeight, ClientWidth, PanelHeight + SeparatorHeight};
  DrawEdge(Dc.Get(), &Separator, EDGE_ETCHED, BF_TOP);
}

LRESULT TMainForm::WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
  case WM_ACTIVATEINSTANCE:
    WMActivateInstance();
    return 0;
  case WM_PAINT:
    PaintForm();
    return 0;
  case WM_COMMAND:
    if (LOWORD(WParam) == IDOK) {
      EnterPressed();
      return 0;
    }
    if (LOWORD(WParam) == IDCANCEL) {
      CancelButtonClick();
      return 0;
    }
    break;
  case WM_NOTIFY: {
    auto *Header = reinterpret_cast<NMHDR *>(LParam);
    if (Header->hwndFrom == DnListView && Header->code == LVN_ITEMCHANGED) {
      auto *Change = reinterpret_cast<NMLISTVIEW *>(LParam);
      if ((Change->uChanged & LVIF_STATE) &&
          ((Change->uNewState ^ Change->uOldState) & LVIS_SELECTED) && Change->iItem >= 0)
        DnListViewSelectItem(Change->iItem);
      return 0;
    }
    break;
  }
  case WM_ACTIVATE:
    // Keep the focus on a control across deactivation, as a dialog does.
    if (LOWORD(WParam) == WA_INACTIVE) {
      HWND Focus = GetFocus();
      if (Focus && IsChild(Handle(), Focus)) FFocused = Focus;
    }
    break;
  case WM_SETFOCUS: {
    HWND Target =
        FFocused && IsWindowVisible(FFocused) ? FFocused : GetNextDlgTabItem(Handle(), nullptr, 0);
    if (Target) SetFocus(Target);
    return 0;
  }
  }
  return TForm::WndProc(Msg, WParam, LParam);
}

LRESULT CALLBACK TMainForm::ListViewProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR,
                                         DWORD_PTR Data) {
  LRESULT Result = DefSubclassProc(Wnd, Msg, WParam, LParam);
  if (Msg == WM_SIZE) reinterpret_cast<TMainForm *>(Data)->DnListViewResize();
  return Result;
}
