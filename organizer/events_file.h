#pragma once
// The events file: one data-container store of every scheduler event of the
// installation, with the reminder defaults and the settings record, the event
// categories and colour schemes, the two system events the program needs (the
// re-send event of delayed messages and the optional analysis event), and the
// access rules that decide which events the logged-in user may run and edit.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/data_store.h"
#include "foundation/canvas.h"
#include "organizer/time_template.h"

class TPellamCriticalSection;
class ILoginAccount;

// The message posted to the main window when an event was stored: WParam 1 for
// a new event, 0 for a changed one; LParam the stored event.
constexpr std::uint32_t WM_EVENT_STORED = 3118;

// Storage type codes of the events file's items.
constexpr std::uint32_t kEventItemTemplate = 0x000;
constexpr std::uint32_t kEventItemRecord = 0x100;
constexpr std::uint32_t kEventItemCategory = 0x200;
constexpr std::uint32_t kEventItemColor = 0x300;

// A category of events: values 1 Name, 2 Handle (its key), 3 TextColor,
// 4 BkColor, 5 Weight, 13 Memo, 14 ShowInView.
class TEventCategory : public TStoredDC {
public:
  const char *ClassName() const override { return "TEventCategory"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TEventCategory>(); }
  std::uint32_t GetStorageFlags() override { return kEventItemCategory; }
  std::u16string Name() { return GetWStr(1); }
  std::u16string Handle() { return GetWStr(2); }
  TColor TextColor() { return GetDword(3); }
  TColor BkColor() { return GetDword(4); }
  int Weight() { return GetInt(5); }
};

// A colour scheme: values 1 Name, 2 Handle, 3 Color, 4 BkColor, 5 Weight,
// 6 HighlightColor, 7 HighlightBkColor, 8 to 11 bold, italic, underline, overstrike.
class TEventColor : public TStoredDC {
public:
  TEventColor();
  const char *ClassName() const override { return "TEventColor"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TEventColor>(); }
  std::uint32_t GetStorageFlags() override { return kEventItemColor; }
  std::u16string Handle() { return GetWStr(2); }
};

// Items of the events file by upper-cased handle; the items belong to the file.
template <class T>
class THandleList {
public:
  // Adds V under its handle; false when the handle is empty or known.
  bool Add(T *V) {
    const std::u16string key = HandleKey(V->Handle());
    if (key.empty() || fItems.count(key)) return false;
    fItems[key] = V;
    return true;
  }
  T *Find(const std::u16string &AHandle) const {
    const auto it = fItems.find(HandleKey(AHandle));
    return it == fItems.end() ? nullptr : it->second;
  }
  T *Get(int Idx) const { return Idx >= 0 && Idx < Count() ? std::next(fItems.begin(), Idx)->second : nullptr; }
  int Count() const { return static_cast<int>(fItems.size()); }
  void Remove(T *V) {
    for (auto it = fItems.begin(); it != fItems.end(); ++it)
      if (it->second == V) {
        fItems.erase(it);
        return;
      }
  }
  void Clear() { fItems.clear(); }
  // Forgets the items of a store that closes.
  void RemoveOf(const TDCStorageAbstract *Store) {
    std::erase_if(fItems, [Store](const auto &Item) { return Item.second->Storage == Store; });
  }

private:
  static std::u16string HandleKey(const std::u16string &Handle);
  std::map<std::u16string, T *> fItems;
};

class TEventCategories : public THandleList<TEventCategory> {
public:
  // Add, and the global list also writes V as a new record of the global events file.
  bool AddCategory(TEventCategory *V);
  TEventCategory *FindCategory(const std::u16string &AHandle) const { return Find(AHandle); }
  TEventCategory *GetCategory(int Idx) const { return Get(Idx); }
};

// The colour schemes, with the default scheme.
class TEventColorList : public THandleList<TEventColor> {
public:
  TEventColor DefColor;
};

TEventCategories &EventCategories();
TEventColorList &EventColors();
// The lock of the events list: its visible events, check-ins and stores.
TPellamCriticalSection &EventsLock();

