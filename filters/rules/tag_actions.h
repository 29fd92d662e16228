#pragma once
// Filter actions that change what is kept beside a message: its tags, its
// memo, the named parameters of the filter run, and the scheduler (a
// reminder about the message, an event made from a template).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "filters/rules/filter_actions.h"
#include "filters/rules/organizer_services.h"

// Sets the message's tags through the folder's tag action of the keyword.
class TFilterSetTagsAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterSetTagsAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"SetTags"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;

  virtual int TagActionID() { return 0; }
  virtual std::u16string TagActionName() { return u"set.Tags"; }
  virtual std::u16string TagActionLngName() { return u"FmtSetTags"; }

  std::u16string Tags;

protected:
  virtual std::u16string DefaultFormat() { return u"Set Tags - %s"; }
  virtual int MenuMessage() { return 3460; }
};

class TFilterAddTagsAction : public TFilterSetTagsAction {
public:
  const char *ClassName() const override { return "TFilterAddTagsAction"; }
  std::u16string IDName() override { return u"AddTags"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  int TagActionID() override { return 1; }
  std::u16string TagActionName() override { return u"set.Tags.add"; }
  std::u16string TagActionLngName() override { return u"FmtAddTags"; }

protected:
  std::u16string DefaultFormat() override { return u"Add Tags - %s"; }
  int MenuMessage() override { return 3461; }
};

class TFilterClearTagsAction : public TFilterSetTagsAction {
public:
  const char *ClassName() const override { return "TFilterClearTagsAction"; }
  std::u16string IDName() override { return u"ClearTags"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  int TagActionID() override { return 2; }
  std::u16string TagActionName() override { return u"set.Tags.clear"; }
  std::u16string TagActionLngName() override { return u"FmtClearTags"; }

protected:
  std::u16string DefaultFormat() override { return u"Clear Tags - %s"; }
  int MenuMessage() override { return 3462; }
};

class TFilterClearAllTagsAction : public TFilterSetTagsAction {
public:
  const char *ClassName() const override { return "TFilterClearAllTagsAction"; }
  std::u16string IDName() override { return u"ClearAllTags"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  bool NeedEdit() override { return false; }
  int TagActionID() override { return 3; }
  std::u16string TagActionName() override { return u"set.Tags.clear.all"; }
  std::u16string TagActionLngName() override { return u"FmtClearAllTags"; }

protected:
  std::u16string DefaultFormat() override { return u"Clear All Tags"; }
  int MenuMessage() override { return 3537; }
};

class TFilterSetMemoAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterSetMemoAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"SetMemo"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  bool NeedFullMessageToExecAction() override;

  std::u16string TemplateW;
};

// Sets a named parameter for the rest of the filter run.
class TFilterSetUserParamAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  const char *ClassName() const override { return "TFilterSetUserParamAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"UserParam"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;
  bool NeedFullMessageToExecAction() override;

  std::u16string ParamName, ParamValue;
};

// Stores a scheduler event that reminds of the message after the time of a
// reminder preset.
class TFilterRemindLaterAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  TFilterRemindLaterAction();
  const char *ClassName() const override { return "TFilterRemindLaterAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"RemindLater"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;

  filters::TOpenLinkAction Act;
  std::int32_t ReminderID = 0;  // index into the reminder presets
};

// Stores a scheduler event made from the template, its texts filled from
// the message.
class TFilterCreateEventAction : public TFilterAction {
public:
  bool Edit(IActionDialog &D) override;
  TFilterCreateEventAction() { Event.DynamicStart = true; }
  const char *ClassName() const override { return "TFilterCreateEventAction"; }
  void Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) override;
  std::u16string GetText() override;
  void SetText(const std::u16string &AText, int &Pos) override;
  std::u16string IDName() override { return u"CreateEvent"; }
  std::uint32_t ID() override { return FilterNameHash(IDName()); }
  std::u16string GetMenuTextW() override;
  std::u16string GetDisplayTextW() override;

  filters::TTimeTemplate Event;
};

// The address of the message for scheduler links: "msgid:" and its
// identifier without angle brackets; empty when it has none.
std::u16string FilterMessageLink(TMsgSource &Msg);
// The event editor that sets up a scheduler-event action (the organizer's
// window fills it at start-up); true when confirmed. Unfilled, it confirms
// nothing.
std::function<bool(filters::TTimeTemplate &Event)> &FilterEventEditHook();
