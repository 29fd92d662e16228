#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "foundation/streams.h"
#include "model/account.h"
#include "model/message_record.h"
#include "model/model_test_support.h"
#include "model/parsed_messages.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"

namespace {

// A record that reports its destruction and can write items behind the record's caches.
class TProbe : public TMailMessage {
public:
  explicit TProbe(bool *Destroyed = nullptr) : fDestroyed(Destroyed) {}
  TMailMessage *CreateInstance() const override { return new TProbe(); }
  void RawSet(std::int32_t ID, const std::string &V) { TStringContainer::SetItem(ID, V); }
  bool HasTextCache() const { return fCache != nullptr; }

protected:
  ~TProbe() override {
    if (fDestroyed) *fDestroyed = true;
  }

private:
  bool *fDestroyed;
};

using MessageRecordTest = ModelTest;

TEST_F(MessageRecordTest, UseCountsShareAndRefuseWrongReleases) {
  bool gone = false;
  auto *M = new TProbe(&gone);
  EXPECT_THROW(M->DecUse(), EMessageRefUseError);  // count 0: nobody counts it
  EXPECT_EQ(M->UseCount(), 0);
  EXPECT_FALSE(gone);
  M->IncUse();
  EXPECT_THROW(M->Free(), EMessageRefUseError);  // still in use
  EXPECT_FALSE(gone);
  TMailMessage *shared = M->_Copy(false);
  EXPECT_EQ(shared, M);
  EXPECT_EQ(M->UseCount(), 2);
  std::vector<TMailMessage *> list = {M, nullptr};
  ReleaseMsgList(&list);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(gone);
  M->DecUse();
  EXPECT_TRUE(gone);

  auto *U = new TProbe();
  U->SetItem(13, "subject");
  TMailMessage *copy = U->_Copy(true);
  EXPECT_NE(copy, U);
  EXPECT_EQ(copy->UseCount(), 1);
  EXPECT_EQ(copy->GetItem(13), "subject");
  EXPECT_NE(dynamic_cast<TProbe *>(copy), nullptr);
  copy->DecUse();
  U->Free();
  ReleaseMsgList(nullptr);
  AddRefMsgList(nullptr);
}

TEST_F(MessageRecordTest, OneEntryCacheAndComputedItems) {
  auto *M = new TProbe();
  TMailMessagePtr hold(M);
  M->SetItem(13, "Hello");
  EXPECT_EQ(M->GetItem(52), "Hello");
  M->RawSet(13, "Changed behind the cache");
  EXPECT_EQ(M->GetItem(52), "Hello");
  M->SetItem(99, "x");  // any SetItem forgets the cache
  EXPECT_EQ(M->GetItem(52), "Changed behind the cache");

  M->SetItem(5, "a@b.example, c@d.example");
  EXPECT_EQ(M->GetItem(72), "b.example");
  M->SetItem(14, "nobody");
  EXPECT_EQ(M->GetItem(73), "");
  M->SetItem(14, "x@y.example");
  EXPECT_EQ(M->GetItem(73), "");  // computed once

  M->SetAttach(true);
  M->SetItem(1, "a.txt\rb.pdf\r");
  EXPECT_EQ(M->GetItem(51), "2");
  M->SetAttach(false);
  EXPECT_EQ(M->GetItem(1), "");
}

TEST_F(MessageRecordTest, AttachmentNamesComeFromTheBaseOnceAndStayInTheRecord) {
  const std::string stored =
      "Subject: s\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
      "--B\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
      "--B\r\nContent-Type: application/pdf; name=report.pdf\r\n\r\n%PDF\r\n--B--\r\n";
  int asked = 0;
  TFakeFolderStore store;
  store.Read = [&](TMailFolder *, std::int32_t Idx, TStoredMessageRead &Out) {
    ++asked;
    EXPECT_EQ(Idx, 3);
    Out.Stream = std::make_unique<TMemoryStream>(stored);
    return true;
  };
  TMailFolder folder;
  TMailMessagePtr M(new TMailMessage());
  M->Folder = &folder;
  M->BaseIdx = 3;
  M->SetAttach(true);
  EXPECT_EQ(M->GetItem(1), "report.pdf");
  M->SetItem(2, "forget the cache");
  EXPECT_EQ(M->GetItem(1), "report.pdf");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(store.Open, 0) << "the read session is closed again";
  // A message whose list comes out empty is not read a second time either.
  TMailMessagePtr N(new TMailMessage());
  N->Folder = &folder;
  N->BaseIdx = 3;
  N->SetAttach(true);
  store.Read = [&](TMailFolder *, std::int32_t, TStoredMessageRead &) {
    ++asked;
    return false;
  };
  EXPECT_EQ(N->GetItem(1), "");
  EXPECT_EQ(N->GetItem(1), "");
  EXPECT_EQ(asked, 2);
}

TEST_F(MessageRecordTest, DecodedAddressesAndNames) {
  TMailMessagePtr M(new TMailMessage());
  M->SetItem(14, "anna@xn--mnchen-3ya.example");
  EXPECT_EQ(M->ToAddrW(), u"anna@m\u00fcnchen.example");
  EXPECT_EQ(M->TStringContainer::GetWStr(78), u"anna@m\u00fcnchen.example");
  EXPECT_FALSE(M->HasFlag(mmf_AsciiWTo));
  EXPECT_EQ(M->ToAddrW(), u"anna@m\u00fcnchen.example");

  M->SetItem(5, "plain@example.org");
  EXPECT_EQ(M->FromAddrW(), u"plain@example.org");
  EXPECT_TRUE(M->HasFlag(mmf_AsciiWFrom));
  EXPECT_EQ(M->GetLen(76), 0);

  M->SetFromAddrW(u"b@b\u00fccher.example");
  EXPECT_EQ(M->FromAddr(), "b@xn--bcher-kva.example");
  EXPECT_EQ(M->FromAddrW(), u"b@b\u00fccher.example");

  M->SetItem(13, "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=");
  EXPECT_EQ(M->SubjW(), u"Gr\u00fc\u00dfe");
  M->SetItem(13, "Re: Re:  Topic");
  EXPECT_EQ(M->SubjW(), u"Gr\u00fc\u00dfe");  // decoded once
  M->SetItem(6, "=?UTF-8?B?SsO8cmdlbg==?=");
  EXPECT_EQ(M->FromName(), u"J\u00fcrgen");
}

namespace {
std::string NewForm(TMailMessage &M) {
  TMemoryStream S;
  M.SaveToStreamNew(S);
  return S.DataString();
}

// What reading a record's texts without a trace (as painting does) may not
// change: its form, its flags in memory, whether it keeps a text cache and
// whether it reads a shared form.
struct TRecordState {
  explicit TRecordState(TProbe &M)
      : Form(NewForm(M)), Flags(M.InMemoryFlags()), Cache(M.HasTextCache()), Shares(M.SharesForm()) {}
  // Checks that M is as it was when this state was taken, but for the
  // flags in Learned (of values a read works out once and keeps).
  void ExpectSame(TProbe &M, T_MailMsgFlags Learned = 0) const {
    EXPECT_EQ(NewForm(M), Form);
    EXPECT_EQ(M.InMemoryFlags() & ~Learned, Flags & ~Learned);
    EXPECT_EQ(M.HasTextCache(), Cache);
    EXPECT_EQ(M.SharesForm(), Shares);
  }
  std::string Form;
  T_MailMsgFlags Flags;
  bool Cache, Shares;
};
}  // namespace

// The sender asked for without a trace: the same name and address a fresh
// record decodes, and the record's form, flags and caches as they were,
// whether or not it had decoded them before.
TEST_F(MessageRecordTest, TheSenderDecodedLeavesTheRecordAsItWas) {
  const struct {
    std::string Name, Addr;
  } cases[] = {
      {"", ""},
      {"Ann Berg", "ann@example.org"},
      {"=?UTF-8?B?SsO8cmdlbg==?=", "j@xn--bcher-kva.example"},
      {"\xE5\xB1\xB1\xE7\x94\xB0", "plain@example.org"},
      {"\"Berg, Ann\" (work)", "a--b@example.org"},
  };
  for (const auto &c : cases) {
    for (const bool decodedBefore : {false, true})
    for (const bool fromForm : {false, true}) {
      SCOPED_TRACE(c.Name + " " + c.Addr + (decodedBefore ? " decoded before" : "") +
                   (fromForm ? " read from a shared form" : ""));
      TMailMessagePtr fresh(new TMailMessage());
      fresh->SetItem(6, c.Name);
      fresh->SetItem(5, c.Addr);
      fresh->SetItem(13, "subject");
      const std::u16string wantName = fresh->FromName(), wantAddr = fresh->FromAddrW();

      TMailMessagePtr held(new TProbe());
      auto *M = static_cast<TProbe *>(held.get());
      M->SetItem(6, c.Name);
      M->SetItem(5, c.Addr);
      M->SetItem(13, "subject");
      M->RawSet(46, "stale");  // a decoded text an index form may carry; its flag is clear
      // A record made when its message was stored reads its texts from the
      // form its base keeps, and goes on doing so.
      const auto owner = std::make_shared<std::string>(NewForm(*M));
      if (fromForm) {
        ASSERT_TRUE(M->ShareFormNew(owner, *owner));
      }
      if (decodedBefore) {
        EXPECT_EQ(M->FromName(), wantName);
        EXPECT_EQ(M->FromAddrW(), wantAddr);
      } else {
        ASSERT_FALSE(M->HasTextCache());
      }
      const TRecordState state(*M);
      if (fromForm && !decodedBefore) {
        ASSERT_TRUE(state.Shares);
      }

      std::u16string name, addr;
      M->DecodedSender(name, addr);
      state.ExpectSame(*M);
      EXPECT_EQ(name, wantName);
      EXPECT_EQ(addr, wantAddr);
      // And the record still answers its own decoded values afterwards.
      EXPECT_EQ(M->FromName(), wantName);
      EXPECT_EQ(M->FromAddrW(), wantAddr);
      EXPECT_EQ(M->SubjW(), u"subject");
    }
  }
}

// The subject as painted: the text SubjW answers, and the record's form,
// flags and caches as they were, whether it had decoded the subject before,
// another text last, or nothing.
TEST_F(MessageRecordTest, TheSubjectDecodedForPaintingLeavesTheRecordAsItWas) {
  const std::string subjects[] = {"", "Plain subject", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= und mehr",
                                  "Re: =?ISO-8859-1?Q?caf=E9?=", "\xE5\xB1\xB1\xE7\x94\xB0"};
  for (const auto &subject : subjects) {
    for (int before = 0; before < 3; ++before) {  // nothing, the subject, the sender after it
      for (const bool fromForm : {false, true}) {
        SCOPED_TRACE(subject + " before " + std::to_string(before) + (fromForm ? " shared form" : ""));
        TMailMessagePtr fresh(new TMailMessage());
        fresh->SetItem(13, subject);
        const std::u16string want = fresh->SubjW();

        TMailMessagePtr held(new TProbe());
        auto *M = static_cast<TProbe *>(held.get());
        M->SetItem(13, subject);
        M->SetItem(6, "Ann Berg");
        const auto owner = std::make_shared<std::string>(NewForm(*M));
        if (fromForm) {
          ASSERT_TRUE(M->ShareFormNew(owner, *owner));
        }
        if (before >= 1) {
          EXPECT_EQ(M->SubjW(), want);
        }
        if (before == 2) M->FromName();
        if (before == 0) {
          ASSERT_FALSE(M->HasTextCache());
        }
        const TRecordState state(*M);
        for (int paint = 0; paint < 2; ++paint) EXPECT_EQ(M->DecodedSubject(), want);
        state.ExpectSame(*M);
        EXPECT_EQ(M->SubjW(), want);
        EXPECT_EQ(M->FromName(), u"Ann Berg");
        EXPECT_EQ(M->DecodedSubject(), want);
      }
    }
  }
}

// The sender's and the recipients' names as painted (the list's columns,
// the ticker's blocks): the texts FromName and ToNameW answer, and the
// record's form, flags and caches as they were, whether it had decoded the
// name before, another text after it, or nothing.
TEST_F(MessageRecordTest, TheNamesDecodedForPaintingLeaveTheRecordAsItWas) {
  struct TName {
    const char *What;
    std::int32_t Raw, Other;
    std::u16string (TMailMessage::*Cached)();
    std::u16string (TMailMessage::*Painted)() const;
  };
  const TName names[] = {
      {"sender", 6, 15, &TMailMessage::FromName, &TMailMessage::DecodedFromName},
      {"recipients", 15, 6, &TMailMessage::ToNameW, &TMailMessage::DecodedToName},
  };
  const std::string values[] = {"", "Ann Berg", "=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?=", "\"Berg, Ann\" <ann@example.org>",
                                "=?ISO-8859-1?Q?Ren=E9?= <r@example.org>, Bo <bo@example.org>"};
  for (const TName &n : names) {
    for (const auto &value : values) {
      for (int before = 0; before < 3; ++before) {  // nothing, the name, the other name after it
        for (const bool fromForm : {false, true}) {
          SCOPED_TRACE(std::string(n.What) + " " + value + " before " + std::to_string(before) +
                       (fromForm ? " shared form" : ""));
          TMailMessagePtr fresh(new TMailMessage());
          fresh->SetItem(n.Raw, value);
          const std::u16string want = (fresh.get()->*n.Cached)();

          TMailMessagePtr held(new TProbe());
          auto *M = static_cast<TProbe *>(held.get());
          M->SetItem(n.Raw, value);
          M->SetItem(n.Other, "Cy Dahl");
          M->SetItem(13, "subject");
          const auto owner = std::make_shared<std::string>(NewForm(*M));
          if (fromForm) {
            ASSERT_TRUE(M->ShareFormNew(owner, *owner));
          }
          if (before >= 1) {
            EXPECT_EQ((M->*n.Cached)(), want);
          }
          if (before == 2) {
            EXPECT_EQ(n.Raw == 6 ? M->ToNameW() : M->FromName(), u"Cy Dahl");
          }
          if (before == 0) {
            ASSERT_FALSE(M->HasTextCache());
          }
          const TRecordState state(*M);
          for (int paint = 0; paint < 2; ++paint) EXPECT_EQ((M->*n.Painted)(), want);
          state.ExpectSame(*M);
          EXPECT_EQ((M->*n.Cached)(), want);
          EXPECT_EQ(M->SubjW(), u"subject");
          EXPECT_EQ((M->*n.Painted)(), want);
        }
      }
    }
  }
}

// A row's colour group as painted reads the record's tags: the tag text and
// the group answer as before, and a record that had no text cache has none
// after, whether it has tags, an encoded tag or none.
TEST_F(MessageRecordTest, TheColourGroupAndTagsReadForPaintingLeaveNoTextCache) {
  struct {
    const char *Stored;
    std::u16string Tags;
  } cases[] = {{"", u""}, {"work", u"work"}, {"B\xC3\xBCro; home", u"B\u00fcro; home"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Stored);
    TMailMessagePtr held(new TProbe());
    auto *M = static_cast<TProbe *>(held.get());
    M->SetItem(60, c.Stored);
    M->SetxColor(3);
    ASSERT_FALSE(M->HasTextCache());
    const TRecordState state(*M);
    for (int paint = 0; paint < 2; ++paint) {
      EXPECT_EQ(M->DrawColorGroup(), 3u);
      EXPECT_EQ(M->TagsW(), c.Tags);
    }
    EXPECT_FALSE(M->HasTextCache());
    // Of its flags, painting sets only those of the tags and the group the
    // record works out once.
    state.ExpectSame(*M, (T_MailMsgFlags(1) << mmf_TagsLoaded) | (T_MailMsgFlags(1) << mmf_GotDrawColor));
    // The text still reads the same through the cache once something fills it.
    EXPECT_EQ(M->GetItem(60), c.Stored);
    EXPECT_EQ(M->TagsW(), c.Tags);
  }
}

TEST_F(MessageRecordTest, DecodedTextsTakenInTurnAndIdentifierViews) {
  TMailMessagePtr M(new TMailMessage());
  M->SetItem(13, "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=");
  M->SetItem(6, "=?UTF-8?B?SsO8cmdlbg==?=");
  M->SetItem(15, "Anna");
  // Each read in turn displaces the last one from the one-entry cache.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(M->FromName(), u"J\u00fcrgen");
    EXPECT_EQ(M->SubjW(), u"Gr\u00fc\u00dfe");
    EXPECT_EQ(M->ToNameW(), u"Anna");
    EXPECT_EQ(M->FromName(), u"J\u00fcrgen");
  }

