// The program's only window: a side picture, a notebook of four pages (the
// script download, the consent question, the downloads, the outcome), a line
// and two buttons. The worker changes it only through synchronised calls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ScriptParser.h"
#include "platform/Forms.h"

class TUpgradeThread;

/// Page indices of the notebook.
enum TMainPage : uint8_t { pgPrepare = 0, pgQuery = 1, pgProgress = 2, pgResult = 3 };

class TMainForm : public TForm {
public:
  TMainForm();
  ~TMainForm() override;

  /// Builds the window and its controls from the form data, then runs
  /// FormCreate. Throws std::runtime_error when a window cannot be created.
  void Create() override;
  /// Builds the window and its controls without FormCreate (for tests).
  void LoadForm();

  /// Caption from the application title, the consent prompt filled with
  /// CmdParams.AppName, page 0, and the window property "Brelvik".
  void InitUI();
  /// Page 0, then the worker created suspended and started at once.
  void StartUpgrade();
  /// Shows page Page (0..3): the notebook's page, the cancel caption and the
  /// OK button by page. A page above 3 only sets the caption to "取消".
  void SetPage(uint8_t Page);
  /// Page 3 with Msg as the result text.
  void ShowResult(const std::string &Msg);
  /// One row per download (file name of its source, status "等待"), with
  /// one repaint.
  void FillDownloadList(const TDownloadItems &Items);
  /// Sets row Index's status text (ignored out of range); status 1 scrolls
  /// the row wholly into view.
  void SetItemStatus(int32_t Index, uint8_t Status);
  /// The page the notebook shows.
  uint8_t PageIndex() const { return FPageIndex; }

  // Published controls: real child windows of the standard classes.
  HWND OkButton = nullptr;
  HWND CancelButton = nullptr;
  HWND ProgressLabel = nullptr;
  TProgressBar ProgressBar;
  HWND PrepareLabel = nullptr;
  HWND ResultMsgLabel = nullptr;
  HWND Label2 = nullptr;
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
  void EnterPressed();
  static LRESULT CALLBACK ListViewProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam,
                                       UINT_PTR Id, DWORD_PTR Data);

  TUpgradeThread *FUpgradeThread = nullptr; // never freed here: it frees itself
  TFont FFont;
  TGdiObject<HBITMAP> FSidePicture;
  HWND FFocused = nullptr; // the control that had the focus when the window was left
  uint8_t FPageIndex = pgPrepare;
};

/// The one main window; set before its create handler runs.
extern TMainForm *MainForm;
