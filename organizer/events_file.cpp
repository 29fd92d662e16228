/*
 * Keeps events, categories, colours and two settings records in one store, and mirrors the loaded
 * items in lists of plain pointers. CheckInItems sorts each item by its type and works out what
 * the login may do with an event; ItemsDeleted takes the pointers out again. Storing an event,
 * checking in and deleting hold EventsLock, and these calls nest, so the lock must let its own
 * thread enter again. The list also looks after two system events, one that sends mail again and
 * one that analyzes mail, and merges other events files into itself.
 */
#include "organizer/events_file.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "config/editor_sections.h"
#include "foundation/locks.h"
#include "foundation/log_window_services.h"
#include "foundation/report_except.h"
#include "foundation/startup_login.h"
#include "foundation/text_utils.h"
#include "model/folder.h"
#include "model/url_containers.h"
#include "msgformat/mail_text_helpers.h"
#include "organizer/file_times.h"
#include "organizer/recurrence.h"
#include "platform/utf.h"

namespace {

// Not owned: SetGlobalEventList sets it and the list's destructor clears it, so code that uses it
// must allow for null.
TEventList *gEventList = nullptr;

// Value numbers of the records and the access rules.
constexpr std::int32_t kRecordKind = ttvRecordKind;
// Mode 0 opens an event to everyone, 1 to logins without the slave right, and 2 to the entries of
// the access list.
constexpr std::int32_t kAccessMode = 77;
constexpr std::int32_t kAccessList = 78;

// Whether the login is named by an entry that grants Exec (or Edit).
bool AccessMatches(const std::vector<TAccessEntry> &Entries, bool ForEdit) {
  const TLoginGroup *group = LoginGroup();
  ILoginAccount *account = LoginAccount();
  std::vector<std::u16string> accountGroups;
  if (!group && account)
    for (const TLoginGroup &g : LoginServices().Groups())
      if (std::find(g.Accounts.begin(), g.Accounts.end(), account) != g.Accounts.end()) accountGroups.push_back(g.Name);
  // A group login is compared by group name alone. An account matches by itself or through a group
  // that contains it, and with neither kind of login nothing matches.
  for (const TAccessEntry &e : Entries) {
    if (!(ForEdit ? e.Edit : e.Exec)) continue;
    if (group) {
      if (!e.Group.empty() && e.Group == group->Name) return true;
    } else if (account) {
      if (e.Account == account) return true;
      if (!e.Group.empty() && std::find(accountGroups.begin(), accountGroups.end(), e.Group) != accountGroups.end())
        return true;
    }
  }
  return false;
}

// Values out of range are pulled to the nearest valid one: 25:70 becomes 23:59, which is 23 * 60 +
// 59 = 1439 minutes after midnight.
void SetTimeOfDay(TTimeTemplate &T, std::int64_t Now, int Hour, int Minute) {
  T.SetTimeAt(DateOfFT(Now) + (static_cast<std::int64_t>(std::clamp(Hour, 0, 23)) * 60 + std::clamp(Minute, 0, 59)) *
                                  kFTMinute);
}

}  // namespace

// Entries are separated by the character 1 and scrambled one by one. Unscrambled, the first
// character carries the rights in its low two bits, and the rest is an account name, or a group
// name after a backslash. "3Ann" grants both rights, since '3' is 0x33; '1' (0x31) grants only
// Exec and '2' (0x32) only Edit.
std::vector<TAccessEntry> ReadAccessList(const std::u16string &Text) {
  std::vector<TAccessEntry> entries;
  const std::vector<ILoginAccount *> accounts = LoginServices().Accounts();
  const std::vector<TLoginGroup> groups = LoginServices().Groups();
  for (const std::u16string &raw : SplitListText(Text, u'\x01')) {
    if (raw.empty()) continue;
    const std::u16string entry = UnscramblePassword(Utf16ToUtf8(raw), false);
    if (entry.size() < 2) continue;
    TAccessEntry e;
    e.Exec = entry[0] & 1;
    e.Edit = entry[0] & 2;
    if (entry[1] == u'\\') {
      const std::u16string name = entry.substr(2);
      const bool known = std::any_of(groups.begin(), groups.end(), [&](const TLoginGroup &G) { return G.Name == name; });
      // A name that matches no present group is dropped, as is an unknown account below, so the
      // entry grants nothing.
      if (!known) continue;
      e.Group = name;
    } else {
      const std::u16string name = entry.substr(1);
      for (ILoginAccount *a : accounts)
        if (a->Name() == name) e.Account = a;
      if (!e.Account) continue;
    }
    entries.push_back(e);
  }
  return entries;
}