  EXPECT_TRUE(M->IDView().empty());
  M->SetID("<id@x>");
  M->SetRef("<parent@x>");
  std::vector<std::string> refs{"<a@x>", "<parent@x>"};
  M->SetRefList(PackStringList(refs));
  EXPECT_EQ(M->IDView(), M->ID());
  EXPECT_EQ(M->RefView(), "<parent@x>");
  EXPECT_EQ(M->RefListView(), M->RefList());
}

TEST_F(MessageRecordTest, CharacterTableChangeDecodesCommentAndOrganizationAgain) {
  TMailMessagePtr M(new TMailMessage());
  M->SetItem(13, "Subject one");
  M->SetItem(38, "Comment one");
  M->SetItem(27, "Org one");
  EXPECT_EQ(M->SubjW(), u"Subject one");
  EXPECT_EQ(M->Comment(), u"Comment one");
  EXPECT_EQ(M->Organization(), u"Org one");
  M->SetItem(13, "Subject two");
  M->SetItem(38, "Comment two");
  M->SetItem(27, "Org two");
  EXPECT_EQ(M->Comment(), u"Comment one");
  M->SetXCode(0);
  EXPECT_EQ(M->Comment(), u"Comment two");
  EXPECT_EQ(M->Organization(), u"Org two");
  EXPECT_EQ(M->SubjW(), u"Subject one");
}

