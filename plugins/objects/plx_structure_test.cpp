/*
 * Checks the plug-in view of parsed mail through the interface tables a plug-in calls: structures,
 * parts, nested messages, address lists and tags. Most tests store a raw message, take a structure
 * from its message object and walk down from there; others parse a plug-in's stream or start from
 * an empty structure. Interface pointers handed back carry a reference, which a test adopts into a
 * TPLXRef or releases by hand. Lifetime is itself under test, so counts of live contexts, record
 * uses and stream references are compared before and after.
 */
#include "plugins/objects/plx_structure.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "model/message_record.h"
#include "plugins/objects/pellam_plx_addrbook.h"
#include "plugins/objects/plx_objects_test_support.h"
#include "plugins/objects/plx_provider_strings.h"

namespace {

using plxtest::TStream;

// Binary mode keeps the CR LF pairs, since tests compare byte ranges of the file. A file that
// cannot be opened gives an empty string, not an error.
std::string Fixture(const std::string &Name) {
  std::ifstream in(std::string(PELLAM_TESTDATA_DIR) + "/" + Name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Also the exact bytes expected back from a whole-message copy, so a change here changes that
// check too.
const std::string kSinglePart =
    "From: a@example.org\r\nSubject: one part\r\n\r\nbody\r\n";

class PLXStructureTest : public plxtest::StoreTest {
protected:
  // The message object goes at the return, so the structure has to hold on its own whatever it
  // still needs of the record.
  TPLXRef<IPLXMessageStructureObj> Structure(TMailMessage *M) {
    auto I = Obj(M);
    IPLXUnknown *s = nullptr;
    EXPECT_EQ(I->lpVtbl->GetStructure(I.Get(), &s), PLX_S_OK);
    return TPLXRef<IPLXMessageStructureObj>::Adopt(reinterpret_cast<IPLXMessageStructureObj *>(s));
  }
  // A template because structures and parts have different tables that both offer GetPart. A
  // failed call is only recorded, and the caller then gets an empty reference.
  template <class I>
  static TPLXRef<IPLXMessagePartObj> Part(I *Of, std::int32_t Index) {
    IPLXMessagePartObj *p = nullptr;
    EXPECT_EQ(Of->lpVtbl->GetPart(Of, Index, &p), PLX_S_OK) << Index;
    return TPLXRef<IPLXMessagePartObj>::Adopt(p);
  }
  // The cast relies on the object's table beginning with the string provider's methods.
  template <class I>
  static std::u16string Wide(I *Of, std::int32_t ID) {
    std::u16string v;
    EXPECT_TRUE(DataProviderTryGetStringW(reinterpret_cast<IPLXStringProvider *>(Of), ID, v)) << ID;
    return v;
  }
  // The bytes come back even when a failure is expected, so the caller can check that nothing was
  // written.
  template <class I>
  static std::string Content(I *Of, std::int32_t Offset, std::int32_t Count, PLXRESULT Expected = PLX_S_OK) {
    TStream out;
    EXPECT_EQ(Of->lpVtbl->SaveContentToStream(Of, &out.Intf, Offset, Count), Expected) << Offset << "+" << Count;
    return out.Data;
  }
  template <class I>
  static std::string Whole(I *Of) {
    return Content(Of, 0, Of->lpVtbl->Size(Of));
  }
};

TEST_F(PLXStructureTest, ASinglePartMessageHasNoSubPartsAndItsRootNoFileName) {
  auto S = Structure(Stored(kSinglePart));
  ASSERT_TRUE(S);
  EXPECT_EQ(S->lpVtbl->PartCount(S.Get()), 0);
  // A non-null start value shows that the failing call itself clears the pointer. The length of 7
  // below serves the same end.
  IPLXMessagePartObj *p = reinterpret_cast<IPLXMessagePartObj *>(1);
  EXPECT_EQ(S->lpVtbl->GetPart(S.Get(), 0, &p), PLX_E_INVALIDARG);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(Wide(S.Get(), PLX_PART_FILE_NAME), u"");
  EXPECT_EQ(Wide(S.Get(), 1), u"one part");
  std::uint32_t len = 7;
  EXPECT_EQ(S->lpVtbl->GetWidestring(S.Get(), 9999, nullptr, 0, &len), PLX_E_INVALIDARG);
  EXPECT_EQ(len, 0u);
  IPLXMessagePartObj *parent = nullptr;
  // Having no parent is an answer, not an error, hence PLX_S_FALSE.
  EXPECT_EQ(S->lpVtbl->GetParentPart(S.Get(), &parent), PLX_S_FALSE);
  EXPECT_EQ(Whole(S.Get()), kSinglePart);
}

TEST_F(PLXStructureTest, APartAskedForTwiceIsOneObjectAndKnowsItsParents) {
  auto S = Structure(Stored(Fixture("messages/embedded-message.eml")));
  ASSERT_EQ(S->lpVtbl->PartCount(S.Get()), 2);
  auto a = Part(S.Get(), 1);
  auto b = Part(S.Get(), 1);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_NE(a.Get(), Part(S.Get(), 0).Get());
  IPLXMessagePartObj *parent = nullptr;
  ASSERT_EQ(a->lpVtbl->GetParentPart(a.Get(), &parent), PLX_S_OK);
  auto parentRef = TPLXRef<IPLXMessagePartObj>::Adopt(parent);
  IPLXMessageStructureObj *st = nullptr;
  ASSERT_EQ(a->lpVtbl->GetParentMessageStructure(a.Get(), &st), PLX_S_OK);
  auto stRef = TPLXRef<IPLXMessageStructureObj>::Adopt(st);
  EXPECT_EQ(static_cast<void *>(st), static_cast<void *>(S.Get()));
  // The parent comes back as a part interface and S is a structure interface of the same object.
  // The two pointers may differ, so the objects behind them are compared.
  EXPECT_EQ(PLXMessagePartOf(reinterpret_cast<IPLXUnknown *>(parent)),
            PLXMessagePartOf(reinterpret_cast<IPLXUnknown *>(S.Get())));
  IPLXMailMessage *m = nullptr;
  ASSERT_EQ(a->lpVtbl->GetParentMessage(a.Get(), &m), PLX_S_OK);
  EXPECT_EQ(PLXMessageToMailMessage(reinterpret_cast<IPLXUnknown *>(m)), fRecs.back());
  m->lpVtbl->Release(m);
}

// The parts of the attached message lie in the outer message's bytes, read
// from the stored message and from a plug-in's stream alike.
TEST_F(PLXStructureTest, PartsOfAnAttachedMessageCopyTheirBytesOfTheOuterSource) {
  const std::string raw = Fixture("messages/embedded-message.eml");
  ASSERT_FALSE(raw.empty());
  // Declared before the references below, so it is destroyed after them: the parsed message keeps
  // a reference to this stream until it goes.
  TStream source(raw);
  IPLXMessageStructureObj *fromStream = nullptr;
  ASSERT_EQ(PLXGetMessageStructureFromStream(&source.Intf, &fromStream), PLX_S_OK);
  std::vector<TPLXRef<IPLXMessageStructureObj>> sources;
  sources.push_back(Structure(Stored(raw)));
  sources.push_back(TPLXRef<IPLXMessageStructureObj>::Adopt(fromStream));
  for (const auto &ref : sources) {
    IPLXMessageStructureObj *S = ref.Get();
    auto attached = Part(S, 1);
    IPLXMessageStructureObj *n = nullptr;
    ASSERT_EQ(attached->lpVtbl->GetNestedMessage(attached.Get(), &n), PLX_S_OK);
    auto nested = TPLXRef<IPLXMessageStructureObj>::Adopt(n);
    IPLXMessageStructureObj *again = nullptr;
    ASSERT_EQ(attached->lpVtbl->GetNestedMessage(attached.Get(), &again), PLX_S_OK);
    EXPECT_EQ(again, n);
    // The second request gave the same object but a reference of its own, which has to be given
    // back.
    again->lpVtbl->Release(again);
    EXPECT_EQ(Wide(n, 1), u"inner");
    ASSERT_EQ(n->lpVtbl->PartCount(n), 2);

    auto text = Part(n, 0);
    const std::string t = Whole(text.Get());
    // The expected bytes are cut from the outer message at the place the part begins, header
    // included. A part offset counted from the start of the inner message would give other bytes.
    EXPECT_EQ(raw.substr(raw.find("Content-Type: text/plain\r\n\r\ninner text"), t.size()), t);
    EXPECT_EQ(Wide(text.Get(), PLX_PART_FILE_NAME), u"");
    auto bin = Part(n, 1);
    EXPECT_EQ(Wide(bin.Get(), PLX_PART_FILE_NAME), u"x.bin");
    const std::string b = Whole(bin.Get());
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test.
    EXPECT_EQ(b.rfind("Content-Type: application/octet-stream", 0), 0u) << b;
    EXPECT_EQ(raw.substr(raw.find("Content-Type: application/octet-stream"), b.size()), b);
    const std::int32_t header = bin->lpVtbl->HeaderSize(bin.Get());
    // HeaderSize is the offset of the body within the part. The 8 Base64 characters there, one of
    // them padding, decode to the 5 bytes 0 to 4 checked below.
    EXPECT_EQ(Content(bin.Get(), header, 8), "AAECAwQ=");
    TStream decoded;
    ASSERT_EQ(bin->lpVtbl->SaveDecodedToStream(bin.Get(), &decoded.Intf), PLX_S_OK);
    // The length is given because the literal starts with a zero byte and would otherwise end at
    // once.
    EXPECT_EQ(decoded.Data, std::string("\0\1\2\3\4", 5));
    IPLXMessageStructureObj *top = nullptr;
    ASSERT_EQ(n->lpVtbl->GetParentMessageStructure(n, &top), PLX_S_FALSE);
    // A nested message is not the context's own: it is not replaced.
    EXPECT_EQ(n->lpVtbl->Assign(n, reinterpret_cast<IPLXUnknown *>(S)), PLX_E_ACCESSDENIED);
  }
}

TEST_F(PLXStructureTest, PartContentIsCheckedAgainstThePartsSizeBeforeAnyRead) {
  auto S = Structure(Stored(Fixture("messages/embedded-message.eml")));
  auto p = Part(S.Get(), 0);
  const std::int32_t size = p->lpVtbl->Size(p.Get());
  // Makes sure that size - 1 and the other offsets below mean what the table intends.
  ASSERT_GT(size, 10);
  // A count of 0 succeeds even past the end, as with size + 9. In the last case 1 + INT32_MAX does
  // not fit 32 bits, so a range check that simply added the two could wrap round and let it pass.
  struct Case {
    std::int32_t Offset, Count;
    PLXRESULT Result;
  } cases[] = {{size + 9, 0, PLX_S_OK},         {size, 0, PLX_S_OK},          {size, 1, PLX_E_INVALIDARG},
               {size - 1, 2, PLX_E_INVALIDARG}, {-1, 1, PLX_E_INVALIDARG},    {0, -1, PLX_E_INVALIDARG},
               {1, INT32_MAX, PLX_E_INVALIDARG}};
  for (const Case &c : cases) EXPECT_EQ(Content(p.Get(), c.Offset, c.Count, c.Result), "");
}

TEST_F(PLXStructureTest, DateExReadsTheDateHeaderAndAnswersFalseWithoutOne) {
  auto dated = Structure(Stored("Date: Mon, 1 Jun 2026 10:00:00 +0300\r\nSubject: x\r\n\r\nb\r\n"));
  std::int64_t d = 7;
  std::int32_t off = 7;
  ASSERT_EQ(dated->lpVtbl->GetDateEx(dated.Get(), &d, &off), PLX_S_OK);
  TDateTime ten = 0;
  ASSERT_TRUE(TryEncodeDateTime(TSystemTime{2026, 6, 0, 1, 10, 0, 0, 0}, ten));
  // The time is the one written in the header, 10:00, not converted to UTC. The zone comes
  // separately in minutes: +0300 is 180.
  EXPECT_EQ(d, DateTimeToFileTime(ten));
  EXPECT_EQ(off, 180);

  auto undated = Structure(Stored(kSinglePart));
  d = off = 7;
  EXPECT_EQ(undated->lpVtbl->GetDateEx(undated.Get(), &d, &off), PLX_S_FALSE);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(off, 0);
}

TEST_F(PLXStructureTest, AnAddressListOfTheMessageIsReadOnlyAndKnowsItsStructure) {
  auto m = Structure(Stored("To: Ann <ann@example.org>, bob@example.org\r\nSubject: x\r\n\r\nb\r\n"));
  IPLXUnknown *u = nullptr;
  ASSERT_EQ(m->lpVtbl->GetAddressList(m.Get(), TRFCMessage::alTo, &u), PLX_S_OK);
  auto *to = reinterpret_cast<IPLXAddressListObj *>(u);
  EXPECT_EQ(to->lpVtbl->Count(to), 2);
  // The list belongs to a parsed message, so additions are refused.
  EXPECT_EQ(to->lpVtbl->AddFromStr(to, "eve@example.org"), PLX_E_ACCESSDENIED);
  IPLXUnknown *parent = nullptr;
  ASSERT_EQ(to->lpVtbl->GetParentMessageStructure(to, &parent), PLX_S_OK);
  EXPECT_EQ(parent, reinterpret_cast<IPLXUnknown *>(m.Get()));
  parent->lpVtbl->Release(parent);
  to->lpVtbl->Release(to);
  u = reinterpret_cast<IPLXUnknown *>(1);
  EXPECT_EQ(m->lpVtbl->GetAddressList(m.Get(), TRFCMessage::kAddressLists, &u), PLX_E_INVALIDARG);
}

TEST_F(PLXStructureTest, ReleasingEveryObjectFreesTheParsedMessageAndTheRecordsUse) {
  TMailMessage *M = Stored(Fixture("messages/embedded-message.eml"));
  const std::int32_t contexts = TMsgContext::LiveCount();
  // Held through the whole test, so the use this object may hold on the record is already in the
  // count taken next.
  auto I = Obj(M);
  const std::int32_t use = M->UseCount();
  {
    auto S = Structure(M);
    auto attached = Part(S.Get(), 1);
    IPLXMessageStructureObj *n = nullptr;
    ASSERT_EQ(attached->lpVtbl->GetNestedMessage(attached.Get(), &n), PLX_S_OK);
    auto inner = Part(n, 1);
    auto nested = TPLXRef<IPLXMessageStructureObj>::Adopt(n);
    // The structure, its part, the nested structure and the inner part share one context, which
    // adds a single use to the record.
    EXPECT_EQ(TMsgContext::LiveCount(), contexts + 1);
    EXPECT_EQ(M->UseCount(), use + 1);
    // Released from the outside in, leaving only the innermost part to hold the context.
    S = {};
    attached = {};
    nested = {};
    // The last part held keeps the whole parsed message.
    EXPECT_EQ(TMsgContext::LiveCount(), contexts + 1);
    EXPECT_EQ(Wide(inner.Get(), PLX_PART_FILE_NAME), u"x.bin");
  }
  EXPECT_EQ(TMsgContext::LiveCount(), contexts);
  EXPECT_EQ(M->UseCount(), use);
  // Taken again, the message is parsed anew.
  auto S = Structure(M);
  EXPECT_EQ(S->lpVtbl->PartCount(S.Get()), 2);
  EXPECT_EQ(TMsgContext::LiveCount(), contexts + 1);
}

TEST_F(PLXStructureTest, AnEmptyStructureHasNoSourceToRead) {
  IPLXMessageStructureObj *s = nullptr;
  ASSERT_EQ(PLXCreateMessageStructure(&s), PLX_S_OK);
  auto S = TPLXRef<IPLXMessageStructureObj>::Adopt(s);
  TStream out;
  EXPECT_EQ(S->lpVtbl->SaveDecodedToStream(S.Get(), &out.Intf), PLX_E_FAIL);
  IPLXStream *src = nullptr;
  EXPECT_EQ(S->lpVtbl->GetParentStream(S.Get(), &src), PLX_S_FALSE);
  TStream other(kSinglePart);
  ASSERT_EQ(S->lpVtbl->SetParentStream(S.Get(), &other.Intf), PLX_S_OK);
  EXPECT_EQ(other.Refs, 1);
  // Reset by hand, because the stream is declared after S and would be destroyed first at the end
  // of the test.
  S = {};
  EXPECT_EQ(other.Refs, 0);
}

TEST_F(PLXStructureTest, TagsChangeThroughTheFoldersTagActionsOnly) {
  TMailMessage *M = Stored(TestMessage(1));
  auto I = Obj(M);
  IPLXUnknown *t = nullptr;
  ASSERT_EQ(I->lpVtbl->GetTags(I.Get(), &t), PLX_S_OK);
  auto T = TPLXRef<IPLXMessageTags>::Adopt(reinterpret_cast<IPLXMessageTags *>(t));
  // The tags the base holds now (the lists bring the record up to date).
  auto storedTags = [&] {
    std::u16string tags;
    for (TMailMessage *R : Records(Src)) {
      if (R->BaseIdx == M->BaseIdx) tags = R->TagsW();
      // Every record is given back, whether it matched or not, so the loop must not stop at the
      // match.
      R->DecUse();
    }
    return tags;
  };
  // One call can carry several tags, separated by semicolons. Deleting one then leaves the other.
  ASSERT_EQ(T->lpVtbl->AddTags(T.Get(), u"red; green"), PLX_S_OK);
  ASSERT_EQ(T->lpVtbl->DeleteTags(T.Get(), u"green"), PLX_S_OK);
  EXPECT_EQ(storedTags(), u"red");
  M->SetTags(u"red");
  EXPECT_EQ(Wide(T.Get(), 0), u"red");
  // Without the folder's actions nothing changes.
  FreeMsgActionRegistry();
  InitMsgActions();
  EXPECT_EQ(T->lpVtbl->AddTags(T.Get(), u"blue"), PLX_E_FAIL);
  EXPECT_EQ(T->lpVtbl->SetWidestring(T.Get(), 0, u"blue"), PLX_E_FAIL);
  EXPECT_EQ(storedTags(), u"red");
  EXPECT_EQ(Wide(T.Get(), 0), u"red");
}

TEST_F(PLXStructureTest, APartHeldWhileItsMessageIsReplacedAnswersFailFromThenOn) {
  auto S = Structure(Stored(Fixture("messages/embedded-message.eml")));
  auto attached = Part(S.Get(), 1);
  IPLXMessageStructureObj *single = nullptr;
  TStream source(kSinglePart);
  ASSERT_EQ(PLXGetMessageStructureFromStream(&source.Intf, &single), PLX_S_OK);
  auto other = TPLXRef<IPLXMessageStructureObj>::Adopt(single);
  // Both structures are alive here, each with its own context. Once S and the part are gone only
  // the context of the other one remains, hence contexts - 1 at the end.
  const std::int32_t contexts = TMsgContext::LiveCount();
  // Replaces the parsed message inside the same structure object, so S stays valid and shows the
  // new content.
  ASSERT_EQ(S->lpVtbl->Assign(S.Get(), reinterpret_cast<IPLXUnknown *>(other.Get())), PLX_S_OK);
  EXPECT_EQ(S->lpVtbl->PartCount(S.Get()), 0);
  EXPECT_EQ(Wide(S.Get(), 1), u"one part");
  // The part taken before lost its parsed part: it answers, but reads nothing.
  EXPECT_EQ(attached->lpVtbl->PartCount(attached.Get()), 0);
  // A request for one byte would be within the old part; it fails because there is no parsed part
  // behind the object any more.
  EXPECT_EQ(Content(attached.Get(), 0, 1, PLX_E_FAIL), "");
  IPLXMessageStructureObj *n = nullptr;
  EXPECT_EQ(attached->lpVtbl->GetNestedMessage(attached.Get(), &n), PLX_E_FAIL);
  EXPECT_EQ(n, nullptr);
  // It still keeps its message's context until it is released.
  S = {};
  EXPECT_EQ(TMsgContext::LiveCount(), contexts);
  attached = {};
  EXPECT_EQ(TMsgContext::LiveCount(), contexts - 1);
}

}  // namespace