TEventColor::TEventColor() {
  SetDword(3, clWindowText);
  SetDword(4, clWindow);
  SetDword(6, clHighlightText);
  SetDword(7, clHighlight);
}

// Keys are in upper case, so handles that differ only in case are the same handle.
template <class T>
std::u16string THandleList<T>::HandleKey(const std::u16string &Handle) {
  return UpperCaseW(Handle);
}
// The member's body is in this source file, so other files can link it only for the item types
// instantiated here; a new type needs its own line.
template class THandleList<TEventCategory>;
template class THandleList<TEventColor>;

// Refuses an empty handle and one already in the list. For the global list, a category from
// outside the events file is stored first. The object checked in then comes back through this
// method with the file as its Storage, takes the last line and so ends the round.
bool TEventCategories::AddCategory(TEventCategory *V) {
  if (V->Handle().empty() || Find(V->Handle())) return false;
  if (this == &EventCategories() && gEventList && V->Storage != gEventList) {
    // Written as a new record; its check-in puts the file's own object here.
    V->StoredID = DCS_NO_ID;
    gEventList->UpdateItem(V);
    return true;
  }
  return Add(V);
}

// Built on first use, like the colour list and the lock below, so the order in which static
// objects start does not matter.
TEventCategories &EventCategories() {
  static TEventCategories list;
  return list;
}

TEventColorList &EventColors() {
  static TEventColorList list;
  return list;
}

TPellamCriticalSection &EventsLock() {
  static TPellamCriticalSection lock(u"EventsLock");
  return lock;
}

TEventList *GlobalEventList() { return gEventList; }
void SetGlobalEventList(TEventList *List) { gEventList = List; }

// ---- an event's categories ----

std::vector<TEventCategory *> TTimeTemplate::GetGroupList() {
  // Follows the order of the text, names a category once even if its handle is repeated, and skips
  // handles that are not loaded.
  std::vector<TEventCategory *> list;
  for (const std::u16string &piece : SplitListText(GetWStr(ttvGroups), u',')) {
    const std::u16string handle = TrimW(piece);
    if (TEventCategory *c = handle.empty() ? nullptr : EventCategories().FindCategory(handle))
      if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
  }
  return list;
}

void TTimeTemplate::SetGroupList(const std::vector<TEventCategory *> *L) {
  // Null clears the whole value, unknown handles included, while an empty list still keeps those.
  if (!L) {
    SetWStr(ttvGroups, u"");
    return;
  }
  std::u16string text;
  for (const std::u16string &piece : SplitListText(GetWStr(ttvGroups), u',')) {
    const std::u16string handle = TrimW(piece);
    // Handles of categories that are not loaded stay with the event.
    if (!handle.empty() && !EventCategories().FindCategory(handle)) text += u"," + handle;
  }
  // Kept handles come first, then the given ones. With "work,old" stored, "old" not loaded and
  // "home" given, the text is ",old,home" and becomes "old,home" once the leading comma is cut.
  for (TEventCategory *c : *L) text += u"," + c->Handle();
  const std::size_t first = text.find_first_not_of(u',');
  SetWStr(ttvGroups, first == std::u16string::npos ? u"" : text.substr(first));
}

void TTimeTemplate::UpdateColors() {
  fTextColor = clWindowText;
  fBkColor = clWindow;
  const std::vector<TEventCategory *> list = GetGroupList();
  TEventCategory *best = nullptr;
  // The heaviest category gives the colours. Walking from the back with a strict comparison lets
  // the later one win a tie: of weights 5, 9, 9 the third is taken.
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (!best || (*it)->Weight() > best->Weight()) best = *it;
  if (best) {
    fTextColor = best->TextColor();
    fBkColor = best->BkColor();
  }
}

// ---- the list ----

TEventList::TEventList(std::u16string FileName) : TDCStorageExplicitFilename(std::move(FileName)) {}

TEventList::~TEventList() {
  if (gEventList == this) gEventList = nullptr;
  // Its categories and colours are the store's items, freed with it.
  EventCategories().RemoveOf(this);
  EventColors().RemoveOf(this);
}

void TEventList::InitStorage() {
  TDCStorageExplicitFilename::InitStorage();
  fEvents.clear();
}