TEST_F(MessageRecordTest, CutSubjectMarksReplies) {
  TMailMessagePtr M(new TMailMessage());
  M->SetItem(13, "  Re: Re: Weekly report ");
  EXPECT_EQ(M->CutResSubj(), u"Weekly report");
  EXPECT_TRUE(M->HasFlag(mmf_IsReply));
  TMailMessagePtr N(new TMailMessage());
  N->SetItem(13, "Weekly report");
  EXPECT_EQ(N->CutResSubj(), u"Weekly report");
  EXPECT_FALSE(N->HasFlag(mmf_IsReply));
  EXPECT_EQ(M->CompareCutReSubjW(N.get()), 0);
}

TEST_F(MessageRecordTest, FlagsAndServerUids) {
  TMailMessagePtr M(new TMailMessage());
  M->SetBaseFlags(0x20);
  EXPECT_FALSE(M->Attach());
  M->SetAttach(true);
  EXPECT_EQ(M->BaseFlags(), 0x10u);
  M->SetBaseFlags(0x30);
  EXPECT_FALSE(M->Attach());
  M->SetAttach(false);
  EXPECT_EQ(M->BaseFlags(), 0x20u);
  EXPECT_TRUE(M->Unread());
  M->SetUnread(false);
  EXPECT_EQ(M->BaseFlags() & 2u, 2u);
  EXPECT_TRUE(M->IsLocal());
  M->SetRemoteHdrOnly(true);
  EXPECT_FALSE(M->IsLocal());

  const struct {
    const char *Text;
    std::uint32_t Dword;
  } uids[] = {{"4294967295", 0xFFFFFFFFu}, {"4294967296", 0}, {"12a", 0}, {"", 0}, {"0000000000000000042", 0}};
  for (const auto &u : uids) {
    M->SetServerStrUID(u.Text);
    EXPECT_EQ(M->ServerDwordUID(), u.Dword) << u.Text;
    EXPECT_EQ(M->ServerStrUID(), u.Text);
  }
  M->SetServerDwordUID(true, 77);
  EXPECT_EQ(M->ServerStrUID(), "77");
  M->SetServerDwordUID(true, 0x100000000ll);
  EXPECT_EQ(M->ServerStrUID(), "");
  EXPECT_EQ(M->ServerDwordUID(), 0u);

  M->SetFilePos64(1ll << 40);
  EXPECT_EQ(M->FilePos64(), 1ll << 40);
  M->SetFilePos64(0);
  EXPECT_EQ(M->GetLen(34), 0);
  M->SetItem(35, "junk");
  EXPECT_EQ(M->FileSize64(), 0);
}

TEST_F(MessageRecordTest, AZonedDateIsKeptUntilABlankOneAndTheOwnerStaysThroughBoth) {
  TObject owner;
  const TDateTimeEx zoned{133500000000000000LL, -420};
  for (const bool owned : {false, true}) {
    SCOPED_TRACE(owned);
    TMailMessagePtr M(new TMailMessage());
    if (owned) M->SetOwner(&owner);
    M->SetDateEx(zoned);
    EXPECT_EQ(M->_DateEx().LocalTime, zoned.LocalTime);
    EXPECT_EQ(M->_DateEx().UtcOffset, zoned.UtcOffset);
    M->SetDateEx(TDateTimeEx());
    EXPECT_TRUE(IsBlankDateTimeEx(M->_DateEx()));
    EXPECT_EQ(M->Owner(), owned ? &owner : nullptr);
    // A zone set again after the blank one is there again.
    M->SetDateEx(zoned);
    EXPECT_EQ(M->_DateEx().UtcOffset, zoned.UtcOffset);
    EXPECT_EQ(M->Owner(), owned ? &owner : nullptr);
  }
}

