// The core bridge's table, called as a plug-in calls it, over a store with
// one account "a" (also the root account) and its folders src and dst.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "foundation/system_info.h"
#include "model/account.h"
#include "platform/message_loop.h"
#include "platform/utf.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/glyphs/glyph_parser.h"
#include "plugins/bridge/plx_bridge.h"
#include "plugins/objects/plx_folders.h"
#include "plugins/objects/plx_objects_test_support.h"
#include "plugins/pellam_plugin.h"

namespace {

// Fixture that builds the store first and the bridge over it, then takes both down in reverse
// order. The tests call only through B's function table, passing B itself as the first argument,
// so they exercise the same path as a plug-in.
class PLXBridge : public plxtest::StoreTest {
protected:
  // The base fixture goes first because the tests' accounts and folders (U, Src) come from it.
  void SetUp() override {
    StoreTest::SetUp();
    // The bridge refuses window calls off the main thread, so the thread running the tests has to
    // count as the main one. Without this the "without a main window" case could answer E_FAIL
    // instead of S_OK.
    if (!IsMainThread()) SetMainThread();
    InitializePluginBridgeObject();
    B = PLXCoreBridge();
    // A fatal failure in SetUp keeps the test body from running, so no test calls through a null
    // B.
    ASSERT_NE(B, nullptr);
  }
  void TearDown() override {
    // The bridge goes while the store still stands. One test has already called this itself, so a
    // second call with no bridge left must do nothing harmful.
    FinalizePluginBridge();
    StoreTest::TearDown();
  }
  // The object behind an out value, released; nullptr for none.
  static TPLXObject *Released(IPLXUnknown *P) {
    // The result serves only for comparing addresses or testing for null. The reference is given
    // back here, so the object may already be gone and must not be used through this pointer.
    TPLXObject *obj = nullptr;
    if (P) {
      GetPLXObject(P, obj);
      P->lpVtbl->Release(P);
    }
    return obj;
  }
  IPLXCoreBridgeObj *B = nullptr;
};

// Brings the differently typed out pointers to one type, so that a single table can hold all
// cases. It takes no reference.
template <class I>
IPLXUnknown *Unk(I *P) {
  return reinterpret_cast<IPLXUnknown *>(P);
}

TEST_F(PLXBridge, MethodsAnswerAsTheirTableSays) {
  // What a call answers and hands out; Works is asked of a handed-out object.
  struct TAnswer {
    PLXRESULT Result;
    IPLXUnknown *Out;
  };
  // One row of the table. Call runs later, inside the loop, and the Check of a row that expects an
  // object also has to give its reference back.
  struct TCase {
    const char *What;
    std::function<TAnswer()> Call;
    PLXRESULT Expected;
    // The object expected behind the out value (nullptr: none), or a check of it.
    std::function<bool(IPLXUnknown *)> Check;
  };
  // The expected identity. Comparing addresses means that an account is expected to be represented
  // by the same object on every call.
  TPLXObject *accountA = Released(Unk(PLXAccountOf(U)));
  auto isAccountA = [accountA](IPLXUnknown *P) { return Released(P) == accountA; };
  auto isNull = [](IPLXUnknown *P) { return P == nullptr; };
  auto isProgramObject = [](IPLXUnknown *P) { return Released(P) != nullptr; };
  auto account = [this](std::function<PLXRESULT(IPLXAccountObj **)> F) {
    return [F] {
      // The out value starts as a non-null marker, so isNull passes only if the method itself
      // writes null. A method that fails and leaves the out value alone would be caught.
      IPLXAccountObj *a = reinterpret_cast<IPLXAccountObj *>(0x1);
      const PLXRESULT r = F(&a);
      return TAnswer{r, Unk(a)};
    };
  };
  const TCase cases[] = {
      {"GetAccountByName of an empty name", account([this](IPLXAccountObj **A) {
         return B->lpVtbl->GetAccountByName(B, u"", A);
       }), PLX_S_OK, isAccountA},
      {"GetAccountByName of null", account([this](IPLXAccountObj **A) {
         return B->lpVtbl->GetAccountByName(B, nullptr, A);
       }), PLX_S_OK, isAccountA},
      {"GetAccountByName in other case with blanks", account([this](IPLXAccountObj **A) {
         // Blanks around the name are dropped and case is ignored, so this finds account "a".
         return B->lpVtbl->GetAccountByName(B, u"  A ", A);
       }), PLX_S_OK, isAccountA},
      {"GetAccountByName of no account", account([this](IPLXAccountObj **A) {
         return B->lpVtbl->GetAccountByName(B, u"nobody", A);
       }), PLX_E_INVALIDARG, isNull},
      {"GetAccount (0)", account([this](IPLXAccountObj **A) { return B->lpVtbl->GetAccount(B, 0, A); }), PLX_S_OK,
       isAccountA},
      {"GetAccount (-1)", account([this](IPLXAccountObj **A) { return B->lpVtbl->GetAccount(B, -1, A); }),
       PLX_E_INVALIDARG, isNull},
      {"GetAccount (AccountCount)", account([this](IPLXAccountObj **A) {
         // Valid indexes run from 0 to the count less one. With the single account here the count
         // is 1, so index 1 is the first one refused.
         return B->lpVtbl->GetAccount(B, B->lpVtbl->AccountCount(B), A);
       }), PLX_E_INVALIDARG, isNull},
      {"GetCurAccount without a main window", account([this](IPLXAccountObj **A) {
         // Having no current account is an ordinary answer: success with a null out value, unlike
         // the unknown names above.
         return B->lpVtbl->GetCurAccount(B, A);
       }), PLX_S_OK, isNull},
      {"GetCurAccount off the main thread", account([this](IPLXAccountObj **A) {
         PLXRESULT r = PLX_S_OK;
         // The join ends the thread before r is read and before the captured references go out of
         // scope.
         std::thread([&] { r = B->lpVtbl->GetCurAccount(B, A); }).join();
         return r;
       }), PLX_E_FAIL, isNull},
      {"GetCurMessage without a selection",
       [this] {
         IPLXMailMessage *m = reinterpret_cast<IPLXMailMessage *>(0x1);
         const PLXRESULT r = B->lpVtbl->GetCurMessage(B, &m);
         return TAnswer{r, Unk(m)};
       },
       PLX_S_OK, isNull},
      {"GetFolderByFullName",
       [this] {
         IPLXFolderObj *f = nullptr;
         const PLXRESULT r = B->lpVtbl->GetFolderByFullName(B, Src->FullUserNameSearchable().c_str(), &f);
         // Looking the folder up by name must hand out the same object as wrapping the folder
         // directly.
         return TAnswer{r, Unk(f)};
       },
       PLX_S_OK, [this](IPLXUnknown *P) { return Released(P) == Released(Unk(PLXFolderOf(Src))); }},
      {"GetFolderByFullName of no folder",
       [this] {
         IPLXFolderObj *f = reinterpret_cast<IPLXFolderObj *>(0x1);
         // The account part exists and only the folder is missing, so the refusal comes from the
         // folder lookup.
         const PLXRESULT r = B->lpVtbl->GetFolderByFullName(B, u"\\\\a\\nowhere", &f);
         return TAnswer{r, Unk(f)};
       },
       PLX_E_INVALIDARG, isNull},
      {"GetMenuInterface of no collection",
       [this] {
         IPLXMenu *m = reinterpret_cast<IPLXMenu *>(0x1);
         const PLXRESULT r = B->lpVtbl->GetMenuInterface(B, 12345u, &m);
         return TAnswer{r, Unk(m)};
       },
       PLX_E_INVALIDARG, isNull},
      {"CreateAccount", [this] { return TAnswer{B->lpVtbl->CreateAccount(B), nullptr}; }, PLX_E_NOTIMPL, isNull},
      {"AddCertificateToTrusted of random bytes",
       [this] {
         // The size passed on counts the literal's closing zero byte too.
         const char junk[] = "\x30\x03\x02\x01\x05 not a certificate";
         return TAnswer{B->lpVtbl->AddCertificateToTrusted(B, junk, sizeof junk), nullptr};
       },
       PLX_E_INVALIDARG, isNull},
      {"GetPreferences",
       [this] {
         IPLXDataProvider *p = nullptr;
         const PLXRESULT r = B->lpVtbl->GetPreferences(B, &p);
         return TAnswer{r, Unk(p)};
       },
       PLX_S_OK,
       [](IPLXUnknown *P) {
         auto *p = reinterpret_cast<IPLXDataProvider *>(P);
         // The delete score of the anti-spam settings.
         std::int32_t v = -1;
         // v starts at -1, which the check refuses, so a call that answers S_OK without writing a
         // value fails the case.
         const bool ok = p && p->lpVtbl->GetInteger(p, 1004, &v) == PLX_S_OK && v >= 0;
         // The provider is used before Released gives its reference back, hence ok is worked out
         // first. The cases below keep the same order.
         return Released(P) != nullptr && ok;
       }},
      {"CreateStringProvider",
       [this] {
         IPLXStringProvider *p = nullptr;
         const PLXRESULT r = B->lpVtbl->CreateStringProvider(B, &p);
         return TAnswer{r, Unk(p)};
       },
       PLX_S_OK,
       [](IPLXUnknown *P) {
         auto *p = reinterpret_cast<IPLXStringProvider *>(P);
         char buf[8];
         std::uint32_t len = 0;
         // The length handed out leaves out any closing zero: "abc" gives 3 in a buffer of 8.
         const bool ok = p && p->lpVtbl->SetString(p, 3, "abc") == PLX_S_OK &&
                         p->lpVtbl->GetString(p, 3, buf, sizeof buf, &len) == PLX_S_OK && len == 3;
         return Released(P) != nullptr && ok;
       }},
      {"CreateDataProvider",
       [this] {
         IPLXDataProvider *p = nullptr;
         const PLXRESULT r = B->lpVtbl->CreateDataProvider(B, &p);
         return TAnswer{r, Unk(p)};
       },
       PLX_S_OK,
       [](IPLXUnknown *P) {
         auto *p = reinterpret_cast<IPLXDataProvider *>(P);
         std::int32_t v = 0;
         const bool ok = p && p->lpVtbl->SetInteger(p, 4, 42) == PLX_S_OK &&
                         p->lpVtbl->GetInteger(p, 4, &v) == PLX_S_OK && v == 42;
         return Released(P) != nullptr && ok;
       }},
      {"CreateMessageList",
       [this] {
         IPLXMessageList *l = nullptr;
         const PLXRESULT r = B->lpVtbl->CreateMessageList(B, &l);
         return TAnswer{r, Unk(l)};
       },
       PLX_S_OK,
       [](IPLXUnknown *P) {
         auto *l = reinterpret_cast<IPLXMessageList *>(P);
         const bool ok = l && l->lpVtbl->Count(l) == 0;
         return Released(P) != nullptr && ok;
       }},
      {"CreateAddressList",
       [this] {
         IPLXAddressListObj *l = nullptr;
         const PLXRESULT r = B->lpVtbl->CreateAddressList(B, &l);
         return TAnswer{r, Unk(l)};
       },
       PLX_S_OK,
       [](IPLXUnknown *P) {
         auto *l = reinterpret_cast<IPLXAddressListObj *>(P);
         // The new list starts empty, so one added address must make the count exactly 1.
         const bool ok = l && l->lpVtbl->AddFromWStr(l, u"x@example.org") == PLX_S_OK && l->lpVtbl->Count(l) == 1;
         return Released(P) != nullptr && ok;
       }},
      {"CreateMessageStructure",
       [this] {
         IPLXMessageStructureObj *s = nullptr;
         const PLXRESULT r = B->lpVtbl->CreateMessageStructure(B, &s);
         return TAnswer{r, Unk(s)};
       },
       PLX_S_OK, isProgramObject},
  };
  for (const TCase &c : cases) {
    const TAnswer a = c.Call();
    // The checks are not fatal, so one wrong method does not hide the results of the rows after
    // it; What names the row.
    EXPECT_EQ(a.Result, c.Expected) << c.What;
    EXPECT_TRUE(c.Check(a.Out)) << c.What;
  }
}

TEST_F(PLXBridge, VersionInfoByTheBufferRule) {
  // 99 is a marker: an item without text must answer S_OK and set the length to 0, not leave it
  // alone.
  std::uint32_t len = 99;
  char16_t buf[256];
  EXPECT_EQ(B->lpVtbl->GetVersionInfo(B, 9, buf, 256, &len), PLX_S_OK);
  EXPECT_EQ(len, 0u);
  // The product name: its length first, then the text.
  const std::u16string name = GetVersionInfoItem(0);
  // An empty name would fit even a buffer of size 0, and the "too small" answer below could not be
  // expected.
  ASSERT_FALSE(name.empty());
  // The needed length is written even with this failing answer, so a caller can ask first and then
  // allocate. It counts char16_t units, not bytes.
  EXPECT_EQ(B->lpVtbl->GetVersionInfo(B, 0, nullptr, 0, &len), PLX_TYPE_E_BUFFERTOOSMALL);
  EXPECT_EQ(len, name.size());
  ASSERT_EQ(B->lpVtbl->GetVersionInfo(B, 0, buf, 256, &len), PLX_S_OK);
  EXPECT_EQ(std::u16string(buf, len), name);
}

TEST_F(PLXBridge, LoadGlyphsAddsTheFilesGlyphsToTheProgramsDefinitions) {
  const std::u16string file = Utf8ToUtf16(PELLAM_SOURCE_DIR "/testdata/plugins/bridge_glyphs.xml");
  const std::uint32_t run = GlyphIdOf(u"PlxBridgeRun"), stop = GlyphIdOf(u"PlxBridgeStop");
  // Shows that the glyph is unknown beforehand, so finding it afterwards is the work of
  // LoadGlyphs.
  EXPECT_EQ(GlyphResources().Glyphs().FindGlyphDef(run), nullptr);
  EXPECT_EQ(B->lpVtbl->LoadGlyphs(B, file.c_str()), PLX_S_OK);
  EXPECT_NE(GlyphResources().Glyphs().FindGlyphDef(run), nullptr);
  EXPECT_NE(GlyphResources().Glyphs().FindGlyphDef(stop), nullptr);
  EXPECT_EQ(B->lpVtbl->LoadGlyphs(B, u"/nonexistent/glyphs.xml"), PLX_E_FAIL);
  EXPECT_EQ(B->lpVtbl->LoadGlyphs(B, nullptr), PLX_E_FAIL);
  // Drops the loaded definitions, so that they do not stay behind for tests run later in the same
  // process.
  FreeGlyphResources();
}

TEST_F(PLXBridge, EachPluginIsHandedTheOneBridgeUntilTheEnd) {
  EXPECT_EQ(reinterpret_cast<IPLXCoreBridgeObj *>(PLXCoreBridgeIntf()), B);
  // A second call must keep the existing bridge, since plug-ins may already hold its address.
  InitializePluginBridgeObject();
  EXPECT_EQ(PLXCoreBridge(), B);
  // A plug-in's reference keeps the bridge after the program let go of its own.
  B->lpVtbl->AddRef(B);
  // The program's reference goes, while the one taken above keeps the object alive for the calls
  // below.
  FinalizePluginBridge();
  EXPECT_EQ(PLXCoreBridgeIntf(), nullptr);
  EXPECT_EQ(B->lpVtbl->AccountCount(B), 1);
  // This was the last reference, so the count reaches 0 and B must not be used after it.
  EXPECT_EQ(B->lpVtbl->Release(B), 0u);
}

}  // namespace