void TEventList::ClearStorage() {
  // The lists hold plain pointers to the store's items, so they are emptied before the base class
  // clears the store.
  fEvents.clear();
  EventCategories().RemoveOf(this);
  EventColors().RemoveOf(this);
  TDCStorageExplicitFilename::ClearStorage();
}

void TEventList::AfterConstruction() {
  TDCStorageExplicitFilename::AfterConstruction();
  // A record that was checked in already has set the pointer and is kept. The defaults exist only
  // in memory: with no ID, the first SetNotifyTemplate stores a new record.
  if (!fNotifyTemplate) {
    // The built-in reminder defaults.
    fNotifyTemplate = std::make_unique<TEventTemplate>();
    fNotifyTemplate->SetBool(ttvSoundNotify, true);
    fNotifyTemplate->SetBool(ttvDisabled, false);
    fNotifyTemplate->SetWStr(ttvSoundFile, u"RING.WAV");
    fNotifyTemplate->SetBool(71, false);
    fNotifyTemplate->SetBool(72, true);
    fNotifyTemplate->SetInt(73, 5);
    fNotifyTemplate->SetInt(74, 1);
    fNotifyTemplate->SetBool(75, true);
    fNotifyTemplate->SetInt(kRecordKind, 1);
    fNotifyIdx = DCS_NO_ID;
  }
  if (!fSettings) {
    fSettings = std::make_unique<TEventTemplate>();
    fSettings->SetInt(kRecordKind, 2);
    fSettingsIdx = DCS_NO_ID;
  }
  EnsureSystemEvents();
}

TTimeTemplate *TEventList::GetEvent(int Idx) const {
  // An index out of range gives null; the event returned belongs to the store.
  return Idx >= 0 && Idx < EventCount() ? fEvents[static_cast<std::size_t>(Idx)] : nullptr;
}

std::unique_ptr<TStoredDC> TEventList::NewItem(std::uint32_t AFlags) { return NewEventItem(AFlags); }

std::unique_ptr<TStoredDC> NewEventItem(std::uint32_t AFlags) {
  // These flag bits alone choose the class, and an unknown value gives null. The import reader
  // uses the same function, so both read the same kinds of item.
  switch (AFlags & 0xF00) {
    case kEventItemTemplate:
      return std::make_unique<TTimeTemplate>();
    case kEventItemRecord:
      return std::make_unique<TEventTemplate>();
    case kEventItemCategory:
      return std::make_unique<TEventCategory>();
    case kEventItemColor:
      return std::make_unique<TEventColor>();
    default:
      return nullptr;
  }
}

void TEventList::CheckInItems(const TDCSItemList &AItems, bool Added) {
  std::lock_guard<TPellamCriticalSection> hold(EventsLock());
  const std::vector<ILoginAccount *> accounts = LoginServices().Accounts();
  // If no account is a slave, the access values are not even read and every event gets both
  // rights.
  const bool limited = std::any_of(accounts.begin(), accounts.end(), [](ILoginAccount *A) { return A->Slave(); });
  const bool admin = !SessionRights()[kRightSlave];
  for (TStoredDC *item : AItems) {
    // Tested before the event cast, which a settings record would pass as well.
    if (auto *record = dynamic_cast<TEventTemplate *>(item)) {
      const int kind = record->GetInt(kRecordKind);
      std::unique_ptr<TEventTemplate> &kept = kind == 1 ? fNotifyTemplate : fSettings;
      if (kind != 1 && kind != 2) continue;
      if (!kept) kept = std::make_unique<TEventTemplate>();
      // The list keeps its own copy and the record's ID, so a later change is written over the
      // same record.
      kept->Assign(record);
      (kind == 1 ? fNotifyIdx : fSettingsIdx) = record->StoredID;
      continue;
    }
    if (auto *event = dynamic_cast<TTimeTemplate *>(item)) {
      if (!limited) {
        event->CanEdit = event->CanExec = true;
      } else {
        const int mode = event->GetInt(kAccessMode);
        std::vector<TAccessEntry> entries;
        if (mode == 2) entries = ReadAccessList(event->GetWStr(kAccessList));
        // A login without the slave right can edit in every mode, but in mode 2 it runs an event
        // only if listed. If the list holds just "1Ann", Ann runs the event without editing it,
        // and an unlisted admin edits it without running it.
        event->CanEdit = admin || mode == 0 || (mode == 2 && AccessMatches(entries, true));
        event->CanExec = mode == 0 || (mode == 1 && admin) || (mode == 2 && AccessMatches(entries, false));
      }
      const bool listed = std::find(fEvents.begin(), fEvents.end(), event) != fEvents.end();
      // An event the login may neither edit nor run stays out of the list.
      if ((event->CanEdit || event->CanExec) && (Added || !listed)) fEvents.push_back(event);
      event->UpdateColors();
      continue;
    }
    if (auto *category = dynamic_cast<TEventCategory *>(item)) {
      // A checked-in category is the store's own object: it is in the file already.
      EventCategories().AddCategory(category);
      continue;
    }
    if (auto *color = dynamic_cast<TEventColor *>(item)) EventColors().Add(color);
  }
}