class TEventList : public TDCStorageExplicitFilename {
public:
  explicit TEventList(std::u16string FileName);
  ~TEventList() override;
  const char *ClassName() const override { return "TEventList"; }
  // Loads the file, builds the records it lacks and the system events (CreateDCStorage calls it).
  void AfterConstruction() override;

  // The events the logged-in user may see, in check-in order; the store owns them.
  int EventCount() const { return static_cast<int>(fEvents.size()); }
  TTimeTemplate *GetEvent(int Idx) const;
  // Whether T is one of the visible events (an event deleted meanwhile, a
  // one-shot one after its run, is not).
  bool HasEvent(const TTimeTemplate *T);

  // Stores T (the caller keeps it) and answers the stored event.
  TTimeTemplate *UpdateEvent(TTimeTemplate *T);
  // Gives a new event its identity stamp, stores it under the events lock and
  // tells the main window that the event was stored. An event object of the
  // list that has left it is not stored again: nullptr.
  TStoredDC *UpdateItem(TStoredDC *DC, bool &IsNew) override;
  using TDCStorageExplicitFilename::UpdateItem;
  // Takes T out of the visible events and, when the file holds it, out of the file.
  void DeleteEvent(TTimeTemplate *T);

  TEventTemplate &NotifyTemplate() { return *fNotifyTemplate; }
  void SetNotifyTemplate(TEventTemplate &Value);
  TEventTemplate &Settings() { return *fSettings; }
  void SetSettings(TEventTemplate &Value);
  TTimeTemplate *ReSendMailEvent() const { return fReSendMailEvent; }
  // The main window that hears of stored events (the log window services' one unless set).
  std::function<HWND()> MainWindow;
  TTimeTemplate *AnalyzeMailEvent() const { return fAnalyzeMailEvent; }

  // Makes sure that the re-send event exists once, and the analysis event
  // exactly when the settings want it.
  void EnsureSystemEvents();
  // Adds message links (one a line) to those the re-send event waits for,
  // keeps those whose message is still in its folder and answers them, sorted.
  std::vector<std::u16string> AddMailToReSendTask(const std::u16string &Urls);

  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override;
  void CheckInItems(const TDCSItemList &AItems, bool Added) override;
  void ItemsDeleted(const TDCSItemList &AItems) override;
  // Merges an item of another events file into this one and answers false, so
  // that the store adds nothing of its own.
  bool CanImport(TStoredDC *D) override;
  void InitStorage() override;
  void ClearStorage() override;

private:
  void StoreRecord(TEventTemplate &Value, int Kind, std::uint32_t &Idx, std::unique_ptr<TEventTemplate> &Kept);
  TTimeTemplate *BuildSystemEvent(int Id);
  void DropEvent(TTimeTemplate *T);
  // Whether DC is an item of this list that has left it (kept alive among the deleted ones).
  bool HasLeft(TStoredDC *DC);

  std::vector<TTimeTemplate *> fEvents;
  std::unique_ptr<TEventTemplate> fNotifyTemplate, fSettings;
  std::uint32_t fNotifyIdx = DCS_NO_ID, fSettingsIdx = DCS_NO_ID;
  TTimeTemplate *fReSendMailEvent = nullptr;
  TTimeTemplate *fAnalyzeMailEvent = nullptr;
};

// One entry of an event's access list (value 78): whether the account or
// group may run the event and edit it.
struct TAccessEntry {
  bool Exec = false, Edit = false;
  std::u16string Group;              // a group entry
  ILoginAccount *Account = nullptr;  // an account entry
};
// The entries of an access list that name a known account or group.
std::vector<TAccessEntry> ReadAccessList(const std::u16string &Text);

// The item of an events file's type code: an event, a record, a category or a colour; none for another code.
std::unique_ptr<TStoredDC> NewEventItem(std::uint32_t AFlags);

// The global events list (none before the scheduler starts).
TEventList *GlobalEventList();
void SetGlobalEventList(TEventList *List);

// Imports a whole events file (from a restored backup) into the global list and deletes the file.
void ImportEventsFile(const std::u16string &FileName);
