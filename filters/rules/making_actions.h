#pragma once
// Filter actions that make new messages from the filtered one (new message,
// automatic reply, reading confirmation, forward, redirect, wireless
// notice), store it elsewhere (export to a file, formatted copy, move,
// copy), print it, and add or remove its addresses in the address book.
// Each calls one operation of the message source, which does the work.

#include <cstdint>
#include <string>

#include "filters/engine/msg_source_ops.h"
#include "filters/rules/filter_actions.h"

class TFilterPrintAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterPrintAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"Print"; }
  std::uint32_t ID() override { return FilterNameHash(u"Print"); }
  std::u16string GetMenuTextW() override;
  bool NeedFullMessageToExecAction() override { return true; }

  // The effective template: the own one, else the global print template.
  std::u16string TemplateW();
  // A template equal to the global print template is kept empty, so that
  // later changes of the global one apply.
  void SetTemplateW(const std::u16string &V);
  const std::u16string &OwnTemplateW() const { return fTemplateW; }

private:
  std::u16string fTemplateW;
};

// Adds the addresses of the chosen fields (and, with NeedMsgBodyAddrs, those
// the template gives) to the address book.
class TFilterAddToBookAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterAddToBookAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"AddToAddressBook"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override;

  TMsgFilterMailFields Fields = 0;
  bool NeedMsgBodyAddrs = false;
  std::u16string TemplateW;
  std::u16string Groups;
  bool Complete = false;
  bool DelGroupComplete = false;

protected:
  // The additional addresses: the template's result when asked for.
  std::u16string AdditionalAddrs(TMsgSource *AMsg);
  std::u16string FieldList();
};

class TFilterDelFromBookAction : public TFilterAddToBookAction {
public:
  const char *ClassName() const override { return "TFilterDelFromBookAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string IDName() override { return u"DeleteFromAddressBook"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
};

// The messages made from the filtered one. Their delivery comes from the
// filter's flags (SetDeliveryType), never from their text.
class TFilterMakeNewAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterMakeNewAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"CreateMessage"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override { return true; }
  TMsgFilterSendOption DeliveryType() override { return fDeliveryType; }
  void SetDeliveryType(TMsgFilterSendOption D) override { fDeliveryType = D; }
  // The template for the account: its own template of the kind, the
  // built-in text for the root account, empty without an account.
  void SetUser(TUser *U) override;

  // The page of the template settings form: 1 new, 2 reply and
  // confirmation, 3 forward.
  virtual int GetDlgPageIndex() { return 1; }
  virtual std::u16string GetDefTemplateW(TUser *U);

  std::u16string Rcpt;
  std::u16string TemplateW;
  TMsgFilterForwardOptions FwdOptions = 0;

protected:
  TBaseMsgSource *Base(TMsgSource *AMsg) { return dynamic_cast<TBaseMsgSource *>(AMsg); }
  TMsgFilterSendOption fDeliveryType = fsoDefault;
};

class TFilterMakeReplyAction : public TFilterMakeNewAction {
public:
  const char *ClassName() const override { return "TFilterMakeReplyAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string IDName() override { return u"Reply"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  int GetDlgPageIndex() override { return 2; }
  std::u16string GetDefTemplateW(TUser *U) override;
};

class TFilterMakeRCRAction : public TFilterMakeNewAction {
public:
  const char *ClassName() const override { return "TFilterMakeRCRAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string IDName() override { return u"ConfirmRead"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override { return GetMenuTextW(); }
  int GetDlgPageIndex() override { return 2; }
  std::u16string GetDefTemplateW(TUser *U) override;
};

class TFilterMakeForwardAction : public TFilterMakeNewAction {
public:
  const char *ClassName() const override { return "TFilterMakeForwardAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string IDName() override { return u"Forward"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  int GetDlgPageIndex() override { return 3; }
  std::u16string GetDefTemplateW(TUser *U) override;
};

class TFilterMakeRedirectAction : public TFilterMakeNewAction {
public:
  const char *ClassName() const override { return "TFilterMakeRedirectAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string IDName() override { return u"Redirect"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
};

// A notice to a wireless address: a new message always of the default delivery.
class TFilterSendWirelessAction : public TFilterMakeNewAction {
public:
  const char *ClassName() const override { return "TFilterSendWirelessAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string IDName() override { return u"SendWirelessMessage"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  TMsgFilterSendOption DeliveryType() override { return fsoDefault; }
  void SetDeliveryType(TMsgFilterSendOption) override {}
  std::u16string GetDefTemplateW(TUser *) override { return {}; }
};

class TFilterMakeExportAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterMakeExportAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"ExportMessage"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override { return true; }

  std::u16string FileName;
  std::u16string TemplateW;
  TMsgFilterExportOptions Options = 0;
};

// Stores the message in a folder: a formatted copy with a template.
class TFilterSaveFilteredAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterSaveFilteredAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"CreateFormatted"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override { return true; }
  bool FolderChanged(const std::u16string &OldName, const std::u16string &NewName, bool Partially) override;

  std::u16string TemplateW;
  std::u16string FFolder;
  TMsgFilterSaveOptions Options = 0;

protected:
  // The folder's full display path, or the path itself when no folder has it.
  std::u16string FolderCaption();
};

class TFilterMoveAction : public TFilterSaveFilteredAction {
public:
  TFilterMoveAction() { Options = OptBit(fsvAutoFolder); }
  const char *ClassName() const override { return "TFilterMoveAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string IDName() override { return u"MoveMessage"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override;
  TMailFolder *CanMoveToFolder() override;
};

class TFilterCopyAction : public TFilterSaveFilteredAction {
public:
  TFilterCopyAction() { Options = OptBit(fsvAutoFolder); }
  const char *ClassName() const override { return "TFilterCopyAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string IDName() override { return u"CopyMessage"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override;
};