void TEventList::ItemsDeleted(const TDCSItemList &AItems) {
  {
    // The pointers leave the lists before the base class handles the deletion, and this hold on
    // the lock ends before that call.
    std::lock_guard<TPellamCriticalSection> hold(EventsLock());
    for (TStoredDC *item : AItems) {
      if (auto *event = dynamic_cast<TTimeTemplate *>(item)) {
        if (!dynamic_cast<TEventTemplate *>(item)) DropEvent(event);
      } else if (auto *category = dynamic_cast<TEventCategory *>(item)) {
        EventCategories().Remove(category);
      } else if (auto *color = dynamic_cast<TEventColor *>(item)) {
        EventColors().Remove(color);
      }
    }
  }
  TDCStorageExplicitFilename::ItemsDeleted(AItems);
}

void TEventList::DropEvent(TTimeTemplate *T) {
  fEvents.erase(std::remove(fEvents.begin(), fEvents.end(), T), fEvents.end());
  // Cleared together with the list entry, so neither system pointer outlives its event.
  if (fReSendMailEvent == T) fReSendMailEvent = nullptr;
  if (fAnalyzeMailEvent == T) fAnalyzeMailEvent = nullptr;
}

bool TEventList::HasLeft(TStoredDC *DC) {
  // Being among the deleted items is not enough: the ID must also no longer lead to this object. A
  // local copy, as BuildSystemEvent and CanImport make, is not among them and can be stored.
  const TDCSItemList *deleted = GetDeletedItems();
  return deleted != nullptr && std::find(deleted->begin(), deleted->end(), DC) != deleted->end() &&
         ItemByDwordID(DC->StoredID) != DC;
}

TStoredDC *TEventList::UpdateItem(TStoredDC *DC, bool &IsNew) {
  // An event's identity stamp (a category's value 2 is its handle text).
  const bool event = dynamic_cast<TTimeTemplate *>(DC) != nullptr;
  // Stamped once, when the event has none; CanImport later recognizes the event by this value.
  if (event && DC->GetInt64(ttvHandle) == 0) DC->SetInt64(ttvHandle, LocalNowFT());
  TStoredDC *stored = nullptr;
  {
    std::lock_guard<TPellamCriticalSection> hold(EventsLock());
    // An event object of this list that has left it (deleted, or a one-shot
    // event whose run began) is not stored again: the store would take it
    // for a new event and append a copy that stays in the list. A caller
    // that checked the event was listed may lose that race to the deletion
    // (the main window storing a start the watcher's thread is deleting).
    if (event && HasLeft(DC)) {
      IsNew = false;
      return nullptr;
    }
    stored = TDCStorageExplicitFilename::UpdateItem(DC, IsNew);
  }
  // The exact type is compared, so settings records send no message. The message is posted after
  // the lock is released and carries a plain pointer, so the event may be gone by the time it is
  // read.
  if (stored && typeid(*stored) == typeid(TTimeTemplate))
    PostMessageSafe(MainWindow ? MainWindow() : LogWindowServices().MainWindow(), WM_EVENT_STORED, IsNew ? 1 : 0,
                    reinterpret_cast<LPARAM>(stored));
  return stored;
}

TTimeTemplate *TEventList::UpdateEvent(TTimeTemplate *T) {
  bool isNew = false;
  return dynamic_cast<TTimeTemplate *>(UpdateItem(T, isNew));
}

bool TEventList::HasEvent(const TTimeTemplate *T) {
  std::lock_guard<TPellamCriticalSection> hold(EventsLock());
  // Only compares the pointer and never reads through it, so it can be asked about an event that
  // may have been deleted.
  return std::find(fEvents.begin(), fEvents.end(), T) != fEvents.end();
}