// Parsed tags that count their references.
class TCountedTags : public TMessageTags {
public:
  void IncUse() override { ++Uses; }
  void DecUse() override { --Uses; }
  int Count() const override { return 1; }
  bool FindColorGroup(std::uint32_t &AGroupID, bool &AOverride) override {
    AGroupID = 9;
    AOverride = true;
    return true;
  }
  int Uses = 0;
};

// The fields few records have (owner, zoned date, announcement, parsed tags)
// in every mix: each keeps its value while the others come and go (a blank
// zoned date lets go of the block only when nothing else is in it), and the
// record holds one reference of its tags until it drops them or ends.
TEST_F(MessageRecordTest, TheRareFieldsKeepTheirValuesInEveryMixAndTheTagsOneReference) {
  TObject owner;
  const TDateTimeEx zoned{133500000000000000LL, -420};
  TCountedTags tags;
  const auto saved = MessageTagHooks().ParseTags;
  MessageTagHooks().ParseTags = [&](const std::u16string &) { return static_cast<TMessageTags *>(&tags); };
  for (int mix = 0; mix < 16; ++mix) {
    const bool owned = mix & 1, dated = mix & 2, announced = mix & 4, tagged = mix & 8;
    SCOPED_TRACE(mix);
    {
      TMailMessagePtr M(new TMailMessage());
      if (owned) M->SetOwner(&owner);
      if (dated) M->SetDateEx(zoned);
      if (announced) M->SetAnnounce(u"said");
      if (tagged) {
        M->SetTags(u"work");
        EXPECT_EQ(M->Tags(), &tags);
        EXPECT_EQ(M->DrawColorGroup(), 9u);
      }
      EXPECT_EQ(tags.Uses, tagged ? 1 : 0);
      for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(M->Owner(), owned ? &owner : nullptr);
        EXPECT_EQ(M->_DateEx().UtcOffset, dated && round == 0 ? zoned.UtcOffset : 0);
        EXPECT_EQ(M->Announce(), announced ? u"said" : u"");
        EXPECT_EQ(M->Tags(), tagged ? &tags : nullptr);
        M->SetDateEx(TDateTimeEx());
      }
      EXPECT_EQ(tags.Uses, tagged ? 1 : 0);
      M->SetAnnounce(u"");
      EXPECT_EQ(M->Announce(), u"");
      EXPECT_EQ(M->Tags(), tagged ? &tags : nullptr);
      EXPECT_EQ(M->Owner(), owned ? &owner : nullptr);
      if (tagged && owned) {
        // Dropped tags let go of their reference at once.
        M->SetTags(u"");
        EXPECT_EQ(tags.Uses, 0);
        EXPECT_EQ(M->Tags(), nullptr);
      }
    }
    EXPECT_EQ(tags.Uses, 0);
  }
  MessageTagHooks().ParseTags = saved;
}

// The colour group a row is drawn in: the own colour, or the tags' group
// where the record has no own colour or the tags' group overrides it; it is
// worked out again after each change of the colour or the tags, and a zoned
// date set and blanked again (which may let go of the block of rare fields)
// leaves it as it was.
TEST_F(MessageRecordTest, TheColourGroupDrawnFollowsTheOwnColourAndTheTags) {
  class TGroupTags : public TMessageTags {
  public:
    void IncUse() override { ++Uses; }
    void DecUse() override { --Uses; }
    int Count() const override { return 1; }
    bool FindColorGroup(std::uint32_t &AGroupID, bool &AOverride) override {
      AGroupID = Group;
      AOverride = Override;
      return Group != 0;
    }
    std::uint32_t Group = 0;
    bool Override = false;
    int Uses = 0;
  };
  const struct {
    const char *Name;
    std::uint32_t Colour;
    std::uint32_t TagGroup;  // 0: the tags give no group
    bool Override;
    std::uint32_t Drawn;
  } cases[] = {
      {"neither", 0, 0, false, 0},
      {"own colour only", 4, 0, false, 4},
      {"tags only", 0, 7, false, 7},
      {"tags beside an own colour", 4, 7, false, 4},
      {"tags overriding an own colour", 4, 7, true, 7},
      {"a full colour group ID", 0xFEDCBA98u, 0, false, 0xFEDCBA98u},
  };
  TGroupTags tags;
  const auto saved = MessageTagHooks().ParseTags;
  MessageTagHooks().ParseTags = [&](const std::u16string &) { return static_cast<TMessageTags *>(&tags); };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.Name);
    tags.Group = tc.TagGroup;
    tags.Override = tc.Override;
    {
      TMailMessagePtr M(new TMailMessage());
      EXPECT_EQ(M->DrawColorGroup(), 0u);
      M->SetxColor(tc.Colour);
      if (tc.TagGroup) M->SetTags(u"work");
      M->SetDateEx(TDateTimeEx{133500000000000000LL, 60});
      M->SetDateEx(TDateTimeEx());
      for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(M->DrawColorGroup(), tc.Drawn) << round;
        M->SetDateEx(TDateTimeEx{133500000000000000LL, 60});
        M->SetDateEx(TDateTimeEx());
      }
      // A copy works its group out from the colour it takes.
      TMailMessage *S = M->SummaryCopy({13});
      EXPECT_EQ(S->DrawColorGroup(), tc.Colour);
      S->DecUse();
      // Another own colour, then the tags dropped.
      M->SetxColor(tc.Colour + 1);
      EXPECT_EQ(M->DrawColorGroup(), tc.TagGroup && tc.Override ? tc.TagGroup : tc.Colour + 1);
      M->SetTags(u"");
      EXPECT_EQ(M->DrawColorGroup(), tc.Colour + 1);
      M->SetxColor(0);
      EXPECT_EQ(M->DrawColorGroup(), 0u);
    }
    EXPECT_EQ(tags.Uses, 0);
  }
  MessageTagHooks().ParseTags = saved;
}

