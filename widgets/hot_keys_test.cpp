/*
 * Checks the hot-key list against a fake grabber that logs every grab and release as text. Most
 * tests set up a binding, clear the log and then compare the exact calls one further step causes,
 * so the order of release and grab is checked as well. Presses are simulated by calling
 * HotKeyPressed directly, which needs no grabber. The last two tests cover the id names and the
 * key symbols.
 */
#include "widgets/hot_keys.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using TList = controls::THotKeyList;

namespace {

// Records every grab and release; refuses the combinations in Taken.
class TFakeGrabber : public controls::THotKeyGrabber {
public:
  bool RegisterHotKey(int Id, std::uint16_t Modifiers, std::uint8_t VirtualKey) override {
    // A grab reads "+id:modifiers:key" in decimal; to_string widens the key byte to a number, so
    // 'K' appears as 75.
    Calls.push_back("+" + std::to_string(Id) + ":" + std::to_string(Modifiers) + ":" + std::to_string(VirtualKey));
    return true;
  }
  void UnregisterHotKey(int Id) override { Calls.push_back("-" + std::to_string(Id)); }
  std::vector<std::string> Calls;
};

// Ctrl, Alt and F7 together are 0xC076.
constexpr std::uint16_t kCtrlAltF7 = 0x4000 | 0x8000 | 0x76;

}  // namespace

TEST(HotKeyList, AKeyBeforeTheHandlerRegistersNothingAndTheHandlerThenRegistersIt) {
  TFakeGrabber g;
  TList list(&g);
  list.SetHKey(1001, kCtrlAltF7);
  EXPECT_TRUE(g.Calls.empty());
  list.SetHandler(1001, [](TObject *) {});
  // Ctrl and Alt become MOD_CONTROL | MOD_ALT, F7 its virtual key 0x76.
  EXPECT_EQ(g.Calls, (std::vector<std::string>{"+1001:3:118"}));
}

TEST(HotKeyList, TheSameKeyAgainKeepsTheGrabAndAnotherKeyGrabsAnew) {
  TFakeGrabber g;
  TList list(&g);
  list.SetHandler(1000, [](TObject *) {});
  list.SetHKey(1000, kCtrlAltF7);
  g.Calls.clear();
  list.SetHKey(1000, kCtrlAltF7);
  EXPECT_TRUE(g.Calls.empty());
  list.SetHKey(1000, 0x2000 | 'K');
  // The release comes first. Shift becomes MOD_SHIFT, which is 4.
  EXPECT_EQ(g.Calls, (std::vector<std::string>{"-1000", "+1000:4:75"}));
}

TEST(HotKeyList, KeyZeroUnregistersAndKeepsTheRecord) {
  TFakeGrabber g;
  TList list(&g);
  list.SetHandler(1005, [](TObject *) {});
  list.SetHKey(1005, kCtrlAltF7);
  g.Calls.clear();
  list.SetHKey(1005, 0);
  EXPECT_EQ(g.Calls, (std::vector<std::string>{"-1005"}));
  EXPECT_EQ(list.Count(), 1);
  ASSERT_NE(list.Item(0), nullptr);
  EXPECT_EQ(list.Item(0)->ID, 1005);
  EXPECT_EQ(list.GetItem(0).Id, 1005u);
  EXPECT_EQ(list.GetItem(0).Name, u"Invoke Address Book");
  EXPECT_EQ(list.GetHKey(1005), 0u);
  EXPECT_EQ(list.Item(1), nullptr);
  EXPECT_EQ(list.Item(-1), nullptr);
  // Key 0 for an id without a record makes none.
  list.SetHKey(1006, 0);
  EXPECT_EQ(list.Count(), 1);
}

TEST(HotKeyList, AnEmptyHandlerUnregistersAndTheDestructorReleasesTheRest) {
  // Declared outside the block so that it outlives the list, whose destructor still calls it.
  TFakeGrabber g;
  {
    TList list(&g);
    list.SetHandler(1002, [](TObject *) {});
    list.SetHKey(1002, kCtrlAltF7);
    list.SetHandler(1003, [](TObject *) {});
    list.SetHKey(1003, 0x4000 | 'Q');
    g.Calls.clear();
    list.SetHandler(1002, nullptr);
    EXPECT_EQ(g.Calls, (std::vector<std::string>{"-1002"}));
    g.Calls.clear();
  }
  // 1002 is released a second time: its record kept key and handler, and the list does not
  // remember that the grab is gone. The order is that in which the records were made.
  EXPECT_EQ(g.Calls, (std::vector<std::string>{"-1002", "-1003"}));
}

TEST(HotKeyList, APressRunsTheHandlerUnlessSuspendedAndAThrowGoesNoFurther) {
  TList list;
  int runs = 0;
  TObject *sender = nullptr;
  list.SetHandler(1007, [&](TObject *S) {
    ++runs;
    sender = S;
  });
  list.SetHandler(1008, [](TObject *) { throw std::runtime_error("handler failed"); });
  // No key was set for 1007; a press is matched by id alone.
  list.HotKeyPressed(1007);
  EXPECT_EQ(runs, 1);
  // The list has two base classes, so the pointer is converted to TObject before the addresses are
  // compared.
  EXPECT_EQ(sender, static_cast<TObject *>(&list));
  bool suspended = true;  // the key token missing for two polls
  list.Suspended = [&] { return suspended; };
  list.HotKeyPressed(1007);
  EXPECT_EQ(runs, 1);
  // Lifted first, as otherwise the throwing handler would not run and the next check would prove
  // nothing.
  suspended = false;
  EXPECT_NO_THROW(list.HotKeyPressed(1008));
  // An id without a record is ignored.
  EXPECT_NO_THROW(list.HotKeyPressed(4711));
}

TEST(HotKeyList, ANewGrabberTakesOverTheRegisteredBindings) {
  TFakeGrabber a, b;
  TList list(&a);
  list.SetHandler(1001, [](TObject *) {});
  list.SetHKey(1001, kCtrlAltF7);
  list.SetHKey(1002, 0x4000 | 'A');  // no handler: never grabbed
  a.Calls.clear();
  list.SetGrabber(&b);
  EXPECT_EQ(a.Calls, (std::vector<std::string>{"-1001"}));
  EXPECT_EQ(b.Calls, (std::vector<std::string>{"+1001:3:118"}));
  // Makes b release its grab and leaves the destructor no grabber to call.
  list.SetGrabber(nullptr);
}

TEST(HotKeyList, NamesOfTheIds) {
  EXPECT_EQ(controls::HotKeyName(1000), u"Send mail from all accounts");
  EXPECT_EQ(controls::HotKeyName(1010), u"Invoke Mail Chat");
  EXPECT_EQ(controls::HotKeyName(1004), u"");
}

TEST(HotKeyList, VirtualKeysAsKeySymbols) {
  // The cases take in both ends of the function keys, 0x70 and 0x87, and a code without a symbol,
  // which gives 0.
  const std::pair<std::uint8_t, std::uint32_t> cases[] = {
      {'A', 0x61}, {'7', 0x37}, {0x70, 0xFFBE}, {0x76, 0xFFC4}, {0x87, 0xFFD5}, {0x2E, 0xFFFF}, {0x60, 0xFFB0}, {0x01, 0}};
  for (const auto &[vk, sym] : cases) EXPECT_EQ(VirtualKeyToKeySym(vk), sym) << int(vk);
}