void TEventList::DeleteEvent(TTimeTemplate *T) {
  std::lock_guard<TPellamCriticalSection> hold(EventsLock());
  DropEvent(T);
  // An event that was never stored, or whose ID now leads to another object, is only taken off the
  // list, so no other item is removed by mistake.
  if (T->StoredID != DCS_NO_ID && ItemByDwordID(T->StoredID) == T) RemoveItem(T);
}

void TEventList::StoreRecord(TEventTemplate &Value, int Kind, std::uint32_t &Idx,
                             std::unique_ptr<TEventTemplate> &Kept) {
  // With the known ID the store replaces the existing record instead of adding a second one.
  Value.StoredID = Idx;
  Value.SetInt(kRecordKind, Kind);
  if (TStoredDC *stored = TDCStorageAbstract::UpdateItem(&Value)) {
    Idx = stored->StoredID;
  } else {
    // Nothing was stored, so the value lives on in memory only and the next attempt starts as a
    // new record.
    Idx = DCS_NO_ID;
    Kept->Assign(&Value);
  }
}

void TEventList::SetNotifyTemplate(TEventTemplate &Value) { StoreRecord(Value, 1, fNotifyIdx, fNotifyTemplate); }
void TEventList::SetSettings(TEventTemplate &Value) { StoreRecord(Value, 2, fSettingsIdx, fSettings); }

TTimeTemplate *TEventList::BuildSystemEvent(int Id) {
  const std::int64_t now = LocalNowFT();
  TTimeTemplate t;
  t.SetBool(ttvCatchUp, true);
  t.SetBool(ttvRunMissed, true);
  t.SetBool(ttvOneShot, false);
  t.SetDuration(1);
  t.SetDurationType(tttbSec);
  t.SetRecur(true);
  t.SetBool(ttvSystemEvent, true);
  t.SetInt(ttvSystemEventId, Id);
  t.SetStart(now);
  // Event 1 repeats every 5 minutes; event 2 repeats every so many days, where a setting of 0
  // still means 1.
  t.SetRepeatInc(Id == 1 ? 5 : std::max(1, AnalyzeSettings().AnalyzeShedulerDays));
  t.SetRepeatBy(Id == 1 ? tttbMin : tttbDays);
  if (Id == 1) {
    t.SetName(u"ReSendMailEvent");
    t.SetDescription(u"System event ReSendMail");
    t.SetTimeAt(now);
    t.SetInt(ttvStartActions, 1);
    t.SetWStr(ttvStartActions + 1, u"12,");
  } else {
    t.SetName(u"AnalyzeMailEvent");
    t.SetDescription(u"System event AnalyzeMail");
    SetTimeOfDay(t, now, AnalyzeSettings().AnalyzeShedulerTimeToRunH, AnalyzeSettings().AnalyzeShedulerTimeToRunM);
    t.SetInt(ttvStartActions, 1);
    t.SetWStr(ttvStartActions + 1, u"13,");
  }
  // The action lines are written as stored; their classes may not be registered yet.
  t.TakeActionTexts();
  // The local object ends here; the caller gets the store's own.
  return UpdateEvent(&t);
}

void TEventList::EnsureSystemEvents() {
  std::lock_guard<TPellamCriticalSection> hold(EventsLock());
  fReSendMailEvent = fAnalyzeMailEvent = nullptr;
  // A copy, because DeleteEvent removes entries from fEvents during the walk.
  const std::vector<TTimeTemplate *> events = fEvents;
  // Walking from the back keeps the last event of each system ID and deletes earlier ones: with
  // IDs 1, 0, 1 the third stays and the first goes.
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    TTimeTemplate *e = *it;
    if (e->Name() == u"%1ReSendMailEvent%2") {
      DeleteEvent(e);
      continue;
    }
    TTimeTemplate **slot = nullptr;
    if (e->GetInt(ttvSystemEventId) == 1) slot = &fReSendMailEvent;
    if (e->GetInt(ttvSystemEventId) == 2) slot = &fAnalyzeMailEvent;
    if (!slot) continue;
    if (*slot) {
      DeleteEvent(e);
    } else {
      *slot = e;
    }
  }
  if (!fReSendMailEvent) fReSendMailEvent = BuildSystemEvent(1);
  // The analysis event follows its setting: deleted when switched off, built when switched on and
  // none was found.
  if (!AnalyzeSettings().AnalyzeSheduler && fAnalyzeMailEvent) {
    DeleteEvent(fAnalyzeMailEvent);
    fAnalyzeMailEvent = nullptr;
  } else if (AnalyzeSettings().AnalyzeSheduler && !fAnalyzeMailEvent) {
    fAnalyzeMailEvent = BuildSystemEvent(2);
  }
}

