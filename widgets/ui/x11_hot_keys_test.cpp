// The system-wide hot keys on a private Xvfb display: the grabs the list
// makes as another X client sees them, xdotool pressing the keys while
// another window has the focus, and a combination another client holds.

#include "widgets/ui/x11_hot_keys.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "foundation/ui/xvfb_test_support.h"

namespace {

constexpr std::uint16_t kCtrlAltF7 = 0x4000 | 0x8000 | 0x76, kCtrlAltF8 = 0x4000 | 0x8000 | 0x77;

// Serves Qt's events until Done answers true or 20 seconds have passed.
bool WaitFor(const std::function<bool()> &Done) {
  QElapsedTimer t;
  t.start();
  while (!Done()) {
    if (t.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A second X client: it tries grabs of its own and owns a window that takes the focus.
class TOtherClient {
public:
  TOtherClient() {
    fConn = xcb_connect(nullptr, nullptr);
    fScreen = xcb_setup_roots_iterator(xcb_get_setup(fConn)).data;
    fSyms = xcb_key_symbols_alloc(fConn);
  }
  ~TOtherClient() {
    xcb_key_symbols_free(fSyms);
    xcb_disconnect(fConn);
  }
  std::uint8_t Code(std::uint32_t Sym) {
    xcb_keycode_t *c = xcb_key_symbols_get_keycode(fSyms, Sym);
    const std::uint8_t code = c ? c[0] : 0;
    std::free(c);
    return code;
  }
  // Grabs Ctrl+Alt+Sym on the root window; true when the server gave it.
  bool Grab(std::uint32_t Sym) {
    xcb_generic_error_t *e = xcb_request_check(
        fConn, xcb_grab_key_checked(fConn, 1, fScreen->root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, Code(Sym),
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(e);
    return e == nullptr;
  }
  void Ungrab(std::uint32_t Sym) {
    xcb_ungrab_key(fConn, Code(Sym), fScreen->root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    // A round trip: the server has handled the ungrab before the grabber's
    // connection asks for the same key (requests of two clients interleave).
    free(xcb_get_input_focus_reply(fConn, xcb_get_input_focus(fConn), nullptr));
  }
  // True when Ctrl+Alt+Sym is free for a grab (taken and given back at once).
  bool CanGrab(std::uint32_t Sym) {
    const bool ok = Grab(Sym);
    if (ok) Ungrab(Sym);
    return ok;
  }
  // The key of Sym gives Sym alone at every level: the server's keymap puts
  // the switch to a virtual terminal on Ctrl+Alt+F7, which the server itself
  // takes, and a key of one keysym has no such action.
  void PlainKey(std::uint32_t Sym) {
    const std::uint8_t code = Code(Sym);
    xcb_get_keyboard_mapping_reply_t *r =
        xcb_get_keyboard_mapping_reply(fConn, xcb_get_keyboard_mapping(fConn, code, 1), nullptr);
    const int per = r ? r->keysyms_per_keycode : 1;
    std::free(r);
    std::vector<xcb_keysym_t> syms(static_cast<std::size_t>(per), Sym);
    xcb_change_keyboard_mapping(fConn, 1, code, static_cast<std::uint8_t>(per), syms.data());
    free(xcb_get_input_focus_reply(fConn, xcb_get_input_focus(fConn), nullptr));  // a round trip
  }
  // A window of this client, mapped and given the input focus.
  void FocusOwnWindow() {
    const xcb_window_t w = xcb_generate_id(fConn);
    xcb_create_window(fConn, XCB_COPY_FROM_PARENT, w, fScreen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, fScreen->root_visual, 0, nullptr);
    xcb_map_window(fConn, w);
    xcb_set_input_focus(fConn, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(fConn, xcb_get_input_focus(fConn), nullptr));  // a round trip
    fWindow = w;
  }
  xcb_window_t FocusedWindow() {
    xcb_get_input_focus_reply_t *r = xcb_get_input_focus_reply(fConn, xcb_get_input_focus(fConn), nullptr);
    const xcb_window_t w = r ? r->focus : 0;
    std::free(r);
    return w;
  }
  xcb_window_t fWindow = 0;

private:
  xcb_connection_t *fConn;
  xcb_screen_t *fScreen;
  xcb_key_symbols_t *fSyms;
};

constexpr std::uint32_t kF7 = 0xFFC4, kF8 = 0xFFC5;

void Press(const std::string &Keys) { peer_tool::RunTool({"xdotool", "key", Keys}, ""); }

}  // namespace

TEST(X11HotKeys, WithoutAnX11DisplayARegistrationFailsQuietly) {
  controls::THotKeyList list;
  TX11HotKeyGrabber grabber(list);
  list.SetGrabber(&grabber);
  EXPECT_FALSE(grabber.Available());
  EXPECT_FALSE(grabber.RegisterHotKey(1000, controls::MOD_CONTROL, 0x76));
  int runs = 0;
  list.SetHandler(1001, [&](TObject *) { ++runs; });
  list.SetHKey(1001, kCtrlAltF7);
  EXPECT_EQ(list.GetHKey(1001), kCtrlAltF7);
  list.SetGrabber(nullptr);
}

// Runs on the Xvfb display only.
TEST(X11HotKeys, DISABLED_GrabsPressesAndTakenCombinations) {
  controls::THotKeyList list;
  TX11HotKeyGrabber grabber(list);
  list.SetGrabber(&grabber);
  ASSERT_TRUE(grabber.Available());
  TOtherClient other;
  other.PlainKey(0xFFC4);
  other.PlainKey(0xFFC5);

  // A key before the handler grabs nothing; the handler then grabs it.
  int runs = 0;
  list.SetHKey(1001, kCtrlAltF7);
  EXPECT_TRUE(other.CanGrab(kF7));
  list.SetHandler(1001, [&](TObject *) { ++runs; });
  EXPECT_FALSE(other.CanGrab(kF7));

  // Pressed while another client's window has the focus, in every lock state.
  other.FocusOwnWindow();
  ASSERT_EQ(other.FocusedWindow(), other.fWindow);
  Press("ctrl+alt+F7");
  EXPECT_TRUE(WaitFor([&] { return runs == 1; })) << runs;
  Press("Num_Lock");
  Press("Caps_Lock");
  Press("ctrl+alt+F7");
  EXPECT_TRUE(WaitFor([&] { return runs == 2; })) << runs;
  Press("Num_Lock");
  Press("Caps_Lock");

  // A combination the other client grabbed first never fires and raises nothing.
  ASSERT_TRUE(other.Grab(kF8));
  int taken = 0;
  list.SetHandler(1002, [&](TObject *) { ++taken; });
  list.SetHKey(1002, kCtrlAltF8);
  Press("ctrl+alt+F8");
  Press("ctrl+alt+F7");  // served after the press of F8
  EXPECT_TRUE(WaitFor([&] { return runs == 3; })) << runs;
  EXPECT_EQ(taken, 0);
  other.Ungrab(kF8);

  // Key 0 gives the grab back and keeps the record.
  list.SetHKey(1001, 0);
  EXPECT_TRUE(other.CanGrab(kF7));
  EXPECT_EQ(list.Count(), 2);
  list.SetGrabber(nullptr);
}

TEST(X11HotKeys, GrabsPressesAndTakenCombinationsOnXvfb) {
  PELLAM_NEED_XVFB();
  if (!peer_tool::HaveTool("xdotool")) {
    if (fixtures::InCI()) FAIL() << "xdotool is missing (scripts/install-deps.sh --test installs it)";
    GTEST_SKIP() << "xdotool is missing";
  }
  TXvfbServer xvfb(640, 480);
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  std::string output;
  EXPECT_EQ(RunSelfOnDisplay(xvfb.Display(), "X11HotKeys.DISABLED_GrabsPressesAndTakenCombinations", {}, output), 0)
      << output;
}
