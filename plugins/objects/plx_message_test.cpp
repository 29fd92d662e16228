/*
 * Tests the object through which a plug-in sees a single stored message, calling it through its
 * function table and checking the outcome in the record, in the store or in the hooks that stand
 * for the program's services. A fake string provider plays an object implemented by a plug-in,
 * both as a target folder and as a source of long texts. The tests cover reading and changing a
 * message, handing it on to copy, move, delete, forward and reply, and the bookkeeping of uses
 * between object and record.
 */
#include "plugins/objects/plx_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/msgactions/msg_copy_action.h"
#include "model/account_settings.h"
#include "model/auto_makers.h"
#include "model/store_action_keys.h"
#include "plugins/objects/plx_objects_test_support.h"
#include "plugins/objects/plx_provider_strings.h"

namespace {

using TSink = plxtest::TStream;

// A plug-in's own string provider (a folder object of its own, say): one wide
// text under one ID, with the maximum of every call recorded.
extern const IPLXStringProviderVtbl kForeignVtbl;
struct TForeignProvider {
  explicit TForeignProvider(std::int32_t AID = 501, std::u16string AText = {}) : ID(AID), Text(std::move(AText)) {}
  // First member, because Foreign casts the interface pointer back to the whole object.
  IPLXStringProvider Intf{&kForeignVtbl};
  std::int32_t ID;
  std::u16string Text;
  std::vector<std::uint32_t> Asked;
};
TForeignProvider &Foreign(IPLXStringProvider *S) { return *reinterpret_cast<TForeignProvider *>(S); }
extern const IPLXStringProviderVtbl kForeignVtbl = {
    [](IPLXStringProvider *, const PLXGUID *, void **Out) {
      *Out = nullptr;
      return PLX_E_NOINTERFACE;
    },
    [](IPLXStringProvider *) -> std::uint32_t { return 1; },
    [](IPLXStringProvider *) -> std::uint32_t { return 1; },
    [](IPLXStringProvider *, std::int32_t, char *, std::uint32_t, std::uint32_t *) { return PLX_E_NOTIMPL; },
    [](IPLXStringProvider *, std::int32_t, const char *) { return PLX_E_NOTIMPL; },
    [](IPLXStringProvider *S, std::int32_t ID, char16_t *P, std::uint32_t Max, std::uint32_t *Len) -> PLXRESULT {
      auto &f = Foreign(S);
      // Noted before the ID is checked, so refused calls leave a trace as well.
      f.Asked.push_back(Max);
      *Len = 0;
      if (ID != f.ID) return PLX_E_INVALIDARG;
      *Len = static_cast<std::uint32_t>(f.Text.size());
      // The length is already set when the buffer is refused, so the caller learns what to offer
      // next. A buffer of exactly the text's length is enough, as no terminator is written.
      if (Max < f.Text.size()) return PLX_TYPE_E_BUFFERTOOSMALL;
      std::copy(f.Text.begin(), f.Text.end(), P);
      return PLX_S_OK;
    },
    [](IPLXStringProvider *, std::int32_t, const char16_t *) { return PLX_E_NOTIMPL; },
    [](IPLXStringProvider *, IPLXUnknown *) { return PLX_E_NOTIMPL; },
    [](IPLXStringProvider *, IPLXStream *) { return PLX_E_NOTIMPL; },
    [](IPLXStringProvider *, IPLXStream *) { return PLX_E_NOTIMPL; },
};

// The display name and the subject are MIME encoded words while the address is plain, so one
// message covers both decoded and raw texts.
const std::string kEncodedFrom =
    "From: =?utf-8?B?SsO8cmdlbiBNw7xsbGVy?= <juergen@example.org>\r\nTo: Rcpt <rcpt@example.org>\r\n"
    "Subject: =?utf-8?Q?Gr=C3=BC=C3=9Fe?=\r\nMessage-ID: <enc@example.org>\r\n"
    "Date: Mon, 1 Jun 2026 10:00:00 +0300\r\n\r\nbody line\r\n";

class PLXMessageTest : public plxtest::StoreTest {
protected:
  std::u16string Wide(IPLXMailMessage *I, std::int32_t ID) {
    std::u16string v;
    // A missing text fails the test with its ID in the message, but the test goes on with an empty
    // string.
    EXPECT_TRUE(DataProviderTryGetStringW(reinterpret_cast<IPLXStringProvider *>(I), ID, v)) << ID;
    return v;
  }
};

TEST_F(PLXMessageTest, SaveContentToStreamChecksTheRangeAgainstTheSizeBeforeItReads) {
  TMailMessage *M = Stored(TestMessage(1));
  auto I = Obj(M);
  const std::int32_t size = M->Size;
  // Makes sure that the range read further down, 17 plus 60, lies within the message.
  ASSERT_GT(size, 100);
  // A count of 0 succeeds at any offset, even -5 or beyond the end. Otherwise the range has to
  // fit: size - 9 plus 10 ends one byte too far. In the last case offset plus count exceeds 32
  // bits, so a sum that wrapped round would wrongly look small.
  struct Case {
    std::int32_t Offset, Count;
    PLXRESULT Result;
  } cases[] = {
      {0, 0, PLX_S_OK},           {size + 50, 0, PLX_S_OK},  {-5, 0, PLX_S_OK},    {size, 0, PLX_S_OK},
      {size - 9, 10, PLX_E_INVALIDARG}, {-1, 1, PLX_E_INVALIDARG}, {0, -1, PLX_E_INVALIDARG},
      {size + 1, 1, PLX_E_INVALIDARG}, {1, INT32_MAX, PLX_E_INVALIDARG},
  };
  for (const Case &c : cases) {
    TSink sink;
    EXPECT_EQ(I->lpVtbl->SaveContentToStream(I.Get(), &sink.Intf, c.Offset, c.Count), c.Result)
        << c.Offset << "+" << c.Count;
    // Holds for the accepted empty ranges too: the sink is not called at all.
    EXPECT_EQ(sink.Writes, 0);
  }
  TSink sink;
  ASSERT_EQ(I->lpVtbl->SaveContentToStream(I.Get(), &sink.Intf, 17, 60), PLX_S_OK);
  // Bytes 17 to 76 of the message, with nothing added before or after them.
  EXPECT_EQ(sink.Data, TestMessage(1).substr(17, 60));
  TSink all;
  ASSERT_EQ(I->lpVtbl->SaveContentToStream(I.Get(), &all.Intf, 0, size), PLX_S_OK);
  EXPECT_EQ(all.Data, Payloads(Src).at(0));
}

TEST_F(PLXMessageTest, WideTextsGiveDecodedNamesAndTheRawAddress) {
  TMailMessage *M = Stored(kEncodedFrom);
  auto I = Obj(M);
  EXPECT_EQ(Wide(I.Get(), 6), u"J\u00fcrgen M\u00fcller");
  // The two IDs answer with the same decoded name, as 13 and 47 do with the subject below.
  EXPECT_EQ(Wide(I.Get(), 46), Wide(I.Get(), 6));
  EXPECT_EQ(Wide(I.Get(), 5), u"juergen@example.org");
  EXPECT_EQ(Wide(I.Get(), 13), u"Gr\u00fc\u00dfe");
  EXPECT_EQ(Wide(I.Get(), 47), Wide(I.Get(), 13));
  // Starts at a value other than 0, so the check below proves that the failing call wrote the
  // length.
  std::uint32_t len = 7;
  EXPECT_EQ(I->lpVtbl->GetWidestring(I.Get(), 9999, nullptr, 0, &len), PLX_E_INVALIDARG);
  EXPECT_EQ(len, 0u);
}

TEST_F(PLXMessageTest, TheSubjectIsChangedInMemoryByItsRawItemOnly) {
  TMailMessage *M = Stored(TestMessage(2));
  auto I = Obj(M);
  // The wide setter is refused and changes nothing; the narrow one, for the same ID, is accepted.
  EXPECT_EQ(I->lpVtbl->SetWidestring(I.Get(), 13, u"new"), PLX_E_ACCESSDENIED);
  EXPECT_EQ(M->GetItem(13), "message 2");
  EXPECT_EQ(I->lpVtbl->SetString(I.Get(), 13, "changed"), PLX_S_OK);
  EXPECT_EQ(M->GetItem(13), "changed");
  // The stored message keeps its old text: the change reaches the record in memory and not the
  // folder.
  EXPECT_EQ(Payloads(Src).at(0), TestMessage(2));
}

TEST_F(PLXMessageTest, DeletingInPlaceMarksReadOnlyWhenTheAccountAsksForIt) {
  TAccountSettings(*U).Set_DelMode(1);
  for (bool noMarkRead : {true, false}) {
    SCOPED_TRACE(noMarkRead);
    TAccountSettings(*U).Set_NoDelMarkread(noMarkRead);
    TMailMessage *M = Stored(TestMessage(3));
    auto I = Obj(M);
    // The fixture's list of run actions is emptied for each pass, so exactly one has to appear per
    // deletion.
    Ran.clear();
    ASSERT_EQ(I->lpVtbl->DeleteMessage(I.Get(), 0), PLX_S_OK);
    ASSERT_EQ(Ran.size(), 1u);
    // The account setting decides the second bit: 1 when marking as read is switched off, 3, that
    // is 1 and 2 together, when it is on.
    EXPECT_EQ(Ran[0]->GetDword(stdv::FlagsOn), noMarkRead ? 1u : 3u);
    // Reads the flags back from the message base, which shows that the action was carried out and
    // not just built.
    TUnixMsgBase MB(Src);
    ASSERT_TRUE(MB.BeginRead());
    EXPECT_EQ(MB.GetMsgFlags(M->BaseIdx) & 3u, noMarkRead ? 1u : 3u);
    MB.EndRead();
  }
}

TEST_F(PLXMessageTest, SetFlagsStoresTheFlagsOfTheMessage) {
  TMailMessage *M = Stored(TestMessage(4));
  auto I = Obj(M);
  ASSERT_EQ(I->lpVtbl->SetFlags(I.Get(), PLX_MSGF_FLAGGED | PLX_MSGF_READ, 0), PLX_S_OK);
  // The second call switches one flag off and must leave the other, set by the call before, as it
  // was.
  ASSERT_EQ(I->lpVtbl->SetFlags(I.Get(), 0, PLX_MSGF_READ), PLX_S_OK);
  // Looks at the low byte only, so flags stored above it do not affect the comparison.
  EXPECT_EQ(Flags(Src, M->BaseIdx) & 0xFFu, PLX_MSGF_FLAGGED);
  // GetFlags answers the record's word, which the lists' changers bring up to date.
  M->SetBaseFlags(PLX_MSGF_PARKED | PLX_MSGF_REPLIED);
  std::uint32_t f = 0;
  ASSERT_EQ(I->lpVtbl->GetFlags(I.Get(), &f), PLX_S_OK);
  EXPECT_EQ(f, PLX_MSGF_PARKED | PLX_MSGF_REPLIED);
  EXPECT_EQ(I->lpVtbl->GetFlags(I.Get(), nullptr), PLX_E_POINTER);
}

TEST_F(PLXMessageTest, CopyToAPlugInsFolderObjectCopiesToTheFolderItsPathNames) {
  TMailMessage *M = Stored(TestMessage(5));
  auto I = Obj(M);
  // Not a folder object of the program, so the target has to be found by the path it gives under
  // ID 501.
  TForeignProvider folder(501, u"\\\\a\\dst");
  ASSERT_EQ(I->lpVtbl->CopyToFolder(I.Get(), reinterpret_cast<IPLXUnknown *>(&folder.Intf)), PLX_S_OK);
  EXPECT_EQ(Payloads(Dst), std::vector<std::string>{TestMessage(5)});
  EXPECT_EQ(Payloads(Src), std::vector<std::string>{TestMessage(5)});

  // Three ways to name no folder: a path that does not exist, a right path under the wrong ID, and
  // an empty path.
  struct Case {
    std::int32_t ID;
    std::u16string Path;
  } bad[] = {{501, u"\\\\a\\nowhere"}, {502, u"\\\\a\\dst"}, {501, u""}};
  for (const Case &c : bad) {
    TForeignProvider other(c.ID, c.Path);
    EXPECT_EQ(I->lpVtbl->MoveToFolder(I.Get(), reinterpret_cast<IPLXUnknown *>(&other.Intf)), PLX_E_INVALIDARG);
  }
  // The refused moves left the message in the source folder, so it can still be moved now and
  // joins the earlier copy.
  ASSERT_EQ(I->lpVtbl->MoveToFolderByName(I.Get(), u"\\\\a\\dst"), PLX_S_OK);
  EXPECT_EQ(Payloads(Dst).size(), 2u);
  EXPECT_TRUE(Payloads(Src).empty());
}

TEST_F(PLXMessageTest, AForwardWithABlankRecipientAsksForOneSoThatADraftIsMade) {
  TMailMessage *M = Stored(TestMessage(6));
  auto I = Obj(M);
  std::vector<std::pair<std::u16string, bool>> launched;
  // Catches the maker instead of launching it, and notes the recipient together with the flag that
  // asks for one.
  PLXMessageServices().LaunchMaker = [&](std::unique_ptr<TMsgAutoMaker> T, const std::u16string &,
                                         const std::u16string &R, bool, bool NeedRcpt) {
    // The list is empty during the first call and not during the second, which tells the forward
    // from the reply.
    EXPECT_STREQ(T->ClassName(), launched.empty() ? "TFwdMsgMaker" : "TAutoReplyMaker");
    launched.push_back({R, NeedRcpt});
  };
  ASSERT_EQ(I->lpVtbl->MakeForward(I.Get(), u"", u"  ", 1), PLX_S_OK);
  ASSERT_EQ(I->lpVtbl->MakeReply(I.Get(), u"", 1), PLX_S_OK);
  ASSERT_EQ(launched.size(), 2u);
  // The two spaces are passed on as they came, and the flag marks the recipient as still needed;
  // the reply below has an empty recipient and does not ask for one.
  EXPECT_EQ(launched[0], std::make_pair(std::u16string(u"  "), true));
  EXPECT_EQ(launched[1], std::make_pair(std::u16string(), false));
}

TEST_F(PLXMessageTest, OneObjectARecordAndItsUseRaisedOnceWhilePlugInsHoldIt) {
  TMailMessage *M = Stored(TestMessage(7));
  const std::int32_t before = M->UseCount();
  IPLXMailMessage *a = PLXMessageOf(M);
  IPLXMailMessage *b = PLXMessageOf(M);
  ASSERT_NE(a, nullptr);
  // A second request for the same record returns the existing object, so the record's use goes up
  // by one and not by two.
  EXPECT_EQ(a, b);
  EXPECT_EQ(M->UseCount(), before + 1);
  void *q = nullptr;
  const PLXGUID iidObject = PLX_IID_IPLXOBJECT;
  // Another interface of the same object adds a reference to the object, but none to the record.
  ASSERT_EQ(a->lpVtbl->QueryInterface(a, &iidObject, &q), PLX_S_OK);
  EXPECT_EQ(M->UseCount(), before + 1);
  EXPECT_EQ(PLXMessageToMailMessage(reinterpret_cast<IPLXUnknown *>(a)), M);
  static_cast<IPLXObject *>(q)->lpVtbl->Release(static_cast<IPLXObject *>(q));
  // Three references were given out, for a, b and q. The record keeps its raised use until the
  // last of them is released.
  b->lpVtbl->Release(b);
  EXPECT_EQ(M->UseCount(), before + 1);
  a->lpVtbl->Release(a);
  EXPECT_EQ(M->UseCount(), before);
  TForeignProvider foreign;
  // An object the program did not create is recognised as such and gives null.
  EXPECT_EQ(PLXMessageToMailMessage(reinterpret_cast<IPLXUnknown *>(&foreign.Intf)), nullptr);
}

TEST_F(PLXMessageTest, DatesAreTheWallClockTimesOfTheRecord) {
  TMailMessage *M = Stored(TestMessage(8));
  TDateTimeEx zoned;
  // The local time and the offset are expected back exactly as set, with no shift of one by the
  // other.
  zoned.LocalTime = 133000000000000000;
  zoned.UtcOffset = 180;
  M->SetDateEx(zoned);
  auto I = Obj(M);
  std::int64_t d = 0;
  std::int32_t off = 0;
  ASSERT_EQ(I->lpVtbl->GetDateEx(I.Get(), &d, &off), PLX_S_OK);
  EXPECT_EQ(d, 133000000000000000);
  EXPECT_EQ(off, 180);
  std::int32_t size = 0;
  ASSERT_EQ(I->lpVtbl->GetSize(I.Get(), &size), PLX_S_OK);
  EXPECT_EQ(size, M->Size);
}

TEST(PLXProviderStrings, ALongTextIsReadInTwoCallsTheSecondWithItsLength) {
  TForeignProvider p(9, std::u16string(1500, u'x'));
  EXPECT_EQ(DataProviderGetStringW(&p.Intf, 9), p.Text);
  // The first call offers room for 1024 characters; the refusal reports 1500, and the second call
  // offers just that.
  EXPECT_EQ(p.Asked, (std::vector<std::uint32_t>{1024, 1500}));
  p.Asked.clear();
  // The boundary case: a text of exactly 1024 characters fits the first buffer, so there is no
  // second call.
  p.Text = std::u16string(1024, u'y');
  EXPECT_EQ(DataProviderGetStringW(&p.Intf, 9), p.Text);
  EXPECT_EQ(p.Asked, std::vector<std::uint32_t>{1024});
  // A refused ID and a null provider both read as an empty text, so the caller needs no check of
  // its own.
  EXPECT_EQ(DataProviderGetStringW(&p.Intf, 8), u"");
  EXPECT_EQ(DataProviderGetStringW(nullptr, 9), u"");
}

}  // namespace
