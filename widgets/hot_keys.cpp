/*
 * Binds key combinations to handlers by id and keeps the platform's grabs in step with them. Keys
 * come in through SetHKey and handlers through SetHandler, in either order; whichever completes
 * the pair causes the grab. A press travels back from the grabber through HotKeyPressed to the
 * handler. Every change releases the old grab before it touches the record, because the release is
 * skipped once key or handler is missing. The settings reach the program's one list through two
 * hooks installed at start-up, and a separate table turns virtual key codes into X11 key symbols.
 */
#include "widgets/hot_keys.h"

#include <exception>

#include "config/settings_services.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"

namespace controls {

namespace {

// The flags of a stored shortcut, which differ from the MOD_ values a grab takes; Register
// translates between them.
constexpr std::uint16_t kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;

struct TNamedHotKey {
  int Id;
  int Message;
  const char16_t *English;
};
// Ids and message numbers both have gaps (there is no 1004, and 2315 follows 2062), so neither can
// be computed from the other.
constexpr TNamedHotKey kNames[] = {
    {1000, 2054, u"Send mail from all accounts"},
    {1001, 2055, u"Check mail for all accounts"},
    {1002, 2056, u"Send mail from current account"},
    {1003, 2057, u"Check mail for current account"},
    {1005, 2058, u"Invoke Address Book"},
    {1006, 2059, u"Open Rollwire messages"},
    {1007, 2060, u"Create a new message"},
    {1008, 2061, u"System Tray Restore/Minimise"},
    {1009, 2062, u"Invoke SmartPellam(TM)"},
    {1010, 2315, u"Invoke Mail Chat"},
};

}  // namespace

std::u16string HotKeyName(int Id) {
  for (const TNamedHotKey &n : kNames)
    if (n.Id == Id) return GetLngStringDef(n.Message, n.English);
  return {};
}

// The low byte is the key and the top three bits are the modifiers: 0xC076 gives MOD_CONTROL |
// MOD_ALT = 3 and key 0x76.
void THotKeyRecord::Register(THotKeyGrabber *Grabber) {
  if (!HKey || !Handler || !Grabber) return;
  std::uint16_t mods = 0;
  if (HKey & kShift) mods |= MOD_SHIFT;
  if (HKey & kCtrl) mods |= MOD_CONTROL;
  if (HKey & kAlt) mods |= MOD_ALT;
  // A refusal is not reported: the binding then never fires.
  Grabber->RegisterHotKey(ID, mods, static_cast<std::uint8_t>(HKey & 0xFF));
}

// Whether a grab was granted is not recorded, so a grabber must expect a release for an id it
// refused or has already released.
void THotKeyRecord::Unregister(THotKeyGrabber *Grabber) {
  if (!HKey || !Handler || !Grabber) return;
  Grabber->UnregisterHotKey(ID);
}

// The grabber has to outlive the list, or be detached first with SetGrabber(nullptr).
THotKeyList::~THotKeyList() {
  for (auto &r : fItems) r->Unregister(fGrabber);
}

void THotKeyList::SetGrabber(THotKeyGrabber *Grabber) {
  if (Grabber == fGrabber) return;
  // The old grabber releases everything before the new one is asked. With nullptr the keys and
  // handlers stay in the records, ready for a later grabber.
  for (auto &r : fItems) r->Unregister(fGrabber);
  fGrabber = Grabber;
  for (auto &r : fItems) r->Register(fGrabber);
}

THotKeyRecord *THotKeyList::Item(int Idx) {
  if (Idx < 0 || Idx >= Count()) return nullptr;
  return fItems[static_cast<std::size_t>(Idx)].get();
}

::THotKeyRecord THotKeyList::GetItem(int Position) {
  ::THotKeyRecord r;
  // Two types share this name: the unqualified one is the binding in this namespace, the global
  // one is the plain id and name handed out.
  if (THotKeyRecord *i = Item(Position)) {
    r.Id = static_cast<std::uint32_t>(i->ID);
    r.Name = i->GetName();
  }
  return r;
}

THotKeyRecord *THotKeyList::Find(int Id) {
  for (auto &r : fItems)
    if (r->ID == Id) return r.get();
  return nullptr;
}

THotKeyRecord &THotKeyList::FindOrAdd(int Id) {
  if (THotKeyRecord *r = Find(Id)) return *r;
  // The records are held by pointer, so references to them stay valid when the vector grows.
  fItems.push_back(std::make_unique<THotKeyRecord>());
  fItems.back()->ID = Id;
  return *fItems.back();
}

std::uint32_t THotKeyList::GetHKey(std::uint32_t Id) {
  THotKeyRecord *r = Find(static_cast<int>(Id));
  return r ? r->HKey : 0;
}

void THotKeyList::SetHKey(std::uint32_t Id, std::uint32_t Key) {
  // Cut to 16 bits before the test for 0, so a value such as 0x10000 counts as no key and clears
  // the binding.
  const auto key = static_cast<std::uint16_t>(Key);
  if (key != 0) {
    THotKeyRecord &r = FindOrAdd(static_cast<int>(Id));
    // An unchanged key keeps its grab; a combination refused earlier is not tried again here
    // either.
    if (r.HKey == key) return;
    r.Unregister(fGrabber);
    r.HKey = key;
    r.Register(fGrabber);
  } else if (THotKeyRecord *r = Find(static_cast<int>(Id))) {
    // Must come before the key is cleared: with HKey at 0 Unregister returns at once and the grab
    // would stay.
    r->Unregister(fGrabber);
    r->HKey = 0;
  }
}

void THotKeyList::SetHandler(int Id, TNotifyEvent V) {
  if (V) {
    THotKeyRecord &r = FindOrAdd(Id);
    r.Unregister(fGrabber);
    r.Handler = std::move(V);
    r.Register(fGrabber);
  } else if (THotKeyRecord *r = Find(Id)) {
    // Unregistered with its handler still set (the grab is only held then);
    // the handler itself stays.
    r->Unregister(fGrabber);
  }
}

void THotKeyList::HotKeyPressed(int Id) {
  // The first test is needed because calling an empty std::function throws, and this call stands
  // outside the try block.
  if (Suspended && Suspended()) return;
  THotKeyRecord *r = Find(Id);
  if (!r || !r->Handler) return;
  try {
    r->Handler(this);
  } catch (const std::exception &e) {
    WriteExLog(u"PLHotKey", u"1", &e);
  } catch (...) {
    WriteExLog(u"PLHotKey", u"1");
  }
}

THotKeyList &ProgramHotKeyList() {
  // Built on first use, so the list is ready even when other static objects ask for it during
  // start-up.
  static THotKeyList list;
  return list;
}

namespace {

// The settings read the keys of the program's list and load them into it.
struct THookFiller {
  THookFiller() {
    // The hooks look the list up when they are called, so installing them does not create it.
    SettingsSectionServices().Hotkeys = [] {
      std::vector<THotkeyState> states;
      THotKeyList &l = ProgramHotKeyList();
      for (int i = 0; i < l.Count(); ++i)
        if (THotKeyRecord *r = l.Item(i)) states.push_back({r->ID, r->HKey});
      return states;
    };
    SettingsSectionServices().SetHotkey = [](int Id, std::uint16_t Key) {
      ProgramHotKeyList().SetHKey(static_cast<std::uint32_t>(Id), Key);
    };
  }
} gHookFiller;

}  // namespace

}  // namespace controls

