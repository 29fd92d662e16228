/*
 * Runs the macro data provider through its C function table, as a plug-in would, and expands a
 * macro of a real plug-in library. The provider tests put a map of items behind the interface and
 * check return counts, buffers and stored text. The fixture loads the library into the global
 * plug-in list that template processors draw on.
 */
#include "plugins/plx_macros.h"

#include <gtest/gtest.h>

#include <map>

#include "foundation/charsets.h"
#include "platform/utf.h"
#include "plugins/pellam_plugin.h"
#include "templates/template_processor.h"

namespace {

// Template-side items kept in a map.
class TItems : public TPLXMacroStringAdaptor {
public:
  // Checks for the key first because operator[] would insert an empty item and change ItemCount.
  std::string GetStr(int Idx) override { return Items.count(Idx) ? Items[Idx] : std::string(); }
  void SetStr(int Idx, const std::string &S) override { Items[Idx] = S; }
  int ItemCount() override { return static_cast<int>(Items.size()); }
  std::map<int, std::string> Items;
};

TEST(PLXMacroProvider, GetDataByIDFollowsTheBufferRule) {
  TItems items;
  items.Items[4] = "seven b";
  auto *a = new TPLXMacroProviderIntf(items);
  TPLXRef<IPLXMacroDataProvider> p(a->Intf());
  char buf[16] = "..............";
  const struct {
    bool Null;
    std::int32_t Size, Want;
    const char *After;
  } cases[] = {
      {true, 0, 7, ".............."},
      {false, 3, 3, "sev..........."},
      {false, 0, 0, "sev..........."},
      {false, 16, 7, "seven b......."},
  };
  // The cases share one buffer, so their order matters: size 0 must leave the "sev" written before
  // it, and size 16 must add no terminator after "seven b".
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Size);
    EXPECT_EQ(p->lpVtbl->GetDataByID(p.Get(), 4, c.Null ? nullptr : buf, c.Size), c.Want);
    EXPECT_STREQ(buf, c.After);
  }
  // p still holds its reference, so the object outlives the detached view.
  a->Detach();
  EXPECT_EQ(p->lpVtbl->GetDataByID(p.Get(), 4, nullptr, 0), 0) << "nothing is read after the call";
}

TEST(PLXMacroProvider, SetDataByIDStoresAtMost10240000Bytes) {
  TItems items;
  auto *a = new TPLXMacroProviderIntf(items);
  TPLXRef<IPLXMacroDataProvider> p(a->Intf());
  items.Items[1] = "old";
  EXPECT_EQ(p->lpVtbl->SetDataByID(p.Get(), 1, "x", 0), 0);
  EXPECT_EQ(items.Items[1], "");
  // One byte over the limit, so the cut shows in both the answer and the stored size.
  const std::string big(10240001, 'b');
  EXPECT_EQ(p->lpVtbl->SetDataByID(p.Get(), 2, big.data(), static_cast<std::int32_t>(big.size())), 10240000);
  EXPECT_EQ(items.Items[2].size(), 10240000u);
}

class PluginMacros : public ::testing::Test {
protected:
  void SetUp() override {
    SetPluginList({std::make_shared<TPellamPlugin>(Utf8ToUtf16(std::string(PELLAM_TEST_PLUGIN_DIR) + "/plx_hello.so"))});
  }
  // The list is global; emptying it keeps the plug-in out of later tests.
  void TearDown() override { SetPluginList({}); }
};

TEST_F(PluginMacros, APlugInMacroExpandsInOwnTemplatesButNotInReceivedOnes) {
  ASSERT_EQ(PluginList()->at(0)->MacroList, std::vector<std::u16string>{u"PLXHELLO"});
  TTemplateProcessor own;
  EXPECT_EQ(own.Parse(u"[%PLXHELLO]"), u"[Hello from a plug-in]");
  TTemplateProcessor received(ttRestricted);
  EXPECT_EQ(received.Parse(u"[%PLXHELLO]"), u"[]");
  SetPluginList({});
  TTemplateProcessor after;
  EXPECT_EQ(after.Parse(u"[%PLXHELLO]"), u"[]") << "an unloaded plug-in's macro is gone";
}

}  // namespace