// The user flags, the own colour and the extra list kept with the rare
// fields: every value reads back, through copies and Clear as before, beside
// whatever else of the rare fields a record has.
TEST_F(MessageRecordTest, UserFlagsColourAndExtraListReadBackThroughCopiesAndClear) {
  const struct {
    const char *Name;
    std::int64_t UserFlags;
    std::uint32_t Colour;
    bool List, Owned;
  } cases[] = {
      {"none set", 0, 0, false, false},
      {"all bits of the user flags", -1, 0, false, false},
      {"the highest user flag", INT64_MIN, 0, false, true},
      {"a full colour group ID", 0, 0xFEDCBA98u, false, false},
      {"an extra list", 0, 0, true, false},
      {"everything, with an owner", 0x0123456789ABCDEFLL, 7, true, true},
  };
  TObject owner;
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.Name);
    TMailMessagePtr M(new TMailMessage());
    if (tc.Owned) M->SetOwner(&owner);
    M->SetUserFlags(tc.UserFlags);
    M->SetxColor(tc.Colour);
    TMailMessagePtr other(new TMailMessage());
    if (tc.List) {
      auto list = std::make_unique<TMailMsgList>();
      list->Add(other.get());
      M->SetXList(std::move(list));
    }
    // Values set to nothing again still read as nothing.
    M->SetUserFlags(0);
    M->SetUserFlags(tc.UserFlags);
    // A zoned date set and blanked again lets go of none of them.
    M->SetDateEx(TDateTimeEx{133500000000000000LL, 60});
    M->SetDateEx(TDateTimeEx());
    EXPECT_EQ(M->UserFlags(), tc.UserFlags);
    EXPECT_EQ(M->xColor(), tc.Colour);
    EXPECT_EQ(M->DrawColorGroup(), tc.Colour);
    ASSERT_EQ(M->XList() != nullptr, tc.List);
    if (tc.List) {
      EXPECT_EQ(M->XList()->Items(0), other.get());
    }
    EXPECT_EQ(M->Owner(), tc.Owned ? &owner : nullptr);

    // A copy takes the colour through its setter, not the user flags or the list.
    TMailMessagePtr D(M->Duplicate());
    EXPECT_EQ(D->xColor(), tc.Colour);
    EXPECT_EQ(D->UserFlags(), 0);
    EXPECT_EQ(D->XList(), nullptr);
    TMailMessage *S = M->SummaryCopy({13});
    EXPECT_EQ(S->xColor(), tc.Colour);
    EXPECT_EQ(S->DrawColorGroup(), tc.Colour);
    S->DecUse();

    // Clear frees the list and keeps the user flags and the colour.
    M->Clear();
    EXPECT_EQ(M->XList(), nullptr);
    EXPECT_EQ(M->UserFlags(), tc.UserFlags);
    EXPECT_EQ(M->xColor(), tc.Colour);
    M->SetxColor(0);
    M->SetUserFlags(0);
    EXPECT_EQ(M->xColor(), 0u);
    EXPECT_EQ(M->DrawColorGroup(), 0u);
    EXPECT_EQ(M->UserFlags(), 0);
    EXPECT_EQ(M->Owner(), tc.Owned ? &owner : nullptr);
  }
}

TEST_F(MessageRecordTest, NotesArePackedAndTheFirstLineKept) {
  TMailMessagePtr M(new TMailMessage());
  M->SetMemoW(u"\r\n   \r\n  Call back  \r\nsecond line");
  EXPECT_TRUE(M->HasMemo());
  EXPECT_EQ(M->MemoExW(), u"Call back");
  EXPECT_EQ(M->MemoW(), u"\r\n   \r\n  Call back  \r\nsecond line");
  EXPECT_EQ(M->TStringContainer::GetItem(36)[0], ' ');
  std::u16string many;
  for (int i = 0; i < 200; ++i) many += u"the same note line again\r\n";
  M->SetMemoW(many);
  EXPECT_EQ(M->TStringContainer::GetItem(36)[0], '$');
  EXPECT_EQ(M->MemoW() + u"\r\n", many);
  M->SetMemoW(u"");
  EXPECT_FALSE(M->HasMemo());
  EXPECT_EQ(M->MemoExW(), u"");
  M->SetMemoW(u"a|b`c");
  M->SetBaseFlags(0x42);
  M->SetUserFlags(static_cast<std::int64_t>(0xABCDEF0100000002ull));
  EXPECT_EQ(M->FlagLine(), "|00000042|ABCDEF01|2|a`/b``c|");
}

TEST_F(MessageRecordTest, StreamFormsRoundTrip) {
  TMailMessagePtr M(new TMailMessage());
  M->SetItem(13, "Subject");
  M->SetItem(7, "<id@example>");
  M->_RcvDateUTC = UnixToDateTime(1700000000);
  M->_DateUTC = UnixToDateTime(1600000000);
  TMemoryStream old;
  M->SaveToStream(old);
  EXPECT_EQ(old.GetSize(), M->GetStreamDataSize());
  old.Seek(0, soBeginning);
  TMailMessagePtr A(new TMailMessage());
  A->LoadFromStream(old);
  EXPECT_EQ(A->GetItem(13), "Subject");
  EXPECT_EQ(A->GetItem(7), "<id@example>");
  EXPECT_DOUBLE_EQ(A->_RcvDateUTC, M->_RcvDateUTC);
  EXPECT_DOUBLE_EQ(A->_DateUTC, M->_DateUTC);

  TMemoryStream fresh;
  M->SaveToStreamNew(fresh);
  EXPECT_EQ(fresh.GetSize() + 12, M->GetStreamDataSize());
  fresh.Seek(0, soBeginning);
  TMailMessagePtr B(new TMailMessage());
  B->LoadFromStreamNew(fresh);
  EXPECT_EQ(B->GetItem(13), "Subject");

  // A date before 1970 is written as the current time.
  TMailMessagePtr C(new TMailMessage());
  C->_DateUTC = 100;
  TMemoryStream s;
  C->SaveToStream(s);
  const std::string &d = s.DataString();
  const std::uint32_t written = static_cast<std::uint8_t>(d[8]) | (static_cast<std::uint8_t>(d[9]) << 8) |
                                (static_cast<std::uint8_t>(d[10]) << 16) |
                                (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[11])) << 24);
  EXPECT_GT(written, 1700000000u);
}

std::string Le32(std::uint32_t V) {
  return std::string{static_cast<char>(V), static_cast<char>(V >> 8), static_cast<char>(V >> 16),
                     static_cast<char>(V >> 24)};
}

TEST_F(MessageRecordTest, OldFormPrefixCountsAndImpossibleLengths) {
  TMailMessagePtr M(new TMailMessage());
  M->SetItem(13, "kept");
  TMemoryStream eleven(Le32(11) + Le32(1) + Le32(2));
  M->LoadFromStream(eleven);
  EXPECT_EQ(eleven.GetPosition(), 4);
  EXPECT_EQ(M->GetItem(13), "kept");

  TMailMessagePtr src(new TMailMessage());
  src->SetItem(13, "from stream");
  TMemoryStream body;
  src->SaveToStreamNew(body);
  const double before = M->_DateUTC;
  TMemoryStream one(Le32(1) + Le32(1700000000) + body.DataString());
  M->LoadFromStream(one);
  EXPECT_DOUBLE_EQ(M->_RcvDateUTC, UnixToDateTime(1700000000));
  EXPECT_DOUBLE_EQ(M->_DateUTC, before);
  EXPECT_EQ(M->GetItem(13), "from stream");

  // A container that declares more data than the stream holds is refused.
  TMemoryStream bad(Le32(0x7FFFFFF0) + Le32(0x7FFFFFF0) + Le32(1) + "short");
  EXPECT_THROW(M->LoadFromStreamNew(bad), EStrContReadError);
  TMemoryStream bad2(Le32(2) + Le32(0) + Le32(0) + Le32(1000) + Le32(1000) + Le32(0) + "x");
  EXPECT_THROW(M->LoadFromStream(bad2), EStrContReadError);
  TMemoryStream truncated(Le32(2) + Le32(5));
  M->SetItem(13, "still here");
  M->LoadFromStream(truncated);
  EXPECT_EQ(M->GetItem(13), "still here");
}