// Letters map to the lower-case symbols, 'A' 0x41 to 0x61. The function and keypad ranges keep
// their order, so an offset is enough: F7 is 0x76 and gives 0xFFBE + 6 = 0xFFC4.
std::uint32_t VirtualKeyToKeySym(std::uint8_t VK) {
  if (VK >= '0' && VK <= '9') return VK;                 // XK_0 .. XK_9
  if (VK >= 'A' && VK <= 'Z') return VK + 0x20;          // XK_a .. XK_z
  if (VK >= 0x70 && VK <= 0x87) return 0xFFBE + (VK - 0x70);  // F1 .. F24
  if (VK >= 0x60 && VK <= 0x69) return 0xFFB0 + (VK - 0x60);  // keypad 0 .. 9
  switch (VK) {
    case 0x08: return 0xFF08;  // BackSpace
    case 0x09: return 0xFF09;  // Tab
    case 0x0D: return 0xFF0D;  // Return
    case 0x13: return 0xFF13;  // Pause
    case 0x1B: return 0xFF1B;  // Escape
    case 0x20: return 0x0020;  // space
    case 0x21: return 0xFF55;  // Prior
    case 0x22: return 0xFF56;  // Next
    case 0x23: return 0xFF57;  // End
    case 0x24: return 0xFF50;  // Home
    case 0x25: return 0xFF51;  // Left
    case 0x26: return 0xFF52;  // Up
    case 0x27: return 0xFF53;  // Right
    case 0x28: return 0xFF54;  // Down
    case 0x2C: return 0xFF61;  // Print
    case 0x2D: return 0xFF63;  // Insert
    case 0x2E: return 0xFFFF;  // Delete
    case 0x6A: return 0xFFAA;  // KP_Multiply
    case 0x6B: return 0xFFAB;  // KP_Add
    case 0x6D: return 0xFFAD;  // KP_Subtract
    case 0x6E: return 0xFFAE;  // KP_Decimal
    case 0x6F: return 0xFFAF;  // KP_Divide
    default: return 0;
  }
}