std::vector<std::u16string> TEventList::AddMailToReSendTask(const std::u16string &Urls) {
  if (!fReSendMailEvent) return {};
  std::u16string text = fReSendMailEvent->GetWStr(ttvLinkDocs);
  if (!text.empty()) text += u"\r\n";
  text += Urls;
  // The set drops repeated links and sorts them, so the stored order is that of the text, not of
  // adding.
  std::set<std::u16string> lines;
  for (const std::u16string &line : SplitLinesW(text))
    if (!line.empty()) lines.insert(line);
  std::vector<std::u16string> kept;
  for (const std::u16string &line : lines) {
    // A message link whose folder exists and still holds the message.
    std::unique_ptr<TURLContainer> url = CreateURLContainer(line);
    // The opened stream is only tested, not kept.
    if (dynamic_cast<TURLMsgID *>(url.get()) && url->OpenStream(false)) kept.push_back(line);
  }
  std::u16string joined;
  for (const std::u16string &line : kept) joined += (joined.empty() ? u"" : u"\r\n") + line;
  std::lock_guard<TPellamCriticalSection> hold(FolderLock());
  fReSendMailEvent->SetWStr(ttvLinkDocs, joined);
  // The store may answer with another object, or with null if the event has left the list, so the
  // pointer is taken anew.
  fReSendMailEvent = UpdateEvent(fReSendMailEvent);
  return kept;
}

// Stores a copy of each record, event or category itself, over its match if there is one, and
// answers false on every path.
bool TEventList::CanImport(TStoredDC *D) {
  if (auto *record = dynamic_cast<TEventTemplate *>(D)) {
    const int kind = record->GetInt(kRecordKind);
    if (kind == 1 || kind == 2) {
      // StoreRecord writes the ID and kind into its argument, so it gets a copy and the source's
      // record stays unchanged.
      TEventTemplate copy;
      copy.Assign(record);
      if (kind == 1)
        SetNotifyTemplate(copy);
      else
        SetSettings(copy);
    }
    return false;
  }
  if (auto *event = dynamic_cast<TTimeTemplate *>(D)) {
    TTimeTemplate *found = nullptr;
    // The handle identifies an event across files. Without one, the ID alone could belong to an
    // unrelated event here, so the name must agree too.
    const std::int64_t handle = event->GetInt64(ttvHandle);
    if (handle != 0) {
      for (TTimeTemplate *e : fEvents)
        if (e->GetInt64(ttvHandle) == handle) found = e;
    } else if (auto *same = dynamic_cast<TTimeTemplate *>(ItemByDwordID(event->StoredID));
               same && same->Name() == event->Name()) {
      found = same;
    }
    TTimeTemplate copy;
    copy.Assign(event);
    // The ID of the match makes this a replacement; no ID makes it a new event.
    copy.StoredID = found ? found->StoredID : DCS_NO_ID;
    bool isNew = false;
    UpdateItem(&copy, isNew);
    return false;
  }
  if (auto *category = dynamic_cast<TEventCategory *>(D)) {
    TEventCategory copy;
    copy.Assign(category);
    TEventCategory *known = EventCategories().FindCategory(category->Handle());
    // Categories are matched by handle, so one already known is replaced, not doubled.
    copy.StoredID = known ? known->StoredID : DCS_NO_ID;
    TDCStorageAbstract::UpdateItem(&copy);
  }
  return false;
}

namespace {

// Another events file read as it is: its items, without check-in into the
// global lists and without system events of its own.
class TEventFileReader : public TDCStorageExplicitFilename {
public:
  using TDCStorageExplicitFilename::TDCStorageExplicitFilename;
  std::unique_ptr<TStoredDC> NewItem(std::uint32_t AFlags) override { return NewEventItem(AFlags); }
};

}  // namespace

void ImportEventsFile(const std::u16string &FileName) {
  try {
    if (TEventList *global = GlobalEventList()) {
      auto source = CreateDCStorage<TEventFileReader>(FileName);
      global->Import(source.get());
    }
  } catch (const std::exception &e) {
    WriteExLog(u"TimeUtil", u"EventList.Import", &e);
  }
  // The file is deleted even when the import threw or no list was set, so callers must pass one
  // that may be lost. The source store has already gone out of scope.
  unlink(Utf16ToUtf8(FileName).c_str());
}