TEST_F(MessageRecordTest, FolderTypeClearAndAssign) {
  auto U = NewUser(u"A");
  U->FillStdFolders();
  TMailMessagePtr M(new TMailMessage());
  EXPECT_EQ(M->FromFolderType(), 0);
  M->Folder = U->SentBox;
  EXPECT_EQ(M->FromFolderType(), 4);
  M->Folder = U->Outbox;
  EXPECT_EQ(M->FromFolderType(), 2);

  M->SetItem(13, "s");
  M->SetBaseFlags(0x46);
  M->SetUserFlags(9);
  M->Size = 1234;
  M->SetxColor(5);
  M->IncUse();
  TMailMessagePtr C(new TMailMessage());
  C->Assign(M.get());
  EXPECT_EQ(C->GetItem(13), "s");
  EXPECT_EQ(C->BaseFlags(), 0x46u);
  EXPECT_EQ(C->Size, 1234);
  EXPECT_EQ(C->Folder, U->Outbox);
  EXPECT_EQ(C->xColor(), 5u);
  EXPECT_EQ(C->UserFlags(), 0);
  EXPECT_EQ(C->UseCount(), 0);
  M.release()->DecUse();  // the last release frees it

  C->Clear();
  EXPECT_EQ(C->GetItem(13), "");
  EXPECT_EQ(C->Folder, nullptr);
  EXPECT_EQ(C->Size, 0);
  EXPECT_EQ(C->BaseFlags(), 0x46u);  // message flags stay
  EXPECT_GT(C->_DateUTC, 40000.0);

  TStringContainer plain;
  plain.SetItem(3, "only data");
  C->Folder = U->Inbox;
  C->Assign(&plain);
  EXPECT_EQ(C->GetItem(3), "only data");
  EXPECT_EQ(C->Folder, U->Inbox);
  C->Assign(nullptr);
  EXPECT_EQ(C->GetItem(3), "");
}

}  // namespace

namespace {

using ProbableAccountTest = ModelTest;

TEST_F(ProbableAccountTest, ToAddressesComeFirstThenListOrder) {
  auto a = NewUser(u"A");
  auto b = NewUser(u"B");
  auto c = NewUser(u"C");
  a->SetWStr(accv::FromAddr, u"sender@example");
  b->SetWStr(accv::ReplyAddr, u"Shared@Example");
  c->SetWStr(accv::FromAddr, u"shared@example");
  UsersList() = {a.get(), b.get(), c.get()};
  TMailMessagePtr M(new TMailMessage());
  M->SetItem(5, "sender@example");
  M->SetItem(14, "nobody@example, shared@example");
  EXPECT_EQ(M->GetProbableAccount(), b.get());  // To before From; B's Reply-To before C's From
  M->SetItem(14, "nobody@example");
  EXPECT_EQ(M->GetProbableAccount(), a.get());
  M->SetItem(5, "");
  EXPECT_EQ(M->GetProbableAccount(), nullptr);
}

}  // namespace

namespace {

TEST(MessageAddrsTest, FromReplyAndToAddressesDecoded) {
  TMailMessagePtr M(new TMailMessage());
  M->SetItem(5, "a@example, b@xn--bcher-kva.example");
  M->SetItem(11, "r@example");
  M->SetItem(14, " t@example ,u@example");
  std::vector<std::u16string> from, to;
  M->GetAddrs(from, to, true);
  EXPECT_EQ(from, (std::vector<std::u16string>{u"a@example", u"b@b\u00fccher.example", u"r@example"}));
  EXPECT_EQ(to, (std::vector<std::u16string>{u"t@example", u"u@example"}));
  M->GetAddrs(from, to, false);
  EXPECT_EQ(from.size(), 2u);
}

}  // namespace

#include <thread>

namespace {

class TCountedProbe : public TMailMessage {
public:
  explicit TCountedProbe(std::atomic<int> *Frees) : fFrees(Frees) {}

protected:
  ~TCountedProbe() override { ++*fFrees; }

private:
  std::atomic<int> *fFrees;
};

TEST(MessageUseCountThreadsTest, ConcurrentHoldersFreeTheRecordExactlyOnce) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> frees{0};
    auto *M = new TCountedProbe(&frees);
    constexpr int kThreads = 8, kHolds = 1000;
    M->IncUse();  // the list that hands it to the threads
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([M] {
        for (int i = 0; i < kHolds; ++i) {
          TMailMessage *held = M->_Copy(false);
          held->DecUse();
        }
      });
    for (auto &t : threads) t.join();
    EXPECT_EQ(M->UseCount(), 1);
    EXPECT_EQ(frees.load(), 0);
    M->DecUse();
    EXPECT_EQ(frees.load(), 1);
  }
}

// What a record answers of its texts, decoded and raw.
std::string RecordTexts(TMailMessage &M) {
  std::string out = NewForm(M);
  for (const std::int32_t id : {5, 6, 7, 13, 50}) out += "|" + M.GetItem(id);
  std::u16string name, addr;
  M.DecodedSender(name, addr);
  return out + "|" + Utf16ToUtf8(name) + "|" + Utf16ToUtf8(addr) + "|" + Utf16ToUtf8(M.DecodedSubject());
}

