#pragma once
// Scheduler actions: what an event does when it starts or ends. Each action
// class has a small identifier under which it is registered; an event stores
// an action as "<identifier>,<property text>", the property text being
// "Name:value;Name:value" with values quoted where they need it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/data_container.h"

// Values the scheduler sets on every action it loads from an event.
constexpr std::int32_t taDescription = 503;
constexpr std::int32_t taLinkDocs = 504;
constexpr std::int32_t taLinkAddrs = 505;
constexpr std::int32_t taConfirmNotify = 506;
constexpr std::int32_t taEventID = 507;

// One property of an action's text: its name, the value that holds it and its type.
struct TTPropertyRecord {
  std::u16string Name;
  std::uint32_t NameHash = 0;  // Crc32OfTextCI of Name
  std::int32_t Idx = 0;
  std::uint8_t VT = 0;  // dvtInteger, dvtInt64, dvtWideString, dvtBoolean, dvtBinary, dvtFloat; other: text
  bool IsBinary = false;
};
using TTPropertyArray = std::vector<TTPropertyRecord>;
TTPropertyRecord PropertyRecord(std::u16string Name, std::int32_t Idx, std::uint8_t VT, bool IsBinary = false);

class TTimeAction : public TDataContainer {
public:
  const char *ClassName() const override { return "TTimeAction"; }
  // A new action of the registered class of this ID holding a copy of the values; none when unregistered.
  virtual std::unique_ptr<TTimeAction> CopySelf();
  virtual std::u16string GetNameW() const = 0;
  virtual int ID() const = 0;
  // Sets the defaults; CreateTimeAction calls it once after construction.
  virtual void Init() {}
  // Shows the setup dialog; true when the user confirmed.
  virtual bool Edit(TObject *AOwner) = 0;
  // Does the action; Stop set to true skips the actions after it in the same run.
  virtual void Execute(bool &Stop) = 0;
  virtual bool NeedsNewThread() { return false; }
  virtual std::u16string GetText();
  virtual void SetText(const std::u16string &S);
  virtual TTPropertyArray PropertyIndex() = 0;
  virtual std::u16string GetProperty(std::int32_t Idx, int VT, bool IsBinary);
  virtual void SetProperty(std::int32_t Idx, int VT, bool IsBinary, const std::u16string &Value);
  virtual bool LinksNeeded() { return false; }
  virtual void SetLinks(const std::u16string &S) { SetWStr(taLinkDocs, S); }
  virtual void SetAddrLinks(const std::u16string &S) { SetWStr(taLinkAddrs, S); }
};

// The do-nothing action (0): the menus' separator and the base of the
// program's own actions that the user does not set up.
class TZeroAction : public TTimeAction {
public:
  const char *ClassName() const override { return "TZeroAction"; }
  std::u16string GetNameW() const override { return u""; }
  int ID() const override { return 0; }
  bool Edit(TObject *) override { return true; }
  void Execute(bool &) override {}
  std::u16string GetText() override { return u""; }
  void SetText(const std::u16string &) override {}
  TTPropertyArray PropertyIndex() override { return {}; }
};

// A registered action class: its identifier and how to make one.
struct CTimeAction {
  int ID = 0;
  std::unique_ptr<TTimeAction> (*Create)() = nullptr;
};
template <class T>
CTimeAction TimeActionClass() {
  return {T().ID(), [] { return std::unique_ptr<TTimeAction>(new T()); }};
}

void RegisterTimeActions(const std::vector<CTimeAction> &Classes);
// The identifiers of the registered classes, in the order of the identifiers.
std::vector<int> RegisteredTimeActionIDs();
// An action of the first registered class with this identifier, Init done; none when there is none.
std::unique_ptr<TTimeAction> CreateTimeAction(int ID);
// An action from a stored line "<identifier>,<property text>"; none for an unregistered identifier.
std::unique_ptr<TTimeAction> ReadTimeActionLine(const std::u16string &Line);
std::u16string TimeActionLine(TTimeAction &Action);

// Property values quoted for the property text, and back.
std::u16string QuotePropertyValue(const std::u16string &S);
std::u16string UnquotePropertyValue(const std::u16string &S);

// The scheduler units' shutdown work, run in registration order after the task watcher stopped.
using CTimeUnitFinalizer = void (*)();
void RegisterTimeUnitFinalizer(CTimeUnitFinalizer DoFinalize);
void RunTimeUnitFinalizers();
// This unit's finalizer: empties the registry.
void TimeActFinalizer();
