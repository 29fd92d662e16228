#pragma once
// The system-wide hot keys on X11: each combination is grabbed on the root
// window through xcb, with and without Num Lock and Caps Lock, and the key
// presses come back through a native event filter of the application. On
// Wayland and on the offscreen platform there is no such grab: every
// registration fails quietly, as for a combination another program holds.

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <vector>

#include "widgets/hot_keys.h"

class TX11HotKeyGrabber : public controls::THotKeyGrabber, public QAbstractNativeEventFilter {
public:
  // Reports the pressed combinations to List; installs its filter on the
  // application when it runs on an X11 display.
  explicit TX11HotKeyGrabber(controls::THotKeyList &List);
  // Releases every grab it holds and removes the filter.
  ~TX11HotKeyGrabber() override;
  TX11HotKeyGrabber(const TX11HotKeyGrabber &) = delete;
  TX11HotKeyGrabber &operator=(const TX11HotKeyGrabber &) = delete;

  // True on an X11 display.
  bool Available() const { return fConn != nullptr; }
  bool RegisterHotKey(int Id, std::uint16_t Modifiers, std::uint8_t VirtualKey) override;
  void UnregisterHotKey(int Id) override;
  bool nativeEventFilter(const QByteArray &EventType, void *Message, qintptr *Result) override;

private:
  struct TGrab {
    int Id;
    std::uint8_t KeyCode;
    std::uint16_t Mask;  // xcb modifier mask of Shift, Control and Mod1 (Alt)
  };
  void Ungrab(const TGrab &G);
  controls::THotKeyList &fList;
  struct xcb_connection_t *fConn = nullptr;
  std::uint32_t fRoot = 0;
  struct _XCBKeySymbols *fSyms = nullptr;
  std::uint16_t fNumLockMask = 0;
  std::vector<TGrab> fGrabs;
};

// The program's hot keys on this display: the program's list gets the
// grabber and the preferences' hot-key page reads the list. The main window
// calls it once it exists.
void InstallProgramHotKeys();
