// The upgrade window, the program's only one: a side picture, a notebook of
// four pages (the script download, the consent question, the downloads, the
// outcome), a separator line and two buttons. It knows nothing of the worker:
// the entry (StartUp) ties one to it when it is created, the worker reaches it
// only through its view (WindowView), and its consent goes out through
// OnConsent. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ScriptParser.h"
#include "UpgradeView.h"
#include "platform/Forms.h"

/// The status of a download's row.
enum class TDownloadStatus : uint8_t { Waiting, Downloading, Done };

class TMainForm : public TForm {
public:
  /// What the window's creation starts once it shows its first page.
  using TStartUpgrade = std::function<void(TMainForm &Window)>;

  /// OnStart runs at the end of the window's creation (StartUpgrade); none
  /// starts nothing.
  explicit TMainForm(TStartUpgrade OnStart = nullptr);
  ~TMainForm() override;

  /// Builds the window and its controls from the form data, then runs
  /// FormCreate. Throws std::runtime_error when a window cannot be created.
  void Create() override;
  /// Builds the window and its controls without FormCreate (for tests).
  void LoadForm();

  /// Caption from the application title, the consent prompt filled with
  /// CmdParams.AppName, the first page, and the window property "Brelvik".
  void InitUI();
  /// The first page, then the start given at construction, at once: the
  /// upgrade begins before the window is first shown.
  void StartUpgrade();
  /// Shows Page: the notebook's page, the cancel caption and the OK button
  /// by page. A value beyond the last page (only a cast makes one) sets only
  /// the caption, to "取消".
  void SetPage(TUpgradePage Page);
  /// The result page with Msg as the result text.
  void ShowResult(const std::string &Msg);
  /// One row per download (file name of its source, status "等待"), with
  /// one repaint.
  void FillDownloadList(const TDownloadItems &Items);
  /// Sets row Index's status text (ignored out of range): "等待", "正在下载",
  /// "完成"; Downloading scrolls the row wholly into view.
  void SetItemStatus(int32_t Index, TDownloadStatus Status);
  /// The page the notebook shows.
  TUpgradePage ShownPage() const { return FPage; }

  /// The user's consent (the OK button, or Enter while it shows), run on the
  /// GUI thread at each click; the entry assigns it. Unassigned, a consent
  /// goes nowhere.
  std::function<void()> OnConsent;

  // Published controls: real child windows of the standard classes.
  HWND OkButton = nullptr;
  HWND CancelButton = nullptr;
  HWND ProgressLabel = nullptr;
  TProgressBar ProgressBar;
  HWND PromptLabel = nullptr;
  HWND ResultMsgLabel = nullptr;
  HWND FetchingLabel = nullptr;
  HWND DnListView = nullptr;

protected:
  LRESULT WndProc(UINT Msg, WPARAM WParam, LPARAM LParam) override;

private:
  void FormCreate();
  void WMActivateInstance();
  void OkButtonClick();
  void CancelButtonClick();
  void DnListViewResize();
  void DnListViewSelectItem(int Item);
  void CreateControls();
  void PaintForm();
  void ShowPageControls(TUpgradePage Page);
  void EnterPressed();
  static LRESULT CALLBACK ListViewProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam,
                                       UINT_PTR Id, DWORD_PTR Data);

  TStartUpgrade FOnStart;
  TFont FFont;
  TGdiObject<HBITMAP> FSidePicture;
  HWND FFocused = nullptr; // the control that had the focus when the window was left
  TUpgradePage FPage = TUpgradePage::Prepare;
};

/// The one main window; set before its create handler runs.
extern TMainForm *MainForm;
