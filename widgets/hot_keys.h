#pragma once
// The system-wide hot keys: the program's bindings of key combinations that
// work while any program has the focus to a few of its commands. The list
// registers a binding with the platform's key grabber exactly when it has
// both a key and a handler; the grabber reports a pressed combination back
// by id (HotKeyPressed). Without a grabber, or when the grabber refuses a
// combination (another program holds it, the platform has no such grab), the
// binding simply never fires; nothing is reported.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/pref_neighbours.h"
#include "platform/object.h"

namespace controls {

// The modifier flags a grab takes.
constexpr std::uint16_t MOD_ALT = 0x0001, MOD_CONTROL = 0x0002, MOD_SHIFT = 0x0004;

// The platform's grab of a combination for the whole desktop, by id.
class THotKeyGrabber {
public:
  virtual ~THotKeyGrabber() = default;
  // False when the combination cannot be had; nothing stays grabbed then.
  virtual bool RegisterHotKey(int Id, std::uint16_t Modifiers, std::uint8_t VirtualKey) = 0;
  virtual void UnregisterHotKey(int Id) = 0;
};

using TNotifyEvent = std::function<void(TObject *Sender)>;

// The display name of a hot-key id ("" for an unknown one).
std::u16string HotKeyName(int Id);

// One binding; HKey is a shortcut (key code in the low byte, scShift, scCtrl
// and scAlt above it), 0 for none.
class THotKeyRecord : public TObject {
public:
  int ID = 0;
  std::uint16_t HKey = 0;
  TNotifyEvent Handler;
  std::u16string GetName() const { return HotKeyName(ID); }
  // Both do nothing unless the record has a key and a handler.
  void Register(THotKeyGrabber *Grabber);
  void Unregister(THotKeyGrabber *Grabber);
};

class THotKeyList : public ::THotKeyList, public TObject {
public:
  explicit THotKeyList(THotKeyGrabber *Grabber = nullptr) : fGrabber(Grabber) {}
  // Unregisters every item that has a handler.
  ~THotKeyList() override;
  THotKeyList(const THotKeyList &) = delete;
  THotKeyList &operator=(const THotKeyList &) = delete;

  // The grabber the bindings go to: the registered ones leave the old one
  // and are registered with the new one (nullptr: none).
  void SetGrabber(THotKeyGrabber *Grabber);
  THotKeyGrabber *Grabber() const { return fGrabber; }

  int Count() override { return static_cast<int>(fItems.size()); }
  // The record at a position, nullptr outside 0 .. Count - 1.
  THotKeyRecord *Item(int Idx);
  // The id and name of the record at a position (an empty one outside).
  ::THotKeyRecord GetItem(int Position) override;
  // The key of the record with that id, 0 when there is none.
  std::uint32_t GetHKey(std::uint32_t Id) override;
  // A key other than 0 is given to the record of the id (made when missing),
  // registered again when it changed; 0 unregisters the record and clears
  // its key, and the record stays.
  void SetHKey(std::uint32_t Id, std::uint32_t Key) override;
  // A handler is given to the record of the id (made when missing), which is
  // registered again; an empty one unregisters the record and its handler stays.
  void SetHandler(int Id, TNotifyEvent V);

  // The grabber reports a pressed combination: the handler of the record of
  // that id runs with the list as sender, unless Suspended answers true. An
  // exception from the handler goes to the exception log and no further.
  void HotKeyPressed(int Id);
  std::function<bool()> Suspended = [] { return false; };

private:
  THotKeyRecord *Find(int Id);
  THotKeyRecord &FindOrAdd(int Id);
  THotKeyGrabber *fGrabber;
  std::vector<std::unique_ptr<THotKeyRecord>> fItems;
};

// The one list of the program; the settings' hot-key hooks read and set it.
THotKeyList &ProgramHotKeyList();

}  // namespace controls

// The virtual key code of a shortcut's low byte as an X11 key symbol (0 for
// a code with none): letters and digits, F1 to F24, the editing, cursor and
// keypad keys.
std::uint32_t VirtualKeyToKeySym(std::uint8_t VirtualKey);
