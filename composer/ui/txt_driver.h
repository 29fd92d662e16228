#pragma once
// The editor driver of kind "txt": the plain-text editor control wrapped for
// the frames that embed an editor without being a message editor window (the
// template editor, the quick-reply pane). It passes the driver operations to
// the control, answers the driver parameters and runs the host's named
// commands as editor macros. Registered as "Txt" at start-up.

#include <QPointer>

#include <functional>
#include <memory>

#include "composer/edit_driver.h"

class TDizezAdW;
class TDizezAdWidget;
class TUser;
class TWMESearcher;

// Makes the manual spelling check over a control (set by the spelling
// dialogs; without it a driver offers none).
using TTxtSpellerFactory = std::function<std::unique_ptr<TDriverManualSpeller>(TDizezAdW &Editor)>;
void SetTxtDriverSpellerFactory(TTxtSpellerFactory Factory);

class TTxtDriver : public TEditDriver {
public:
  TTxtDriver(QWidget *Owner, TPropertyCollection *PropCol, QWidget *Parent);
  ~TTxtDriver() override;

  TPropertyCollection *fPropCol;
  int CanChangeProp = 0;
  // The account whose search settings the searcher uses; OnUserNeeded sets it.
  TUser *User = nullptr;
  std::function<void(TTxtDriver &Sender)> OnUserNeeded;
  // The text of "InsertDate" (long date) and "InsertTime"; the user's formats by default.
  std::function<std::u16string(bool Date)> NowText;

  TDizezAdWidget *Widget() const;
  TDizezAdW &Editor();

  // ---- TEditDriverAbstract
  void DoFind() override {}
  void DoReplace() override {}
  int DoFindNext(bool) override { return -1; }
  std::u16string GetSelText() override { return u""; }
  void UpdateTextParams() override {}
  void ProcessCommand(int Command) override;
  void XLatChange(const std::string &) override {}
  bool SupportsHTML() override { return false; }
  void SetTemplate(const std::u16string &) override {}
  void SetTextW(const std::u16string &Text, bool AsHTML) override;
  std::u16string GetTextW(bool AsHTML) override;
  void InsertTextW(const std::u16string &Text) override;
  void SaveAsHTML(TStream &) override {}
  void LoadHTMLstr(const std::u16string &) override {}
  std::u16string SaveHTMLstr() override { return u""; }
  void InsertPictureF(const std::u16string &) override {}
  void InsertCookieW(const std::u16string &) override {}
  // Stream, column and line blocks (TBlockType).
  std::vector<int> SupportedBlockTypes() override;
  int CurBlockType() override { return 0; }
  void FontChanged() override {}
  void Clear() override {}
  void InsertQT(const std::u16string &, bool, bool) override {}
  int GetParameter(int Parameter) override;
  bool SetParameter(int Parameter, int Value) override;
  bool QtemplNotFound() override { return false; }
  void GetContent(TEditContent &) override {}
  void SetSpellCheckLanguages(const std::vector<int> &Ids) override;
  bool AutoSpellSupported() override { return true; }
  void ResetAutoSpellCheck() override;
  std::unique_ptr<TDriverManualSpeller> GetManualSpellChecker() override;
  void SetAutoSpell(bool On) override;
  void CancelSpellChecking() override {}
  void ReplaceSpellWordWith(const std::u16string &Word) override;

  // ---- TEditDriver
  void PropertyValueChanged(std::uint32_t Property, std::uint32_t Sid) override;
  EditDrv::TSuportFeatues SupportedFeatures() override;
  int EditorID() override;
  std::vector<std::uint32_t> GetMenuItems() override;
  std::vector<std::uint32_t> GetStatusItems() override;
  void Activated() override;
  void SetFocus() override;
  QWidget *GetEditCtl() override;
  std::u16string GetSelectionW(bool AsHTML) override;
  bool SelectionVisible() override;
  bool IsModified() override;
  void SetModified(bool V) override;
  void ClearUndoInfo() override;
  std::u16string GetCurrentWord() override;
  std::u16string DeleteCurrentWord() override;
  // Reads the whole body from its start as UTF-16; the HTML flag and the files are ignored.
  void SetBodyDateW(TStream &Body, bool Html, TDriverFiles &Files) override;
  void GetFiles(TDriverFiles &Files) override;
  // The text as UTF-16 bytes; Html is left as it is.
  std::unique_ptr<TMemoryStream> GetBodyW(bool &Html) override;
  std::string GetCharset() override { return ""; }
  int GetCarretPos() override { return 0; }
  // Applies the viewer profile as ecpViewerProfile does.
  void SetDefProfile(std::uint32_t Profile) override;
  void AfterCreate() override;
  void BefoDestroy() override;

private:
  void Popup(bool &Handled);
  // Guarded: a host that frees the parent panel first takes the control with it.
  QPointer<TDizezAdWidget> FDizezAdW;
  std::unique_ptr<TWMESearcher> fSearcher;
};

// The index of the "Txt" entry in the driver registry.
int TxtDriverIndex();