// A record reading its base's form, owned either way a base keeps forms: as
// a record loaded from the form it reads, changes and makes copies, and the
// form lives while the record or anything sharing it reads it.
TEST_F(MessageRecordTest, ARecordSharingAFormActsAsALoadedOneAndKeepsTheFormWhileRead) {
  const struct {
    const char *Name;
    bool StillShares;
    // Answers a record made from M; Sharing (nullptr for the loaded record) reads the form too.
    std::function<TMailMessage *(TMailMessage &M, TMailMessage *Sharing)> Op;
  } ops[] = {
      {"read", true, [](TMailMessage &M, TMailMessage *) {
         std::u16string name, addr;
         M.DecodedSender(name, addr);
         (void)M.DecodedSubject();
         (void)M.DecodedToName();
         return static_cast<TMailMessage *>(nullptr);
       }},
      {"changed (copies)", false, [](TMailMessage &M, TMailMessage *) {
         M.SetItem(13, "another subject");
         return static_cast<TMailMessage *>(nullptr);
       }},
      {"changed back and retaken", true, [](TMailMessage &M, TMailMessage *Sharing) {
         // Retaken, the record is the form again, as loaded afresh.
         if (!Sharing) return static_cast<TMailMessage *>(nullptr);
         M.SetItem(50, "for a while");
         M.SetItem(50, "");
         EXPECT_FALSE(M.SharesForm());
         EXPECT_TRUE(M.RetakeSharedForm(*Sharing));
         return static_cast<TMailMessage *>(nullptr);
       }},
      {"duplicated", true, [](TMailMessage &M, TMailMessage *) { return M.Duplicate(); }},
      {"copied", true, [](TMailMessage &M, TMailMessage *) { return M._Copy(false); }},
      {"a summary copy", true, [](TMailMessage &M, TMailMessage *) { return M.SummaryCopy({5, 6, 13}); }},
  };
  TMailMessagePtr source(new TMailMessage());
  source->SetItem(5, "ann@xn--bcher-kva.example");
  source->SetItem(6, "=?UTF-8?Q?Ann_B=C3=BCcher?=");
  source->SetItem(7, "<id@example>");
  source->SetItem(13, "=?ISO-8859-1?Q?caf=E9?=");
  const std::string form = NewForm(*source);
  for (const bool inRoom : {false, true}) {
    for (const auto &op : ops) {
      SCOPED_TRACE(std::string(inRoom ? "room / " : "owner / ") + op.Name);
      auto owner = std::make_shared<const std::string>(form);
      const std::weak_ptr<const std::string> alive = owner;
      TSharedFormRoom *room = TSharedFormRoom::Make(4096);
      std::memcpy(room->Bytes() + 1000, form.data(), form.size());
      const std::string_view inPlace = inRoom ? std::string_view(room->Bytes() + 1000, form.size()) : *owner;
      room->IncUse();  // the test's own, to watch the records' uses
      auto share = [&](TMailMessage &M) { return inRoom ? M.ShareFormNew(*room, inPlace) : M.ShareFormNew(owner, inPlace); };

      TMailMessagePtr loaded(new TMailMessage()), M(new TMailMessage()), sharing(new TMailMessage());
      TMemoryStream S(form);
      loaded->LoadFromStreamNew(S);
      ASSERT_TRUE(share(*M));
      ASSERT_TRUE(share(*sharing));
      // The base lets go of its form while the records read it.
      owner.reset();
      room->DecUse();
      EXPECT_EQ(RecordTexts(*M), RecordTexts(*loaded));

      // A summary copy comes with a use of its own.
      auto release = [](TMailMessage *R) {
        if (R && R->UseCount() > 0) R->DecUse();
        else if (R) R->Free();
      };
      std::unique_ptr<TMailMessage, decltype(release)> fromLoaded(op.Op(*loaded, nullptr), release);
      std::unique_ptr<TMailMessage, decltype(release)> made(op.Op(*M, sharing.get()), release);
      EXPECT_EQ(M->SharesForm(), op.StillShares);
      EXPECT_EQ(RecordTexts(*M), RecordTexts(*loaded));
      sharing.reset();
      M.reset();
      if (made) {
        // What was made from the record outlives it and its form's owner.
        EXPECT_EQ(RecordTexts(*made), RecordTexts(*fromLoaded));
      }
      EXPECT_TRUE(alive.expired());
      EXPECT_EQ(room->UseCount(), 1);
      room->DecUse();
    }
  }
}

TEST_F(MessageRecordTest, ASummaryCopyKeepsThePlaceFlagsAndTheTextsAskedFor) {
  TMailFolder folder;
  TMailMessagePtr M(new TMailMessage());
  M->Folder = &folder;
  M->BaseIdx = 42;
  M->Priority = -1;
  M->Size = 1234;
  M->_DateUTC = 46000.25;
  M->_RcvDateUTC = 46000.5;
  M->SetFlagged(true);
  M->SetItem(6, "=?utf-8?q?J=C3=BCrgen?=");
  M->SetItem(13, "Re: news");
  M->SetItem(15, "Ann");
  M->SetID("<id@example>");
  M->SetRef("<ref@example>");
  M->SetAnnounce(u"said");
  ASSERT_EQ(M->FromName(), u"J\u00fcrgen");  // decoded and cached in the source
  TMailMessage *C = M->SummaryCopy({6, 13});
  EXPECT_EQ(C->UseCount(), 1);
  EXPECT_EQ(C->Folder, &folder);
  EXPECT_EQ(C->BaseIdx, 42);
  EXPECT_EQ(C->Priority, -1);
  EXPECT_EQ(C->Size, 1234);
  EXPECT_EQ(C->_DateUTC, 46000.25);
  EXPECT_EQ(C->_RcvDateUTC, 46000.5);
  EXPECT_TRUE(C->Flagged());
  EXPECT_TRUE(C->Unread());
  // The texts asked for, decoded afresh; nothing else.
  EXPECT_EQ(C->FromName(), u"J\u00fcrgen");
  EXPECT_EQ(C->SubjW(), u"Re: news");
  EXPECT_EQ(C->ToNameW(), u"");
  EXPECT_EQ(C->ID(), "");
  EXPECT_EQ(C->Ref(), "");
  EXPECT_EQ(C->Announce(), u"");
  EXPECT_EQ(M->Announce(), u"said");
  M->SetAnnounce(u"");
  EXPECT_EQ(M->Announce(), u"");
  C->DecUse();
}

}  // namespace

namespace {

using MessageRecordCacheTest = ModelTest;

// The texts a record answers, each asked of a fresh record of the same items.
struct TAnswers {
  std::string Subject, From;
  std::u16string SubjW, FromName, CutSubj, FromAddr;
};

void SetTexts(TMailMessage &M, const std::string &Subject, const std::string &From, const std::string &Addr) {
  M.SetItem(13, Subject);
  M.SetItem(6, From);
  M.SetItem(5, Addr);
}

TAnswers FreshAnswers(const std::string &Subject, const std::string &From, const std::string &Addr) {
  TAnswers a;
  auto ask = [&](auto Get) {
    TMailMessagePtr M(new TMailMessage());
    SetTexts(*M, Subject, From, Addr);
    return Get(*M);
  };
  a.Subject = ask([](TMailMessage &M) { return M.GetItem(13); });
  a.From = ask([](TMailMessage &M) { return M.GetItem(6); });
  a.SubjW = ask([](TMailMessage &M) { return M.SubjW(); });
  a.FromName = ask([](TMailMessage &M) { return M.FromName(); });
  a.CutSubj = ask([](TMailMessage &M) { return M.CutResSubj(); });
  a.FromAddr = ask([](TMailMessage &M) { return M.FromAddrW(); });
  return a;
}

// Every text asked in turn, twice, so that each answer may come from the
// record's cache of the one asked before.
void ExpectAnswers(TMailMessage &M, const TAnswers &A) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(M.GetItem(13), A.Subject);
    EXPECT_EQ(M.SubjW(), A.SubjW);
    EXPECT_EQ(std::u16string(M.CutResSubjView()), A.CutSubj);
    EXPECT_EQ(M.FromName(), A.FromName);
    EXPECT_EQ(M.GetItem(6), A.From);
    EXPECT_EQ(M.CutResSubj(), A.CutSubj);
    EXPECT_EQ(M.FromAddrW(), A.FromAddr);
    EXPECT_EQ(M.GetItem(13), A.Subject);
  }
}

