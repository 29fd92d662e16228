#include "widgets/ui/x11_hot_keys.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

#include "config/ui/pref_program_services.h"

namespace {

constexpr std::uint32_t kNumLockSym = 0xFF7F;  // XK_Num_Lock
constexpr std::uint16_t kRelevantMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

xcb_connection_t *X11Connection() {
  auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  if (!app) return nullptr;
  if (auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>()) return x11->connection();
  return nullptr;
}

// The first key code that gives Sym, 0 for none.
std::uint8_t KeyCodeOf(xcb_key_symbols_t *Syms, std::uint32_t Sym) {
  if (!Syms || !Sym) return 0;
  xcb_keycode_t *codes = xcb_key_symbols_get_keycode(Syms, Sym);
  if (!codes) return 0;
  const std::uint8_t code = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
  std::free(codes);
  return code;
}

// The modifier bit the Num Lock key sets (Mod2 on the usual layouts).
std::uint16_t NumLockMask(xcb_connection_t *C, xcb_key_symbols_t *Syms) {
  const std::uint8_t numLock = KeyCodeOf(Syms, kNumLockSym);
  if (!numLock) return XCB_MOD_MASK_2;
  std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> reply(
      xcb_get_modifier_mapping_reply(C, xcb_get_modifier_mapping(C), nullptr), &std::free);
  if (!reply) return XCB_MOD_MASK_2;
  const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.get());
  const int perMod = reply->keycodes_per_modifier;
  for (int mod = 0; mod < 8; ++mod)
    for (int k = 0; k < perMod; ++k)
      if (codes[mod * perMod + k] == numLock) return static_cast<std::uint16_t>(1u << mod);
  return XCB_MOD_MASK_2;
}

}  // namespace

TX11HotKeyGrabber::TX11HotKeyGrabber(controls::THotKeyList &List) : fList(List) {
  fConn = X11Connection();
  if (!fConn) return;
  const xcb_setup_t *setup = xcb_get_setup(fConn);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  if (!it.rem) {
    fConn = nullptr;
    return;
  }
  fRoot = it.data->root;
  fSyms = xcb_key_symbols_alloc(fConn);
  fNumLockMask = NumLockMask(fConn, fSyms);
  QCoreApplication::instance()->installNativeEventFilter(this);
}

TX11HotKeyGrabber::~TX11HotKeyGrabber() {
  if (!fConn) return;
  for (const TGrab &g : fGrabs) Ungrab(g);
  fGrabs.clear();
  xcb_flush(fConn);
  if (auto *app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  if (fSyms) xcb_key_symbols_free(fSyms);
}

void TX11HotKeyGrabber::Ungrab(const TGrab &G) {
  for (std::uint16_t lock : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK)})
    for (std::uint16_t num : {std::uint16_t(0), fNumLockMask})
      xcb_ungrab_key(fConn, G.KeyCode, fRoot, static_cast<std::uint16_t>(G.Mask | lock | num));
}

bool TX11HotKeyGrabber::RegisterHotKey(int Id, std::uint16_t Modifiers, std::uint8_t VirtualKey) {
  if (!fConn) return false;
  const std::uint8_t code = KeyCodeOf(fSyms, VirtualKeyToKeySym(VirtualKey));
  if (!code) return false;
  std::uint16_t mask = 0;
  if (Modifiers & controls::MOD_SHIFT) mask |= XCB_MOD_MASK_SHIFT;
  if (Modifiers & controls::MOD_CONTROL) mask |= XCB_MOD_MASK_CONTROL;
  if (Modifiers & controls::MOD_ALT) mask |= XCB_MOD_MASK_1;
  for (const TGrab &g : fGrabs)
    if (g.KeyCode == code && g.Mask == mask) return false;  // held for another id already
  const TGrab grab{Id, code, mask};
  // With and without Caps Lock and Num Lock, so that the key works in every
  // lock state; another client's grab of any of them refuses the whole.
  std::vector<xcb_void_cookie_t> cookies;
  for (std::uint16_t lock : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK)})
    for (std::uint16_t num : {std::uint16_t(0), fNumLockMask})
      cookies.push_back(xcb_grab_key_checked(fConn, 1, fRoot, static_cast<std::uint16_t>(mask | lock | num), code,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  bool ok = true;
  for (xcb_void_cookie_t c : cookies)
    if (xcb_generic_error_t *e = xcb_request_check(fConn, c)) {
      ok = false;
      std::free(e);
    }
  if (!ok) {
    Ungrab(grab);
    xcb_flush(fConn);
    return false;
  }
  fGrabs.push_back(grab);
  return true;
}

void TX11HotKeyGrabber::UnregisterHotKey(int Id) {
  if (!fConn) return;
  for (auto it = fGrabs.begin(); it != fGrabs.end(); ++it)
    if (it->Id == Id) {
      Ungrab(*it);
      fGrabs.erase(it);
      // A round trip, so that the key is free for other programs once this returns.
      std::free(xcb_get_input_focus_reply(fConn, xcb_get_input_focus(fConn), nullptr));
      return;
    }
}

bool TX11HotKeyGrabber::nativeEventFilter(const QByteArray &EventType, void *Message, qintptr *) {
  if (EventType != "xcb_generic_event_t" || !Message) return false;
  auto *ev = static_cast<xcb_generic_event_t *>(Message);
  if ((ev->response_type & 0x7F) != XCB_KEY_PRESS) return false;
  auto *key = reinterpret_cast<xcb_key_press_event_t *>(ev);
  if (key->event != fRoot) return false;
  const std::uint16_t state = key->state & kRelevantMods;
  for (const TGrab &g : fGrabs)
    if (g.KeyCode == key->detail && g.Mask == state) {
      const int id = g.Id;
      // The handler may change the bindings: nothing of the loop is used after it.
      fList.HotKeyPressed(id);
      return true;
    }
  return false;
}

namespace {

TX11HotKeyGrabber *gProgramGrabber = nullptr;

// Called from the application's destructor while the display connection is
// still open: the list lets go of its grabs before the grabber goes.
void ReleaseProgramGrabber() {
  controls::ProgramHotKeyList().SetGrabber(nullptr);
  delete gProgramGrabber;
  gProgramGrabber = nullptr;
}

}  // namespace

void InstallProgramHotKeys() {
  controls::THotKeyList &list = controls::ProgramHotKeyList();
  ProgramPrefNeighbours().HotKeys = &list;
  if (gProgramGrabber || !QCoreApplication::instance()) return;
  gProgramGrabber = new TX11HotKeyGrabber(list);
  qAddPostRoutine(ReleaseProgramGrabber);
  list.SetGrabber(gProgramGrabber);
}