TEST_F(MessageRecordCacheTest, TextsAskedInAnyOrderAnswerAsAFreshRecordAndNoneOutlivesAChange) {
  const std::string longSubject = "Re: " + std::string(4000, 'x') + " end";
  const struct {
    std::string Subject, From, Addr;
  } cases[] = {
      {"", "", ""},
      {"plain subject", "Ann Berg", "ann@example.org"},
      {"Re: =?UTF-8?B?w5xiZXJzaWNodA==?=", "=?utf-8?q?J=C3=BCrgen?=", "j@b\xC3\xBC" "cher.example"},
      {"AW: Re[2]: \xE4\xBC\x9A\xE8\xAE\xAE", "\xE5\xB1\xB1\xE7\x94\xB0", "u@xn--bcher-kva.example"},
      {longSubject, std::string(300, 'n'), "long@example.org"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Subject.substr(0, 40));
    const TAnswers want = FreshAnswers(c.Subject, c.From, c.Addr);
    TMailMessagePtr M(new TMailMessage());
    SetTexts(*M, c.Subject, c.From, c.Addr);
    ExpectAnswers(*M, want);

    // A copy of another record, a stream form read back and a clear: the
    // record answers its new texts, never one cached before. A raw text
    // stored anew is answered anew (its decoded form is the caller's to reset).
    const std::string otherSubject = "Other " + c.Subject;
    TMailMessagePtr Other(new TMailMessage());
    SetTexts(*Other, otherSubject, "Other", "other@example.org");
    M->Assign(Other.get());
    ExpectAnswers(*M, FreshAnswers(otherSubject, "Other", "other@example.org"));
    M->SetItem(13, c.Subject);
    EXPECT_EQ(M->GetItem(13), c.Subject);
    M->SetItem(6, c.From);
    EXPECT_EQ(M->GetItem(6), c.From);
    TMemoryStream S;
    Other->SaveToStreamNew(S);
    S.Seek(0, soBeginning);
    TMailMessagePtr Read(new TMailMessage());
    SetTexts(*Read, c.Subject, c.From, c.Addr);
    EXPECT_EQ(Read->GetItem(13), c.Subject);
    Read->LoadFromStreamNew(S);
    ExpectAnswers(*Read, FreshAnswers(otherSubject, "Other", "other@example.org"));
    M->Clear();
    ExpectAnswers(*M, FreshAnswers("", "", ""));
  }
}

}  // namespace

namespace {

// The stored forms of records by base UID, as a base keeps them.
class TStoredForms : public TLazyTextSource {
public:
  std::map<std::uint32_t, std::string> Forms;
  int Reads = 0;
  bool ReadTexts(std::uint32_t Key, std::string &Form) override {
    ++Reads;
    const auto it = Forms.find(Key);
    if (it == Forms.end()) return false;
    Form = it->second;
    return true;
  }
};

// Everything a list or a window reads of a record.
std::string Read(TMailMessage &M) {
  std::string out;
  const auto w = [&](const std::u16string &S) { out += Utf16ToUtf8(S) + "|"; };
  std::u16string name, addr;
  M.DecodedSender(name, addr);
  w(name), w(addr), w(M.DecodedSubject()), w(M.DecodedFromName()), w(M.DecodedToName());
  w(M.SubjW()), w(M.FromName()), w(M.FromAddrW()), w(M.ToNameW()), w(M.ToAddrW()), w(M.CutResSubj());
  out += M.ID() + "|" + M.Ref() + "|" + M.RefList() + "|" + M.ServerStrUID() + "|" + M.ContentType() + "|";
  out += std::to_string(M.BaseFlags()) + "|" + std::to_string(M.InMemoryFlags() & ~T_MailMsgFlags(0)) + "|" +
         std::to_string(M._DateUTC) + "|" + std::to_string(M._RcvDateUTC) + "|" + std::to_string(M._ModifyDateUTC) +
         "|" + std::to_string(M.Size) + "|" + std::to_string(M.Priority) + "|" + std::to_string(M.BaseUID()) + "|" +
         std::to_string(M.BaseIdx) + "|" + std::to_string(M.UserFlags()) + "|" + std::to_string(M.xColor()) + "|" +
         std::to_string(M.ServerDwordUID()) + "|" + std::to_string(M.XCode()) + "|" + (M.Unread() ? "u" : "r") +
         (M.HasMemo() ? "m" : "-") + (M.IsExternal() ? "x" : "-");
  return out;
}

}  // namespace

// A thin copy of a stored record answers every reader as the record read
// back from its stored form does, reads the form once, and only when a text
// is first asked for; its changes stay its own.
TEST_F(MessageRecordTest, AThinCopyReadsItsTextsOnceFromTheStoredFormAndAnswersAsTheRecord) {
  const struct {
    const char *Name;
    std::function<void(TMailMessage &)> Fill;
  } cases[] = {
      {"no texts", [](TMailMessage &) {}},
      {"plain header texts",
       [](TMailMessage &M) {
         M.SetItem(13, "Re: bench message 12");
         M.SetItem(6, "Sender 12");
         M.SetItem(5, "s12@example.org");
         M.SetItem(15, "tester");
         M.SetItem(14, "tester@example.org");
         M.SetID("<bench12@example.org>");
         M.SetServerStrUID("00000001652a1b2c");
       }},
      {"encoded words, a reply and references, tags and a colour",
       [](TMailMessage &M) {
         M.SetItem(13, "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=");
         M.SetItem(6, "=?UTF-8?B?SsO8cmdlbg==?=");
         M.SetFromAddrW(u"b@b\u00fccher.example");
         M.SetRef("<parent@example.org>");
         M.SetRefList("<root@example.org> <parent@example.org>");
         M.SetUserFlags(0x0123456789ABCDEFLL);
         M.SetxColor(7);
         M.SetMemoW(u"call back");
         M.SetFlagged(true);
       }},
      {"decoded texts made before the store",
       [](TMailMessage &M) {
         M.SetItem(13, "=?UTF-8?Q?caf=C3=A9?=");
         M.SetItem(14, "anna@xn--mnchen-3ya.example");
         (void)M.SubjW();
         (void)M.ToAddrW();
       }},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.Name);
    TMailMessagePtr M(new TMailMessage());
    tc.Fill(*M);
    M->SetBaseUID(41);
    M->BaseIdx = 40;
    M->Size = 3456;
    M->Priority = -1;
    M->_DateUTC = 45000.5;
    M->_RcvDateUTC = 45001.25;
    M->_ModifyDateUTC = 45002.0;
    M->SetServerDwordUID(false, 99);
    M->SetXCode(3);
    auto *forms = new TStoredForms;
    forms->Forms[41] = NewForm(*M);
    // What a record read from the base makes of the stored form.
    TMailMessagePtr stored(M->ThinCopy(*forms));
    stored->ExchangeUseCount(0);
    stored->LoadFromStreamNew(*std::make_unique<TMemoryStream>(forms->Forms[41]));
    const std::string loadedForm = NewForm(*stored);
    const int readsBefore = forms->Reads;

    TMailMessage *thin = M->ThinCopy(*forms);
    EXPECT_TRUE(thin->TextsLeftAtSource());
    EXPECT_EQ(thin->UseCount(), 1);
    EXPECT_EQ(thin->Unread(), M->Unread());
    EXPECT_EQ(forms->Reads, readsBefore);
    EXPECT_EQ(NewForm(*thin), loadedForm);
    EXPECT_EQ(forms->Reads, readsBefore + 1);
    EXPECT_FALSE(thin->TextsLeftAtSource());
    EXPECT_EQ(Read(*thin), Read(*stored));
    EXPECT_EQ(forms->Reads, readsBefore + 1);
    // A change is the copy's own.
    thin->SetItem(13, "changed");
    EXPECT_EQ(thin->GetItem(13), "changed");
    EXPECT_NE(M->GetItem(13), "changed");
    thin->DecUse();
    forms->DecUse();
  }
}
