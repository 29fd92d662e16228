#include "msgbase/unix_msg_base.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "model/folder.h"
#include "model/folder_counters.h"
#include "model/imap_folders.h"
#include "model/message_record.h"
#include "platform/utf.h"
#include "msgbase/base_test_support.h"
#include "tests/support/fixtures.h"

namespace {

class UnixMsgBaseTest : public MsgBaseFolderTest {
protected:
  std::int32_t StoreText(TUnixMsgBase &MB, const std::string &Text, std::uint32_t Flags = 0,
                         const std::string &ServerUID = {}) {
    TMemoryStream s(Text);
    s.Seek(0, soBeginning);
    return MB.StoreMsgExMemo(&s, ServerUID, Flags, 0, u"", nullptr, {}, 1700000000);
  }
  std::string Read(TUnixMsgBase &MB, std::int32_t I) {
    std::string p;
    EXPECT_TRUE(MB.ReadMessage(I, p));
    return p;
  }
};

std::string Msg(int N, const std::string &Extra = {}) {
  return "From: a" + std::to_string(N) + "@example.org\r\nTo: b@example.org\r\nSubject: s" + std::to_string(N) +
         "\r\nMessage-ID: <m" + std::to_string(N) + "@x>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n" + Extra +
         "\r\nbody " + std::to_string(N) + "\r\n";
}

TEST_F(UnixMsgBaseTest, FixturesAndGeneratedMessagesReadBackByteForByte) {
  std::vector<std::string> corpus;
  for (const auto &f : PELLAM_MIME_CORPUS()) corpus.push_back(ReadRawFile(f.string()));
  ASSERT_FALSE(corpus.empty()) << "no messages in testdata/mime-messages";
  for (std::uint32_t i = 0; i < 300; ++i) corpus.push_back(MakeMessage(i, 200 + (i * 37) % 5000));
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (std::size_t i = 0; i < corpus.size(); ++i) ASSERT_EQ(StoreText(mb, corpus[i]), static_cast<int>(i));
    mb.EndWrite();
  }
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginRead());
  ASSERT_EQ(mb.Count(), static_cast<int>(corpus.size()));
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    std::int64_t off = -1;
    auto s = mb.GetStreamDirectEx(static_cast<int>(i), off);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->DataString(), corpus[i]) << i;
    EXPECT_GT(off, 0);
  }
  EXPECT_FALSE(mb.GetStreamDirect(static_cast<int>(corpus.size())));
  EXPECT_FALSE(mb.GetStreamDirect(-1));
  mb.EndRead();
}

TEST_F(UnixMsgBaseTest, RecordsFlagsColoursPrioritiesAndTagsSurviveRestart) {
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < 5; ++i) ASSERT_EQ(StoreText(mb, Msg(i), 0, i == 2 ? "77" : ""), i);
    EXPECT_EQ(mb.SetMsgFlagsLocalBaseEx(1, mmflag::Read | mmflag::Flagged, 0), 0u);
    EXPECT_EQ(mb.SetMsgFlagsLocalBaseEx(1, 0, mmflag::Flagged), mmflag::Read | mmflag::Flagged);
    EXPECT_TRUE(mb.SetMsgColorLocalBase(2, 7));
    EXPECT_TRUE(mb.SetMsgPriorityLocalBase(3, 1));
    EXPECT_TRUE(mb.SetUserFlagsLocalBaseEx(4, 0x8000000000000001ull, 0));
    EXPECT_TRUE(mb.SetMsgTagsEx(0, u"work,home"));
    EXPECT_THROW(mb.SetMsgFlagsLocalBaseEx(0, 0xFFFFFFFFu, 0), EMsgFlagsError);
    EXPECT_EQ(mb.SetMsgFlagsLocalBaseEx(99, 1, 0), 0xFFFFFFFFu);
    mb.EndWrite();
  }
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginRead());
  ASSERT_EQ(mb.Count(), 5);
  EXPECT_EQ(mb.fIndex->GetFlags(1), mmflag::Read);
  EXPECT_EQ(mb.fIndex->GetColor(2), 7);
  EXPECT_EQ(mb.fIndex->GetPriority(3), 1);
  EXPECT_EQ(mb.fIndex->GetUserFlags(4), 0x8000000000000001ull);
  EXPECT_EQ(mb.fIndex->GetMsgRcvTimeUnixUTC(0), 1700000000u);
  TMailMessagePtr m(mb.GetMsgHeader(0));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->TagsW(), u"work,home");
  EXPECT_EQ(m->ID(), "<m0@x>");
  EXPECT_EQ(m->SubjW(), u"s0");
  EXPECT_EQ(m->BaseIdx, 0);
  EXPECT_EQ(mb.FindMsgID("m3@x"), 3);
  EXPECT_EQ(mb.FindMsgID("<m3@x>"), 3);
  EXPECT_EQ(mb.FindMsgID("nope@x"), -1);
  TMailMessagePtr m2(mb.GetMsgHeader(2));
  EXPECT_EQ(m2->ServerStrUID(), "77");
  mb.EndRead();
}

// A stored message's record is marked signed or encrypted by its content
// type, as the message list shows it; the marks are kept in the base.
TEST_F(UnixMsgBaseTest, StoredMessagesAreMarkedSignedOrEncryptedByTheirContentType) {
  struct TCase {
    const char *Name, *ContentType;
    bool Signed, Encrypted;
  } cases[] = {
      {"plain", "text/plain", false, false},
      {"PGP/MIME signed", "multipart/signed; protocol=\"application/pgp-signature\"; boundary=b", true, false},
      {"PGP/MIME encrypted", "multipart/encrypted; protocol=\"application/pgp-encrypted\"; boundary=b", false, true},
      {"S/MIME enveloped", "application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m", false, true},
      {"S/MIME without a type", "application/x-pkcs7-mime; name=smime.p7m", false, true},
      {"S/MIME keys only", "application/pkcs7-mime; smime-type=certs-only; name=smime.p7c", false, false},
      {"S/MIME opaque-signed", "application/pkcs7-mime; smime-type=signed-data; name=smime.p7m", true, false},
      {"S/MIME opaque-signed, old type", "application/x-pkcs7-mime; smime-type=\"Signed-Data\"; name=smime.p7m", true,
       false},
  };
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
      ASSERT_EQ(StoreText(mb, Msg(i, "MIME-Version: 1.0\r\nContent-Type: " + std::string(cases[i].ContentType) +
                                         "\r\n")),
                i);
    mb.EndWrite();
  }
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginRead());
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].Name);
    TMailMessagePtr m(mb.GetMsgHeader(i));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->HasPKCS7Sig(), cases[i].Signed);
    EXPECT_EQ(m->HasPKCS7Enc(), cases[i].Encrypted);
  }
  mb.EndRead();
}

TEST_F(UnixMsgBaseTest, FullColourGroupIDsSurviveReopenAndCompress) {
  // First is set after storing, Then (when not First) over it; the message
  // keeps Then. Copied takes the source's record into a second base.
  const struct {
    const char *Name;
    std::uint32_t First, Then;
  } cases[] = {
      {"below 256", 7, 7},
      {"above 255", 0xA1B2C3D4u, 0xA1B2C3D4u},
      {"low byte zero", 0x12345600u, 0x12345600u},
      {"top value", 0xFFFFFFFEu, 0xFFFFFFFEu},
      {"large then small", 0xA1B2C3D4u, 9},
      {"large then none", 0xA1B2C3D4u, 0},
      {"small then large", 9, 0x0BADCAFEu},
      {"large then large", 0x0BADCAFEu, 0x7700FF01u},
  };
  const std::int32_t n = static_cast<std::int32_t>(std::size(cases));
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (std::int32_t i = 0; i < n; ++i) {
      const auto &c = cases[i];
      ASSERT_EQ(StoreText(mb, Msg(i)), i);
      ASSERT_TRUE(mb.SetMsgColorLocalBase(i, c.First)) << c.Name;
      if (c.Then != c.First) {
        ASSERT_TRUE(mb.SetMsgColorLocalBase(i, c.Then)) << c.Name;
      }
      EXPECT_EQ(mb.fIndex->GetColor(i), c.Then) << c.Name;
    }
    mb.EndWrite();
  }
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "reopened" : "compressed");
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    ASSERT_EQ(mb.Count(), n);
    for (std::int32_t i = 0; i < n; ++i) {
      const auto &c = cases[i];
      TMailMessagePtr m(mb.GetMsgHeader(i));
      ASSERT_TRUE(m) << c.Name;
      EXPECT_EQ(m->xColor(), c.Then) << c.Name;
      // The entry's byte is what a build that reads only the byte sees.
      EXPECT_EQ(mb.fIndex->GetRecord(i).Color, c.Then & 0xFF) << c.Name;
    }
    if (pass == 0) mb.Compress();
    mb.EndWrite();
  }
  std::filesystem::create_directories(fDir + "copy");
  const std::u16string other = Utf8ToUtf16(fDir + "copy/MESSAGES.EPB");
  {
    TUnixMsgBase src(fBase), dst(other);
    ASSERT_TRUE(src.BeginRead());
    ASSERT_TRUE(dst.BeginWrite());
    ASSERT_EQ(dst.CopyChainEx(src, 1, 0), 0);
    dst.EndWrite();
    src.EndRead();
  }
  TUnixMsgBase dst(other);
  ASSERT_TRUE(dst.BeginRead());
  EXPECT_EQ(dst.fIndex->GetColor(0), cases[1].Then);
  dst.EndRead();
}

TEST_F(UnixMsgBaseTest, AColourByteWrittenWithoutTheFullIDReadsAsTheByte) {
  // What a build that writes only the entry's byte leaves behind: on a
  // message stored without the full ID, or over one that has it.
  const struct {
    const char *Name;
    std::uint32_t Before;
    std::uint8_t Byte;
  } cases[] = {
      {"stored before the full ID", 0, 0x2A},
      {"recoloured over a full ID", 0xA1B2C3D4u, 0x2A},
      {"cleared over a full ID", 0xA1B2C3D4u, 0},
  };
  const std::int32_t n = static_cast<std::int32_t>(std::size(cases));
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (std::int32_t i = 0; i < n; ++i) {
      ASSERT_EQ(StoreText(mb, Msg(i)), i);
      if (cases[i].Before) {
        ASSERT_TRUE(mb.SetMsgColorLocalBase(i, cases[i].Before));
      }
      const std::uint8_t byte = cases[i].Byte;
      ASSERT_TRUE(mb.fIndex->Store().ChangeFixedFields(mb.fIndex->GetBaseUID(i),
                                                        [&](TUNewBaseIdxRecord &R) { R.Color = byte; }));
    }
    mb.EndWrite();
  }
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginRead());
  for (std::int32_t i = 0; i < n; ++i) {
    TMailMessagePtr m(mb.GetMsgHeader(i));
    ASSERT_TRUE(m) << cases[i].Name;
    EXPECT_EQ(m->xColor(), cases[i].Byte) << cases[i].Name;
  }
  mb.EndRead();
}

TEST_F(UnixMsgBaseTest, SessionsNestAndShareOneStore) {
  TUnixMsgBase a(fBase), b(fBase);
  ASSERT_TRUE(a.BeginWrite());
  ASSERT_TRUE(a.BeginRead());
  ASSERT_TRUE(b.BeginRead());  // a second object over the same folder shares its store
  StoreText(a, Msg(1));
  b.EndRead();
  ASSERT_TRUE(b.BeginRead());
  EXPECT_EQ(b.Count(), 1);
  a.EndRead();
  EXPECT_TRUE(a.IsOpen());
  a.EndWrite();
  EXPECT_FALSE(a.IsOpen());
  b.EndRead();
  TUnixMsgBase bad(u"");
  EXPECT_FALSE(bad.BeginRead());
}

TEST_F(UnixMsgBaseTest, ScansCountsAndLookups) {
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginWrite());
  StoreText(mb, Msg(0), mmflag::Read, "10");
  StoreText(mb, Msg(1), mmflag::Parked, "11");
  StoreText(mb, Msg(2), mmflag::Deleted, "12");
  StoreText(mb, Msg(3), mmflag::Flagged | mmflag::Read | mmflag::Replied, "13");
  std::int32_t t, d, p, u;
  mb.ScanMessagesEx(t, d, p, u);
  EXPECT_EQ(std::vector<int>({t, d, p, u}), std::vector<int>({4, 1, 1, 1}));
  struct Case {
    std::uint32_t Scopes;
    std::vector<int> Expect;
  } cases[] = {{ssAll, {0, 1, 3}}, {ssUnread, {1}}, {ssParked, {1}}, {ssFlagged, {3}},
               {ssNotReplied, {0, 1}}, {ssUnread | ssFlagged, {1, 3}}};
  for (const auto &c : cases) {
    std::vector<TMailMessage *> l;
    mb.ScanMessageArea(l, c.Scopes);
    std::vector<int> got;
    for (auto *m : l) got.push_back(m->BaseIdx);
    EXPECT_EQ(got, c.Expect) << c.Scopes;
    ReleaseMsgList(&l);
  }
  std::vector<TMailMessage *> all;
  mb.GetMsgHeaders(all, nullptr, mbdShow);
  EXPECT_EQ(all.size(), 4u);
  ReleaseMsgList(&all);
  mb.GetMsgHeaders(all, nullptr, mbdDeletedOnly);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->BaseIdx, 2);
  ReleaseMsgList(&all);

  auto h = mb.GetMsgServerIDHash(mmflag::Deleted);
  EXPECT_EQ(h.size(), 3u);
  EXPECT_EQ(h.at(13), 3);
  EXPECT_EQ(h.count(12), 0u);

  std::int32_t i = 1;
  EXPECT_TRUE(mb.AdjustIndexByBaseUID(i, mb.fIndex->GetBaseUID(1)));
  EXPECT_EQ(i, 1);
  const std::uint32_t uid3 = mb.fIndex->GetBaseUID(3);
  mb.Compress();  // the deleted message goes: later ones move down
  EXPECT_EQ(mb.Count(), 3);
  i = 3;
  EXPECT_TRUE(mb.AdjustIndexByBaseUID(i, uid3));
  EXPECT_EQ(i, 2);
  i = 0;
  EXPECT_TRUE(mb.AdjustIndexByServerUID(i, 13));
  EXPECT_EQ(i, 2);
  EXPECT_FALSE(mb.AdjustIndexByServerUID(i, 12));
  EXPECT_EQ(i, -1);
  // Base UIDs are never reused after a compression.
  const std::int32_t n = StoreText(mb, Msg(9));
  EXPECT_GT(mb.fIndex->GetBaseUID(n), uid3);
  mb.EndWrite();
}

TEST_F(UnixMsgBaseTest, AnUnreadableRecordIsLeftOutOfTheListAndLogged) {
  std::uint32_t damaged = 0;
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < 5; ++i) StoreText(mb, Msg(i));
    damaged = mb.fIndex->GetBaseUID(2);
    mb.EndWrite();
  }
  {
    // The record of one message gets a stored form that cannot be read.
    TMsgBaseStore store(fBase);
    TIndexEntry e;
    ASSERT_TRUE(store.FindBaseUID(damaged, e));
    ASSERT_TRUE(store.RewriteHeader(damaged, e.Rec, std::string("\x7f\xff\xff\xff junk", 9)));
    store.Sync();
  }
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginRead());
  ASSERT_EQ(mb.Count(), 5);
  for (TMBDeletedMode mode : {mbdHide, mbdShow}) {
    std::vector<TMailMessage *> list;
    ASSERT_NO_THROW(mb.GetMsgHeaders(list, nullptr, mode));
    std::vector<std::string> subjects;
    for (TMailMessage *m : list) subjects.push_back(Utf16ToUtf8(m->SubjW()));
    EXPECT_EQ(subjects, (std::vector<std::string>{"s0", "s1", "s3", "s4"}));
    ReleaseMsgList(&list);
  }
  mb.EndRead();
  EXPECT_NE(ExLog().find("base UID " + std::to_string(damaged) + " cannot be read"), std::string::npos) << ExLog();
}

TEST_F(UnixMsgBaseTest, TheFirstWriteSessionMakesAMissingFolderDirectory) {
  // A new folder of the encrypted store has a directory name but no directory.
  const std::string dir = fDir + "new/4F73FABE.306";
  const std::u16string base = Utf8ToUtf16(dir + "/MESSAGES.EPB");
  ASSERT_FALSE(std::filesystem::exists(fDir + "new"));
  {
    // Until then a read finds nothing, without a line in the exception log.
    TUnixMsgBase mb(base);
    EXPECT_FALSE(mb.BeginRead());
    EXPECT_EQ(ExLog(), "");
    EXPECT_FALSE(std::filesystem::exists(fDir + "new"));
  }
  {
    TUnixMsgBase mb(base);
    ASSERT_TRUE(mb.BeginWrite());
    EXPECT_EQ(StoreText(mb, Msg(1)), 0);
    mb.EndWrite();
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  TUnixMsgBase mb(base);
  ASSERT_TRUE(mb.BeginRead());
  ASSERT_EQ(mb.Count(), 1);
  EXPECT_EQ(Read(mb, 0), Msg(1));
  mb.EndRead();
}

TEST_F(UnixMsgBaseTest, CopyChainOptions) {
  std::filesystem::create_directories(fDir + "other");
  const std::u16string other = Utf8ToUtf16(fDir + "other/MESSAGES.EPB");
  TUnixMsgBase src(fBase), dst(other);
  ASSERT_TRUE(src.BeginWrite());
  ASSERT_TRUE(dst.BeginWrite());
  StoreText(src, Msg(0), mmflag::Parked | 0x10000 | 0x4000000, "55");
  StoreText(src, Msg(1), mmflag::Parked);
  struct Case {
    TMsgBaseCopyOptions Opts;
    std::uint32_t Expect;
  } cases[] = {
      {0, mmflag::Parked | 0x10000 | 0x4000000},
      {mcoClearIMAP, mmflag::Parked},
      {mcoRunByFilter | mcoMarkSourceRead, mmflag::Parked | 0x10000 | 0x4000000 | kFlagRunByFilter | mmflag::Read},
      {mcoUnmarkParked | mcoClearIMAP, 0},
  };
  for (const auto &c : cases) {
    const std::int32_t n = dst.CopyChainEx(src, 0, c.Opts);
    ASSERT_GE(n, 0);
    EXPECT_EQ(dst.fIndex->GetFlags(n), c.Expect) << c.Opts;
    EXPECT_EQ(dst.fIndex->GetServerUID(n), (c.Opts & mcoClearIMAP) ? 0u : 55u);
    EXPECT_EQ(Read(dst, n), Msg(0));
  }
  // A move frees the source; a parked source only with mcoMoveParked.
  EXPECT_GE(dst.CopyChainEx(src, 1, mcoMove), 0);
  EXPECT_FALSE(src.fIndex->GetFlags(1) & mmflag::Deleted);
  TMsgCopyActionRec rec;
  const std::int32_t moved = dst.CopyChainEx(src, 1, mcoMove | mcoMoveParked | mcoUnmarkParked, &rec);
  ASSERT_GE(moved, 0);
  EXPECT_TRUE(src.fIndex->GetFlags(1) & mmflag::Deleted);
  // The record tells where the message went and the flags on both sides.
  EXPECT_EQ(rec.SrcBaseIdx, 1);
  EXPECT_EQ(rec.SrcBaseUID, static_cast<std::int32_t>(src.fIndex->GetBaseUID(1)));
  EXPECT_EQ(rec.DstBaseIdx, moved);
  EXPECT_EQ(rec.DstBaseUID, static_cast<std::int32_t>(dst.fIndex->GetBaseUID(moved)));
  EXPECT_EQ(rec.OldFlags, mmflag::Parked);
  EXPECT_EQ(rec.NewFlags, mmflag::Parked | mmflag::Deleted);
  EXPECT_EQ(rec.DstFlags, 0u);
  EXPECT_LT(dst.CopyChainEx(src, 7, 0, &rec), 0);
  EXPECT_EQ(rec.DstBaseIdx, moved);  // untouched when nothing was copied
  EXPECT_LT(dst.CopyChainEx(src, 7, 0), 0);
  std::string id;
  EXPECT_TRUE(src.FreeChainExP(0, true, false, &id, true));
  EXPECT_EQ(id, "<m0@x>");
  src.EndWrite();
  dst.EndWrite();
}

TEST_F(UnixMsgBaseTest, ComposeWritesStoredMessageWithFlags) {
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginWrite());
  StoreText(mb, Msg(0, "Bcc: hidden@example.org,\r\n  more@example.org\r\nDisposition-Notification-To: a0@example.org\r\n"));
  StoreText(mb, Msg(1, "Content-Type: multipart/signed; boundary=x\r\n"));
  StoreText(mb, Msg(2, "Content-Type: multipart/encrypted;\r\n protocol=\"application/pgp-encrypted\"; boundary=y\r\n"));
  StoreText(mb, Msg(3, "Content-Type: application/pkcs7-mime; smime-type=enveloped-data\r\n"));
  std::uint32_t f = 0;
  TMemoryStream out;
  ASSERT_TRUE(mb.ComposeMessageToStream(0, nullptr, nullptr, "", mcoSaveBCC | mcoIgnoreErrors, f, out));
  EXPECT_EQ(out.DataString(), Read(mb, 0));
  EXPECT_EQ(f, composeflag::ReceiptRequested);
  TMemoryStream out2;
  ASSERT_TRUE(mb.ComposeMessageToStream(0, nullptr, nullptr, "", 0, f, out2));
  EXPECT_EQ(out2.DataString().find("hidden"), std::string::npos);
  EXPECT_EQ(out2.DataString().find("more@"), std::string::npos);
  EXPECT_NE(out2.DataString().find("Disposition-Notification-To"), std::string::npos);
  const std::uint32_t expect[] = {composeflag::MultipartSigned, composeflag::Encrypted | composeflag::PgpEncrypted,
                                  composeflag::Pkcs7Mime};
  for (int i = 1; i <= 3; ++i) {
    TMemoryStream o;
    ASSERT_TRUE(mb.ComposeMessageToStream(i, nullptr, nullptr, "", mcoSaveBCC, f, o));
    EXPECT_EQ(f, expect[i - 1]) << i;
  }
  TMemoryStream o;
  EXPECT_FALSE(mb.ComposeMessageToStream(9, nullptr, nullptr, "", 0, f, o));
  mb.EndWrite();
}

TEST_F(UnixMsgBaseTest, IndexRebuiltFromBaseKeepsRecords) {
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < 3; ++i) StoreText(mb, Msg(i), i == 1 ? mmflag::Read : 0);
    mb.EndWrite();
  }
  std::filesystem::remove(IndexPath());
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginRead());
  ASSERT_EQ(mb.Count(), 3);
  EXPECT_GT(mb.RepairCount(), 0);
  EXPECT_EQ(mb.fIndex->GetFlags(1), mmflag::Read);
  TMailMessagePtr m(mb.GetMsgHeader(2));
  EXPECT_EQ(m->ID(), "<m2@x>");
  EXPECT_EQ(m->SubjW(), u"s2");
  mb.EndRead();
}

class TakeUnread : public TMBaseDefLoadFilter {
public:
  int HeadersSeen = 0;
  bool IsHeaderOK(TMailFolder *, std::int32_t, const TUNewBaseIdxRecord &R) override {
    ++HeadersSeen;
    return !(R.Flags & mmflag::Read);
  }
  bool IsMessageOK(TMailMessage *M, TFolderBase *, bool &Stop) override {
    Stop = M->SubjW() == u"s3";
    return true;
  }
};

TEST_F(UnixMsgBaseTest, LoadFiltersSeeHeadersThenRecords) {
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginWrite());
  for (int i = 0; i < 6; ++i) StoreText(mb, Msg(i), i == 1 ? mmflag::Read : (i == 2 ? mmflag::Deleted : 0));
  auto *f = new TakeUnread;
  f->IncUse();
  EXPECT_EQ(mb.GetFilteredMsgHeaders(f), 2);  // 0, 3 (stops there); 1 read, 2 deleted
  ASSERT_EQ(f->Msgs.size(), 2u);
  EXPECT_EQ(f->Msgs[1]->BaseIdx, 3);
  EXPECT_EQ(f->HeadersSeen, 3);
  f->DecUse();
  auto *g = new TMBaseDefLoadFilter;
  g->IncUse();
  bool partial = true;
  EXPECT_EQ(mb.fIndex->GetFilteredMessageHeaders(g, partial, 1, 4, 0, mmflag::Read), 2);  // 3, 4
  EXPECT_FALSE(partial);
  EXPECT_EQ(mb.fIndex->EnumHeaders(g, 0, 0), 5);  // all but the deleted one
  EXPECT_EQ(g->Msgs.size(), 2u);
  g->DecUse();
  mb.EndWrite();
}

// A filter that takes records ahead: long walks make them on several threads.
class TakeAhead : public TMBaseDefLoadFilter {
public:
  int StopAt = -1;
  std::vector<std::int32_t> Seen;
  TakeAhead() { LoadAhead = true; }
  bool IsMessageOK(TMailMessage *M, TFolderBase *, bool &Stop) override {
    Seen.push_back(M->BaseIdx);
    Stop = M->BaseIdx == StopAt;
    return M->BaseIdx % 7 != 3;  // some records are declined (and freed)
  }
};

TEST_F(UnixMsgBaseTest, LongWalksTakingRecordsAheadHandThemOnInBaseOrder) {
  constexpr int kCount = 20000;
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginWrite());
  for (int i = 0; i < kCount; ++i) StoreText(mb, Msg(i), i % 1000 == 5 ? mmflag::Deleted : 0);
  for (const int stopAt : {-1, 12345}) {
    SCOPED_TRACE(stopAt);
    auto *f = new TakeAhead;
    f->IncUse();
    f->StopAt = stopAt;
    const std::int32_t taken = mb.GetFilteredMsgHeaders(f);
    std::vector<std::int32_t> want;
    for (int i = 0; i < kCount && (want.empty() || want.back() != stopAt); ++i)
      if (i % 1000 != 5) want.push_back(i);
    EXPECT_EQ(f->Seen, want);
    std::size_t expectTaken = 0;
    for (const std::int32_t i : want) expectTaken += i % 7 != 3;
    ASSERT_EQ(static_cast<std::size_t>(taken), expectTaken);
    ASSERT_EQ(f->Msgs.size(), expectTaken);
    std::size_t k = 0;
    for (const std::int32_t i : want) {
      if (i % 7 == 3) continue;
      TMailMessage *m = f->Msgs[k++];
      EXPECT_EQ(m->BaseIdx, i);
      EXPECT_EQ(m->SubjW(), u"s" + Utf8ToUtf16(std::to_string(i)));
      EXPECT_EQ(m->UseCount(), 1);
      if (::testing::Test::HasFailure()) break;
    }
    f->DecUse();
  }
  mb.EndWrite();
}

// The records a list loads read their texts in place from the index's forms,
// and keep them while the base changes, compresses and closes under them; a
// record's own change is its own.
TEST_F(UnixMsgBaseTest, ListRecordsReadTheIndexFormsInPlaceAndKeepThemWhileTheBaseChanges) {
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < 6; ++i) StoreText(mb, Msg(i, i == 3 ? "Comments: Gr\xC3\xBC\xC3\x9F" "e\r\n" : ""));
    mb.EndWrite();
  }
  std::vector<TMailMessage *> list;
  std::vector<std::string> forms;
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    mb.GetMsgHeaders(list, nullptr, mbdShow);
    ASSERT_EQ(list.size(), 6u);
    for (const TIndexEntry &e : *mb.fIndex->Snapshot()) forms.emplace_back(*e.Form);
    for (std::size_t i = 0; i < list.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(list[i]->SharesForm());
      TMemoryStream saved;
      list[i]->SaveToStreamNew(saved);
      EXPECT_EQ(saved.DataString().substr(12), forms[i].substr(12));  // the same entries
    }
    // The base changes under the records: a rewritten record, a message
    // gone by a compression, new ones, and then the base closes.
    EXPECT_TRUE(mb.SetMsgTagsEx(1, u"work"));
    EXPECT_TRUE(mb.SetMsgColorLocalBase(4, 300));
    ASSERT_TRUE(mb.FreeChainExP(2, false, false, nullptr, false));
    mb.Compress();
    for (int i = 6; i < 9; ++i) StoreText(mb, Msg(i));
    mb.EndWrite();
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    TMailMessage *m = list[i];
    EXPECT_TRUE(m->SharesForm());
    EXPECT_EQ(m->ItemView(13), "s" + std::to_string(i));
    EXPECT_EQ(m->IDView(), "<m" + std::to_string(i) + "@x>");
    TMemoryStream saved;
    m->SaveToStreamNew(saved);
    EXPECT_EQ(saved.DataString().substr(12), forms[i].substr(12));
    EXPECT_EQ(m->TagsW(), u"");
    EXPECT_EQ(m->xColor(), 0u);
  }
  EXPECT_EQ(list[3]->Comment(), u"Gr\u00fc\u00dfe");
  // Decoding keeps its value in the record: its own copy from then on.
  EXPECT_EQ(list[0]->SubjW(), u"s0");
  EXPECT_FALSE(list[0]->SharesForm());
  list[1]->SetItem(13, "changed");
  EXPECT_EQ(list[1]->ItemView(13), "changed");
  EXPECT_EQ(list[1]->IDView(), "<m1@x>");
  EXPECT_EQ(list[5]->ItemView(13), "s5");
  EXPECT_TRUE(list[5]->SharesForm());
  ReleaseMsgList(&list);
}

// The record a store answers reads its texts from the form the base keeps
// of it; the forms of many stores lie in shared blocks, a large one has bytes
// of its own, and records and entries keep them whole while the base goes on
// storing, closes and opens again.
// The base keeps no form of a message it stored: the record keeps its own
// texts, and the form read back from the index is the one the record makes.
TEST_F(UnixMsgBaseTest, StoredRecordsKeepTheirTextsAndTheBaseReadsTheirFormsBackFromItsIndex) {
  // Enough stores to fill several blocks, with a form now and then too large to share one.
  const auto extra = [](int I) {
    return I % 97 == 5 ? "Comments: " + std::string(9000, static_cast<char>('a' + I % 26)) + "\r\n" : std::string();
  };
  // A form's entries and its used size: the room it had allocated is what
  // the record made before its store had.
  const auto entries = [](std::string_view Form) { return std::string(Form.substr(0, 4)) + std::string(Form.substr(8)); };
  std::vector<TMailMessage *> kept;
  std::vector<std::string> forms;
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < 600; ++i) {
      TMemoryStream in(Msg(i, extra(i)));
      in.Seek(0, soBeginning);
      TMailMessage *r = nullptr;
      ASSERT_EQ(mb.StoreMsgExMemo(&in, {}, 0, 0, u"", &r, {}, 1700000000), i);
      ASSERT_NE(r, nullptr);
      r->IncUse();
      kept.push_back(r);
      EXPECT_FALSE(r->SharesForm()) << i;
      std::string form;
      ASSERT_TRUE(mb.ReadFormOf(r->BaseUID(), form)) << i;
      TMemoryStream saved;
      r->SaveToStreamNew(saved);
      EXPECT_TRUE(entries(saved.DataString()) == entries(form)) << i;
      forms.push_back(form);
      if (::testing::Test::HasFailure()) break;
    }
    mb.EndWrite();
  }
  FinalizeMBase();
  TUnixMsgBase again(fBase);
  ASSERT_TRUE(again.BeginRead());
  ASSERT_EQ(again.Count(), 600);
  for (int i = 0; i < 600; ++i) {
    SCOPED_TRACE(i);
    TMailMessage *r = kept[static_cast<std::size_t>(i)];
    const std::string &form = forms[static_cast<std::size_t>(i)];
    TMemoryStream saved;
    r->SaveToStreamNew(saved);
    EXPECT_TRUE(entries(saved.DataString()) == entries(form));
    EXPECT_TRUE(std::string(*(*again.fIndex->Snapshot())[static_cast<std::size_t>(i)].Form) == form);
    EXPECT_EQ(r->ItemView(13), "s" + std::to_string(i));
    EXPECT_EQ(r->Comment(), Utf8ToUtf16(extra(i).empty() ? std::string() : extra(i).substr(10, 9000)));
    if (::testing::Test::HasFailure()) break;
  }
  again.EndRead();
  for (TMailMessage *r : kept) r->DecUse();
}

// A record made from an index entry's form reads what a load of the form
// gives, shared when the form is sound and loaded (or refused) as before when not.
TEST_F(UnixMsgBaseTest, ARecordFromAnEntrysFormIsTheOneALoadOfTheFormMakes) {
  TMailMessagePtr source(new TMailMessage());
  source->SetItem(13, "subject");
  source->SetItem(7, "<id@x>");
  source->SetItem(kColourGroupItem, "300");
  TMemoryStream s;
  source->SaveToStreamNew(s);
  const std::string sound = s.DataString();
  const auto le32 = [](std::int32_t V) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(V) >> (8 * i));
    return b;
  };
  const struct {
    const char *Name;
    std::string Form;
    bool Shared;
  } cases[] = {
      {"sound", sound, true},
      {"no form", "", false},
      {"no texts", std::string(12, '\0'), false},
      {"used above allocated", le32(40) + le32(10) + le32(0) + std::string(40, 'z'), false},
      {"entries beyond the form", sound.substr(0, sound.size() - 3), false},
      {"a damaged entry", le32(10) + le32(10) + le32(0) + le32(1) + le32(9) + "ab", false},
  };
  TUNewBaseIdxRecord rec;
  rec.fTimeUnix = 1700000000;
  rec.Color = 300 & 0xFF;
  rec.Flags = mmflag::Read;
  rec.BaseUID = 17;
  rec.Size = 1234;
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.Name);
    TMailMessagePtr loaded(new TMailMessage()), shared(new TMailMessage());
    bool loadRaised = false, shareRaised = false;
    try {
      FieldsToRecord(rec, std::string_view(tc.Form), loaded.get());
    } catch (const EStrContReadError &) {
      loadRaised = true;
    }
    try {
      FieldsToRecord(rec, MakeIndexForm(tc.Form), shared.get());
    } catch (const EStrContReadError &) {
      shareRaised = true;
    }
    EXPECT_EQ(shareRaised, loadRaised);
    EXPECT_EQ(shared->SharesForm(), tc.Shared);
    TMemoryStream a, b;
    loaded->SaveToStreamNew(a);
    shared->SaveToStreamNew(b);
    EXPECT_EQ(b.DataString(), a.DataString());
    if (loadRaised) continue;  // a record cleared by the failed load, at its own time
    EXPECT_EQ(shared->xColor(), loaded->xColor());
    EXPECT_EQ(shared->_DateUTC, loaded->_DateUTC);
    EXPECT_EQ(shared->BaseUID(), loaded->BaseUID());
    EXPECT_EQ(shared->Size, loaded->Size);
    EXPECT_EQ(shared->Unread(), loaded->Unread());
  }
}

// The forms of stores lie in blocks that count their readers: a record
// reading one keeps a use of the block's bytes and no owner of its own, and
// reads its texts after the blocks, the entries and the base let go.
TEST_F(UnixMsgBaseTest, RecordsReadingTheFormsOfStoresOutliveTheBlocksTheFormsLieIn) {
  const struct {
    const char *Name;
    int Count;
    std::size_t Text;
    bool InRoom;
  } cases[] = {
      {"a few small forms", 3, 40, true},
      {"enough to fill several blocks", 700, 120, true},
      {"forms too large for a block", 4, 6000, false},
  };
  TUNewBaseIdxRecord rec;
  rec.fTimeUnix = 1700000000;
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.Name);
    std::vector<std::string> forms;
    std::vector<TMailMessagePtr> shared, loaded;
    {
      TIndexFormBlocks blocks;
      std::vector<TIndexForm> entries;
      for (int i = 0; i < tc.Count; ++i) {
        TMailMessagePtr source(new TMailMessage());
        source->SetItem(13, "subject " + std::to_string(i) + std::string(tc.Text, static_cast<char>('a' + i % 26)));
        source->SetItem(6, "Ann " + std::to_string(i));
        TMemoryStream s;
        source->SaveToStreamNew(s);
        forms.push_back(s.DataString());
        entries.push_back(blocks.Add(forms.back()));
        EXPECT_EQ(TIndexFormBlocks::RoomOf(entries.back()) != nullptr, tc.InRoom);
        shared.emplace_back(new TMailMessage());
        loaded.emplace_back(new TMailMessage());
        FieldsToRecord(rec, entries.back(), shared.back().get());
        FieldsToRecord(rec, std::string_view(forms.back()), loaded.back().get());
        ASSERT_TRUE(shared.back()->SharesForm());
      }
      // A form of its own bytes lies in no block.
      EXPECT_EQ(TIndexFormBlocks::RoomOf(MakeIndexForm(forms.front())), nullptr);
      EXPECT_EQ(TIndexFormBlocks::RoomOf(TIndexForm()), nullptr);
    }
    for (std::size_t i = 0; i < shared.size(); ++i) {
      SCOPED_TRACE(i);
      TMemoryStream a, b;
      shared[i]->SaveToStreamNew(a);
      loaded[i]->SaveToStreamNew(b);
      EXPECT_TRUE(a.DataString() == b.DataString());
      EXPECT_EQ(shared[i]->FromName(), loaded[i]->FromName());
      EXPECT_EQ(shared[i]->SubjW(), loaded[i]->SubjW());
      if (::testing::Test::HasFailure()) break;
    }
  }
}

// A list's load of a whole folder: every record the mode shows, uncounted,
// in base order, naming the base's folder or else the one given; long bases
// are made on several threads.
TEST_F(UnixMsgBaseTest, AWholeFolderLoadTakesEveryShownRecordUncountedInBaseOrder) {
  TMailFolder own, given;
  for (const int count : {7, 20000}) {
    TUnixMsgBase mb(fBase, count == 7 ? &own : nullptr);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = mb.Count(); i < count; ++i) StoreText(mb, Msg(i), i % 1000 == 5 ? mmflag::Deleted : 0);
    struct TCase {
      TMBDeletedMode Mode;
      bool (*Want)(int);
    };
    const TCase cases[] = {{mbdHide, [](int I) { return I % 1000 != 5; }},
                           {mbdShow, [](int) { return true; }},
                           {mbdDeletedOnly, [](int I) { return I % 1000 == 5; }}};
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::to_string(count) + " messages, mode " + std::to_string(c.Mode));
      std::vector<TMailMessage *> got;
      mb.fIndex->LoadShownHeaders(c.Mode, &given, got);
      std::vector<std::int32_t> want;
      for (int i = 0; i < count; ++i)
        if (c.Want(i)) want.push_back(i);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t k = 0; k < got.size(); ++k) {
        TMailMessage *m = got[k];
        EXPECT_EQ(m->BaseIdx, want[k]);
        EXPECT_TRUE(m->SharesForm());  // its texts read in place from the index
        EXPECT_EQ(m->SubjW(), u"s" + Utf8ToUtf16(std::to_string(want[k])));
        EXPECT_EQ(m->UseCount(), 0);
        EXPECT_EQ(m->Folder, count == 7 ? &own : &given);
        if (::testing::Test::HasFailure()) break;
      }
      for (TMailMessage *m : got) m->Free();
    }
    mb.EndWrite();
  }
}

// Thin copies of the records of stored messages read their texts back from
// the base on first use, whatever became of the base meanwhile: still open,
// closed, compressed after deletions, or let go of by the whole process; a
// deleted message's copy reads nothing. Some copies are read on a second
// thread while the first stores more.
TEST_F(UnixMsgBaseTest, ThinCopiesOfStoredRecordsReadTheirTextsBackFromTheBaseInEveryState) {
  enum TBetween { kNothing, kCompressAfterDeletions, kFinalize };
  const struct {
    const char *Name;
    TBetween Between;  // after the stores, before the first read
    bool Open;         // the storing session is still open
  } cases[] = {
      {"the base still open", kNothing, true},
      {"the base closed", kNothing, false},
      {"compressed after deletions, then closed", kCompressAfterDeletions, false},
      {"every base let go", kFinalize, false},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.Name);
    std::filesystem::remove_all(fDir);
    std::filesystem::create_directories(fDir);
    std::vector<TMailMessage *> thin;
    thin.reserve(60);  // the reader's places stay while the stores go on
    {
      TUnixMsgBase mb(fBase);
      ASSERT_TRUE(mb.BeginWrite());
      std::atomic<int> wrong{0};
      std::thread reader;
      for (int i = 0; i < 60; ++i) {
        TMemoryStream in(Msg(i));
        in.Seek(0, soBeginning);
        TMailMessage *r = nullptr;
        ASSERT_EQ(mb.StoreMsgExMemo(&in, {}, 0, 0, u"", &r, {}, 1700000000), i);
        TMailMessagePtr stored(r);
        thin.push_back(mb.ThinCopyOfStored(*r));
        ASSERT_TRUE(thin.back()->TextsLeftAtSource());
        EXPECT_EQ(thin.back()->BaseUID(), r->BaseUID());
        if (i == 20 && tc.Open)
          reader = std::thread([&] {
            // Read while the stores go on.
            for (int k = 0; k < 20; ++k)
              if (thin[static_cast<std::size_t>(k)]->ItemView(13) != "s" + std::to_string(k)) ++wrong;
          });
      }
      if (reader.joinable()) reader.join();
      EXPECT_EQ(wrong, 0);
      if (tc.Open) {
        for (int i = 0; i < 60; ++i) EXPECT_EQ(thin[static_cast<std::size_t>(i)]->ItemView(13), "s" + std::to_string(i));
      }
      mb.EndWrite();
    }
    if (tc.Between == kCompressAfterDeletions) {
      TUnixMsgBase mb(fBase);
      ASSERT_TRUE(mb.BeginWrite());
      for (int i = 0; i < 40; i += 3)
        ASSERT_TRUE(mb.FreeChainExP(mb.FindBaseUID(static_cast<std::uint32_t>(i + 1)), false, false, nullptr, false));
      mb.Compress();
      mb.EndWrite();
    } else if (tc.Between == kFinalize) {
      FinalizeMBase();
    }
    for (int i = 0; i < 60; ++i) {
      SCOPED_TRACE(i);
      TMailMessage *t = thin[static_cast<std::size_t>(i)];
      const bool deleted = tc.Between == kCompressAfterDeletions && i < 40 && i % 3 == 0;
      EXPECT_EQ(t->ItemView(13), deleted ? "" : "s" + std::to_string(i));
      EXPECT_EQ(t->FromAddr(), deleted ? "" : "a" + std::to_string(i) + "@example.org");
      EXPECT_EQ(t->ID(), deleted ? "" : "<m" + std::to_string(i) + "@x>");
      EXPECT_FALSE(t->TextsLeftAtSource());
      t->DecUse();
    }
    FinalizeMBase();
  }
}

TEST_F(UnixMsgBaseTest, ReadersOnWorkerThreadsWhileAStoreThreadWrites) {
  TUnixMsgBase writer(fBase);
  ASSERT_TRUE(writer.BeginWrite());
  StoreText(writer, Msg(0));
  std::atomic<bool> done{false};
  std::atomic<int> errors{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      TUnixMsgBase r(fBase);
      if (!r.BeginRead()) {
        ++errors;
        return;
      }
      while (!done) {
        r.EndRead();
        r.BeginRead();
        for (int i = 0; i < r.Count(); ++i) {
          std::string p;
          if (!r.ReadMessage(i, p) || p != Msg(static_cast<int>(r.fIndex->GetBaseUID(i) - 1))) ++errors;
          TMailMessagePtr m(r.GetMsgHeader(i));
          if (!m) ++errors;
        }
      }
      r.EndRead();
    });
  for (int i = 1; i < 200; ++i) StoreText(writer, Msg(i));
  done = true;
  for (auto &t : readers) t.join();
  EXPECT_EQ(errors.load(), 0);
  writer.EndWrite();
}

}  // namespace

namespace {

// A remote message known by its header gets its text: each kind of write
// leaves the flags it stands for, and the message keeps its base UID, its
// index, its server UID, its colour and the user's flags across a restart
// and a compression. The addresses the listing kept in the record give way
// to the stored header once that is the whole message's.
TEST_F(UnixMsgBaseTest, RemoteMessageGetsItsTextInItsPlace) {
  const std::string full = Msg(2, "Content-Type: multipart/mixed; boundary=\"b\"\r\n");
  const std::string text = full + "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b\r\n"
                                  "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                                  "filename=\"a.bin\"\r\n\r\nxyz\r\n--b--\r\n";
  const std::string header = text.substr(0, text.find("\r\n\r\n") + 4);
  struct Case {
    const char *Name;
    bool Parts, HeaderOnly;
    std::uint32_t FlagsOn;
  };
  const Case cases[] = {
      {"full text", false, false, 0},
      {"header only", false, true, mmflag::RemoteHdrOnly},
      {"text parts only", true, false, mmflag::RemoteTxtOnly},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(fDir);
    std::filesystem::create_directories(fDir);
    std::uint32_t uid = 0;
    {
      TUnixMsgBase mb(fBase);
      ASSERT_TRUE(mb.BeginWrite());
      ASSERT_EQ(StoreText(mb, Msg(1)), 0);
      ASSERT_EQ(StoreText(mb, header, mmflag::Remote | mmflag::RemoteHdrOnly | mmflag::Read, "77"), 1);
      ASSERT_EQ(StoreText(mb, Msg(3)), 2);
      ASSERT_TRUE(mb.SetMsgColorLocalBase(1, 4));
      ASSERT_TRUE(mb.SetUserFlagsLocalBaseEx(1, 0x5, 0));
      uid = mb.fIndex->GetBaseUID(1);
      {
        TMailMessagePtr listed(mb.fIndex->LoadHeader(1));
        ASSERT_TRUE(listed);
        listed->SetAddressList({"", "Listed <a2@example.org>", "", "b@example.org"});
        ASSERT_TRUE(mb.fIndex->RewriteHeader(listed.get()));
      }

      TMemoryStream s(text);
      s.Seek(0, soBeginning);
      TMailMessage *r = nullptr;
      ASSERT_TRUE(mb.AddRemoteMsgEx(1, &s, &r, c.Parts, c.HeaderOnly));
      ASSERT_TRUE(r);
      TMailMessagePtr rp(r);
      EXPECT_EQ(r->BaseUID(), uid);
      EXPECT_EQ(r->BaseIdx, 1);
      EXPECT_EQ(r->BaseFlags() & 0x430000, c.FlagsOn);
      EXPECT_EQ(r->Size, static_cast<std::int32_t>(text.size()));
      EXPECT_EQ(Read(mb, 1), text);
      // Nothing for an index the base does not have.
      TMemoryStream t(text);
      EXPECT_FALSE(mb.AddRemoteMsgEx(3, &t, nullptr, false, false));
      mb.EndWrite();
    }
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      TUnixMsgBase mb(fBase);
      ASSERT_TRUE(mb.BeginWrite());
      EXPECT_EQ(mb.RepairCount(), 0);
      ASSERT_EQ(mb.Count(), 3);
      EXPECT_EQ(mb.FindBaseUID(uid), 1);
      EXPECT_EQ(Read(mb, 0), Msg(1));
      EXPECT_EQ(Read(mb, 1), text);
      EXPECT_EQ(Read(mb, 2), Msg(3));
      const std::uint32_t f = mb.fIndex->GetFlags(1);
      EXPECT_EQ(f & 0x430000, c.FlagsOn);
      EXPECT_TRUE(f & mmflag::Read);
      EXPECT_EQ(mb.fIndex->GetServerUID(1), 77u);
      EXPECT_EQ(mb.fIndex->GetColor(1), 4);
      EXPECT_EQ(mb.fIndex->GetSize(1), static_cast<std::int64_t>(text.size()));
      TMailMessagePtr h(mb.GetMsgHeader(1));
      ASSERT_TRUE(h);
      EXPECT_EQ(h->UserFlags() & 0x5, 0x5);
      EXPECT_EQ(h->GetItem(43).empty(), !c.Parts && !c.HeaderOnly);
      if (!c.HeaderOnly) {
        EXPECT_TRUE(f & mmflag::Attach);
      }
      if (pass == 0) mb.Compress();
      mb.EndWrite();
    }
  }
}

}  // namespace

namespace {

class TImapTestFolder : public TMailFolder {
public:
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtIMAP; }
};
class TVirtualTestFolder : public TMailFolder {
public:
  TFolderMetaInfo ClassMetaInfo() const override { return 1u << fmtVirtual; }
};

// Where a folder's base file is: in its directory, which is its custom one,
// or its default one in the store's form; IMAP bases in the account's
// "IMAP" directory by their own names; virtual folders have none.
TEST_F(UnixMsgBaseTest, BaseFileNameJoinsTheFolderDirectory) {
  auto join = [](std::u16string A, const std::u16string &B) { return AppendPathW(A, B); };
  auto top = std::make_unique<TMailFolder>();
  top->AfterConstruction();
  top->SetPhysicalName(u"In/box");
  auto *sub = new TMailFolder();
  sub->AfterConstruction();
  sub->SetPhysicalName(u"a:b;c");
  top->AddSubFolder(sub);
  sub->Owner = top.get();
  const std::u16string homeDir = GetDefaultMailDir();

  UsePlainStore();
  EXPECT_EQ(MsgBaseFileNameOfFolder()(top.get()), join(join(homeDir, u"In;2Fbox"), u"MESSAGES.PLB"));
  EXPECT_EQ(MsgBaseFileNameOfFolder()(sub), join(join(join(homeDir, u"In;2Fbox"), u"a;3Ab;3Bc"), u"MESSAGES.PLB"));

  SetStoreEncrypted(true);
  const std::u16string wrap = Utf8ToUtf16(NameToHexFileName(Utf16ToUtf8(sub->RelativePathW(u"a:b;c"))));
  ASSERT_EQ(wrap.size(), 12u);
  EXPECT_EQ(MsgBaseFileNameOfFolder()(sub), join(join(homeDir, wrap), u"MESSAGES.EPB"));
  // The name made once stays with the folder, also after a rename.
  EXPECT_EQ(sub->TDataContainer::GetWStr(299), wrap);
  sub->SetPhysicalName(u"other");
  EXPECT_EQ(MsgBaseFileNameOfFolder()(sub), join(join(homeDir, wrap), u"MESSAGES.EPB"));

  // A custom directory wins, with or without its trailing slash.
  top->TDataContainer::SetWStr(209, Utf8ToUtf16(fDir));
  const std::u16string base = Utf8ToUtf16(fDir + "MESSAGES.EPB");
  EXPECT_EQ(MsgBaseFileNameOfFolder()(top.get()), base);
  TUnixMsgBase mb(top.get());
  EXPECT_EQ(mb.FFileName, base);
  ASSERT_TRUE(mb.BeginWrite());
  EXPECT_EQ(StoreText(mb, Msg(1)), 0);
  mb.EndWrite();
  EXPECT_TRUE(std::filesystem::exists(fDir + "MESSAGES.EPB"));

  TImapTestFolder imap;
  imap.AfterConstruction();
  EXPECT_EQ(MsgBaseFileNameOfFolder()(&imap), u"");
  imap.TDataContainer::SetWStr(fldv::BaseFile, u"0badcafe.EPB");
  EXPECT_EQ(MsgBaseFileNameOfFolder()(&imap), join(join(homeDir, u"IMAP"), u"0badcafe.EPB"));

  TVirtualTestFolder view;
  view.AfterConstruction();
  EXPECT_EQ(MsgBaseFileNameOfFolder()(&view), u"");
  EXPECT_EQ(MsgBaseFileNameOfFolder()(nullptr), u"");
}

}  // namespace

namespace {

// At shutdown the open bases are let go: a base whose session ends after
// the step is closed (its lock free for the next opener), and bases open
// again as usual.
TEST_F(UnixMsgBaseTest, FinalizeLetsGoOfOpenBases) {
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    EXPECT_EQ(StoreText(mb, Msg(1)), 0);
    FinalizeMBase();
    EXPECT_EQ(StoreText(mb, Msg(2)), 1);
    mb.EndWrite();
  }
  EXPECT_NO_THROW(TMsgBaseStore s(fBase));
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginRead());
  EXPECT_EQ(mb.Count(), 2);
  mb.EndRead();
}

}  // namespace

namespace {

// The envelope of a composed message: its sender (the override, else the
// first From address) and its recipients from To, Cc, Bcc (every field of
// each) and the extra ones, each once.
TEST_F(UnixMsgBaseTest, ComposeGivesTheEnvelopeSenderAndRecipients) {
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginWrite());
  StoreText(mb, "From: Ann <ann@example.org>\r\nTo: b@example.org, \"C, D\" <cd@example.org>\r\n"
                "Cc: e@example.org,\r\n B@Example.org\r\nBcc: hidden@example.org\r\nTo: late@example.org\r\n"
                "Subject: s\r\n\r\nbody\r\n");
  struct Case {
    const char *Name;
    std::string FromOverride;
    std::vector<std::string> Extra;
    std::string Sender;
    std::vector<std::string> Recipients;
  };
  const std::vector<std::string> base = {"b@example.org", "cd@example.org", "late@example.org", "e@example.org",
                                         "hidden@example.org"};
  std::vector<std::string> withExtra = base;
  withExtra.push_back("x@example.org");
  const Case cases[] = {
      {"as stored", "", {}, "ann@example.org", base},
      {"override and extra recipients", "bounce@example.org", {"x@example.org, E@example.org"}, "bounce@example.org",
       withExtra},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::uint32_t f = 0;
    std::string sender = "junk";
    std::vector<std::string> rcpt = {"junk"};
    TMemoryStream out;
    ASSERT_TRUE(mb.ComposeMessageToStream(0, nullptr, c.Extra.empty() ? nullptr : &c.Extra, c.FromOverride, 0, f, out,
                                          true, &sender, &rcpt));
    EXPECT_EQ(sender, c.Sender);
    EXPECT_EQ(rcpt, c.Recipients);
    EXPECT_EQ(out.DataString().find("hidden@"), std::string::npos);  // the Bcc field stays out
  }
  mb.EndWrite();
}

// A message partly fetched (its header, or its text parts) shows the
// server's size in the record the fetch answers and in the one read again
// from the base; fetched whole, its own size.
TEST_F(UnixMsgBaseTest, APartlyFetchedMessageKeepsTheServersSize) {
  const std::string header = Msg(2);
  const std::string text = header + "the text\r\n";
  const std::int32_t server = 411187;
  struct TCase {
    const char *Name;
    bool Parts, HeaderOnly;
    std::int32_t Size;
  };
  const TCase cases[] = {
      {"header only", false, true, server},
      {"text parts only", true, false, server},
      {"full text", false, false, static_cast<std::int32_t>(text.size())},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(fDir);
    std::filesystem::create_directories(fDir);
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    ASSERT_EQ(StoreText(mb, header, mmflag::Remote | mmflag::RemoteHdrOnly, "77"), 0);
    {
      TMailMessagePtr listed(mb.fIndex->LoadHeader(0));
      ASSERT_TRUE(listed);
      listed->SetServerSize(server);
      ASSERT_TRUE(mb.fIndex->RewriteHeader(listed.get()));
    }
    TMemoryStream s(text);
    s.Seek(0, soBeginning);
    TMailMessage *r = nullptr;
    ASSERT_TRUE(mb.AddRemoteMsgEx(0, &s, &r, c.Parts, c.HeaderOnly));
    ASSERT_TRUE(r);
    TMailMessagePtr rp(r);
    EXPECT_EQ(r->Size, c.Size);
    TMailMessagePtr again(mb.fIndex->LoadHeader(0));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Size, c.Size);
    mb.EndWrite();
  }
}

// The record a store hands back carries the dates a record read back from
// the base does (the base keeps no zone), shown and sorted the same.
TEST_F(UnixMsgBaseTest, ARecordMadeOnStoringCarriesTheDatesOfTheRecordReadBack) {
  struct TCase {
    const char *DateLine;  // empty: no Date field
    int Order;             // place by the true instant among the dated ones, -1 for none
  };
  const TCase cases[] = {
      {"Mon, 1 Jan 2024 10:00:00 +0000", 1}, {"Mon, 1 Jan 2024 10:00:00 -0700", 2},
      {"Mon, 1 Jan 2024 14:30:00 +0530", 0}, {"Sat, 15 Jun 2024 12:00:00 +0200", 3},
      {"", -1},                              {"not a date at all", -1},
  };
  std::vector<TMailMessage *> arrived;
  std::vector<TMailMessagePtr> loaded;
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginWrite());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string text = "From: a@example.org\r\nSubject: dated " + std::to_string(i) + "\r\n";
    if (*cases[i].DateLine) text += std::string("Date: ") + cases[i].DateLine + "\r\n";
    text += "\r\nbody\r\n";
    TMemoryStream in(text);
    in.Seek(0, soBeginning);
    TMailMessage *r = nullptr;
    ASSERT_EQ(mb.StoreMsgExMemo(&in, {}, 0, 0, u"", &r, {}, 1700000000 + static_cast<std::uint32_t>(i)),
              static_cast<std::int32_t>(i));
    ASSERT_NE(r, nullptr);
    r->IncUse();
    arrived.push_back(r);
  }
  mb.EndWrite();
  FinalizeMBase();
  TUnixMsgBase again(fBase);
  ASSERT_TRUE(again.BeginRead());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    loaded.emplace_back(again.fIndex->LoadHeader(static_cast<std::int32_t>(i)));
    ASSERT_TRUE(loaded.back());
  }
  again.EndRead();
  const auto blank = [](const TDateTimeEx &D) { return D.LocalTime == 0 && D.UtcOffset == 0; };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].DateLine);
    TMailMessage *a = arrived[i], *l = loaded[i].get();
    EXPECT_EQ(a->_DateUTC, l->_DateUTC);
    EXPECT_EQ(a->_RcvDateUTC, l->_RcvDateUTC);
    EXPECT_EQ(a->_Date(), l->_Date());
    EXPECT_EQ(a->_RcvDate(), l->_RcvDate());
    EXPECT_TRUE(blank(a->_DateEx()));
    EXPECT_TRUE(blank(l->_DateEx()));
  }
  // Sorted by date, both give the order of the true instants.
  const auto byDate = [&](auto Record) {
    std::vector<int> dated;
    for (std::size_t i = 0; i < std::size(cases); ++i)
      if (cases[i].Order >= 0) dated.push_back(static_cast<int>(i));
    std::stable_sort(dated.begin(), dated.end(),
                     [&](int X, int Y) { return Record(X)->_DateUTC < Record(Y)->_DateUTC; });
    std::vector<int> order;
    for (int i : dated) order.push_back(cases[static_cast<std::size_t>(i)].Order);
    return order;
  };
  const std::vector<int> expected = {0, 1, 2, 3};
  EXPECT_EQ(byDate([&](int I) { return arrived[static_cast<std::size_t>(I)]; }), expected);
  EXPECT_EQ(byDate([&](int I) { return loaded[static_cast<std::size_t>(I)].get(); }), expected);
  for (TMailMessage *r : arrived) r->DecUse();
}

// A session of the folder that opened before another one stored messages
// into it (a scan started as the folder was made, a filter's move from the
// store thread) ends after that one: the counters it sets at its end are
// the base's as they are then, never its own older snapshot's.
TEST_F(UnixMsgBaseTest, CountersSetAtASessionsEndAreTheBasesLatest) {
  struct TCase {
    const char *Name;
    bool EarlyWrites;  // the early session is a write session, else a read
    bool EarlyEndsFirst;
  };
  const TCase cases[] = {
      {"a read session that ends after the store", false, false},
      {"a write session that ends after the store", true, false},
      {"a read session that ends before the store", false, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(fDir + "case");
    std::filesystem::create_directories(fDir + "case");
    const std::u16string file = Utf8ToUtf16(fDir + "case/MESSAGES.EPB");
    TMailFolder folder;
    folder.AfterConstruction();
    {
      TUnixMsgBase first(file, &folder);
      ASSERT_TRUE(first.BeginWrite());
      ASSERT_EQ(StoreText(first, Msg(1)), 0);
      first.EndWriteEx();
    }
    ASSERT_EQ(folder.Total(), 1);
    ASSERT_EQ(folder.Unread(), 1);
    TUnixMsgBase early(file, &folder);
    ASSERT_TRUE(c.EarlyWrites ? early.BeginWrite() : early.BeginRead());
    ASSERT_EQ(early.Count(), 1);
    auto endEarly = [&] {
      if (c.EarlyWrites)
        early.EndWriteEx();
      else
        early.EndReadEx();
    };
    if (c.EarlyEndsFirst) endEarly();
    {
      TUnixMsgBase later(file, &folder);
      ASSERT_TRUE(later.BeginWrite());
      ASSERT_GE(StoreText(later, Msg(2), mmflag::Read), 0);
      ASSERT_GE(StoreText(later, Msg(3)), 0);
      later.EndWriteEx();
    }
    EXPECT_EQ(folder.Total(), 3);
    EXPECT_EQ(folder.Unread(), 2);
    if (!c.EarlyEndsFirst) endEarly();
    EXPECT_EQ(folder.Total(), 3);
    EXPECT_EQ(folder.Unread(), 2);
  }
}

// A write session that stored, read or deleted messages sets the folder's
// counters at its plain end, so that the folder tree shows them at once; a
// session that changed nothing, and an IMAP folder's base (whose counters
// are its server's), leave them as they were.
TEST_F(UnixMsgBaseTest, AWriteSessionsEndCountsWhatItChanged) {
  struct TCase {
    const char *Name;
    bool Imap;
    std::function<void(TUnixMsgBase &)> Change;
    std::int32_t Total, Unread;
  };
  const TCase cases[] = {
      {"a message stored", false, [this](TUnixMsgBase &B) { ASSERT_GE(StoreText(B, Msg(3)), 0); }, 3, 3},
      {"two messages read", false,
       [](TUnixMsgBase &B) {
         B.BeginChanges();
         ASSERT_NE(B.SetMsgFlagsLocalBaseEx(0, mmflag::Read, 0), 0xFFFFFFFFu);
         ASSERT_NE(B.SetMsgFlagsLocalBaseEx(1, mmflag::Read, 0), 0xFFFFFFFFu);
         ASSERT_TRUE(B.EndChanges());
       },
       2, 0},
      {"a message deleted", false, [](TUnixMsgBase &B) { ASSERT_TRUE(B.FreeChainExP(0, false, false, nullptr, false)); },
       1, 1},
      {"nothing changed", false, [](TUnixMsgBase &) {}, 7, 5},
      {"a message read in an IMAP folder", true,
       [](TUnixMsgBase &B) { ASSERT_NE(B.SetMsgFlagsLocalBaseEx(0, mmflag::Read, 0), 0xFFFFFFFFu); }, 7, 5},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(fDir + "case");
    std::filesystem::create_directories(fDir + "case");
    const std::u16string file = Utf8ToUtf16(fDir + "case/MESSAGES.EPB");
    std::unique_ptr<TMailFolder> folder = c.Imap ? std::make_unique<TImapMailFolder>() : std::make_unique<TMailFolder>();
    folder->AfterConstruction();
    {
      TUnixMsgBase first(file, folder.get());
      ASSERT_TRUE(first.BeginWrite());
      ASSERT_EQ(StoreText(first, Msg(1)), 0);
      ASSERT_EQ(StoreText(first, Msg(2)), 1);
      first.EndWrite();
    }
    // Counters the folder held before (as a stored tree or a server gives them).
    folder->SetTotal(7);
    folder->SetUnread(5);
    TUnixMsgBase mb(file, folder.get());
    ASSERT_TRUE(mb.BeginWrite());
    ASSERT_TRUE(mb.BeginWrite());  // a nested session: only the outer end counts
    c.Change(mb);
    mb.EndWrite();
    EXPECT_EQ(folder->Total(), 7) << "an inner session's end counted";
    mb.EndWrite();
    EXPECT_EQ(folder->Total(), c.Total);
    EXPECT_EQ(folder->Unread(), c.Unread);
  }
}

// The watchers of a folder's counters hear of the counts a session's end set
// once the counter lock is free again: what they do may wait for another
// thread that is ending a session of the same base itself.
TEST_F(UnixMsgBaseTest, CounterWatchersAreToldAfterTheCounterLockIsLetGo) {
  const std::u16string file = Utf8ToUtf16(fDir + "MESSAGES.EPB");
  TMailFolder folder;
  folder.AfterConstruction();
  TUnixMsgBase mb(file, &folder);
  ASSERT_TRUE(mb.BeginWrite());
  std::recursive_mutex &counterLock = mb.fIndex->Store().CounterLock();
  int told = 0, toldUnderLock = 0;
  const std::int32_t watcher = FolderUnreadWatchers().Register([&](TObject *Sender, std::int32_t, std::int32_t, std::int32_t) {
    if (Sender != &folder) return;
    ++told;
    bool free = false;
    std::thread([&] {
      free = counterLock.try_lock();
      if (free) counterLock.unlock();
    }).join();
    if (!free) ++toldUnderLock;
  });
  ASSERT_EQ(StoreText(mb, Msg(1)), 0);
  mb.EndWriteEx();
  FolderUnreadWatchers().Unregister(watcher);
  EXPECT_GT(told, 0) << "the watchers did not hear of the new counts";
  EXPECT_EQ(toldUnderLock, 0);
  EXPECT_EQ(folder.Total(), 1);
  EXPECT_EQ(folder.Unread(), 1);
}

// A rollback drops what its write session stored, whatever the messages
// and changes of their own: the base, its index and its count are as before
// the session, also once it is opened again, and the dropped messages' base
// UIDs are not handed out again.
TEST_F(UnixMsgBaseTest, ARollbackLeavesTheBaseAsItWasBeforeTheSession) {
  const struct {
    const char *Name;
    std::vector<std::string> Stored;
    bool FlagNew;
  } cases[] = {
      {"one message", {Msg(10)}, false},
      {"messages with a change of their own", {Msg(10), Msg(11), Msg(12)}, true},
      {"a message across many blocks", {MakeMessage(13, 200000), Msg(14)}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(BasePath());
    std::filesystem::remove(IndexPath());
    std::filesystem::remove(UIDPath());
    {
      TUnixMsgBase mb(fBase);
      ASSERT_TRUE(mb.BeginWrite());
      ASSERT_EQ(StoreText(mb, Msg(1)), 0);
      ASSERT_EQ(StoreText(mb, Msg(2), mmflag::Read), 1);
      ASSERT_TRUE(mb.Commit());
      mb.EndWrite();
    }
    const auto baseSize = std::filesystem::file_size(BasePath()), indexSize = std::filesystem::file_size(IndexPath());
    const auto uid = static_cast<std::uint32_t>(3 + c.Stored.size());  // the first one never handed out
    {
      TUnixMsgBase mb(fBase);
      ASSERT_TRUE(mb.BeginWrite());
      for (const std::string &m : c.Stored) ASSERT_GE(StoreText(mb, m), 2);
      if (c.FlagNew) {
        EXPECT_EQ(mb.SetMsgFlagsLocalBaseEx(3, mmflag::Flagged, 0), 0u);
      }
      ASSERT_TRUE(mb.Rollback());
      EXPECT_EQ(mb.Count(), 2);
      EXPECT_EQ(Read(mb, 1), Msg(2));
      mb.EndWrite();
    }
    EXPECT_EQ(std::filesystem::file_size(BasePath()), baseSize);
    EXPECT_EQ(std::filesystem::file_size(IndexPath()), indexSize);
    FinalizeMBase();
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    EXPECT_EQ(mb.RepairCount(), 0);
    ASSERT_EQ(mb.Count(), 2);
    EXPECT_EQ(Read(mb, 0), Msg(1));
    EXPECT_EQ(Read(mb, 1), Msg(2));
    EXPECT_EQ(mb.GetMsgFlags(0), 0u);
    EXPECT_EQ(mb.GetMsgFlags(1), mmflag::Read);
    ASSERT_EQ(StoreText(mb, Msg(3)), 2);
    EXPECT_EQ(mb.FindBaseUID(uid), 2);
    for (std::uint32_t dropped = 3; dropped < uid; ++dropped) EXPECT_EQ(mb.FindBaseUID(dropped), -1) << dropped;
    mb.EndWrite();
  }
}

// A rollback goes back to the session's start or its last commit, and drops
// nothing when the session did more than store: a change of a message it
// did not store, or a second session writing the base beside it.
TEST_F(UnixMsgBaseTest, ARollbackDropsOnlyWhatItsOwnSessionStoredSinceItsLastCommit) {
  const struct {
    const char *Name;
    std::function<void(TUnixMsgBase &, TUnixMsgBase &)> Between;
    bool Dropped;
    int Left;
  } cases[] = {
      {"nothing else", [](TUnixMsgBase &, TUnixMsgBase &) {}, true, 1},
      {"a commit after the first store",
       [](TUnixMsgBase &MB, TUnixMsgBase &) { ASSERT_TRUE(MB.Commit()); }, true, 2},
      {"a change of the message stored before",
       [](TUnixMsgBase &MB, TUnixMsgBase &) { MB.SetMsgFlagsLocalBaseEx(0, mmflag::Read, 0); }, false, 3},
      {"a second session beside", [](TUnixMsgBase &, TUnixMsgBase &Other) { ASSERT_TRUE(Other.BeginWrite()); },
       false, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(BasePath());
    std::filesystem::remove(IndexPath());
    std::filesystem::remove(UIDPath());
    {
      TUnixMsgBase mb(fBase);
      ASSERT_TRUE(mb.BeginWrite());
      ASSERT_EQ(StoreText(mb, Msg(1)), 0);
      mb.EndWrite();
    }
    TUnixMsgBase mb(fBase), other(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    ASSERT_EQ(StoreText(mb, Msg(2)), 1);
    c.Between(mb, other);
    ASSERT_EQ(StoreText(mb, Msg(3)), 2);
    EXPECT_EQ(mb.Rollback(), c.Dropped);
    EXPECT_EQ(mb.Count(), c.Left);
    if (c.Left > 1) {
      EXPECT_EQ(Read(mb, 1), Msg(2));
    }
    mb.EndWrite();
    if (other.IsOpen()) other.EndWrite();
    FinalizeMBase();
    TUnixMsgBase again(fBase);
    ASSERT_TRUE(again.BeginRead());
    EXPECT_EQ(again.Count(), c.Left);
    again.EndRead();
  }
  // Outside a write session nothing is dropped.
  TUnixMsgBase mb(fBase);
  ASSERT_TRUE(mb.BeginRead());
  EXPECT_FALSE(mb.Rollback());
  mb.EndRead();
}

}  // namespace

// A scan of a folder counts from the base's files when no session of this
// process has the base open, and gives what a scan through an opened base
// gives of the same files, the folder's counters set alike; files an open
// would mend go through the open, after which the files serve again.
TEST_F(UnixMsgBaseTest, AScanCountsWhatAnOpenedBaseCountsWithoutOpeningIt) {
  struct TCase {
    const char *Name;
    std::function<void(TUnixMsgBase &MB)> Change;  // in a write session
    std::function<void(const std::string &Dir)> AfterSessions;
    bool FromFiles;  // the files serve the count as they stand
  };
  const std::vector<TCase> cases = {
      {"empty", [](TUnixMsgBase &) {}, nullptr, true},
      {"unread and read",
       [&](TUnixMsgBase &MB) {
         ASSERT_GE(StoreText(MB, Msg(1)), 0);
         ASSERT_GE(StoreText(MB, Msg(2), mmflag::Read), 0);
         ASSERT_GE(StoreText(MB, Msg(3)), 0);
       },
       nullptr, true},
      {"deleted, read or not",
       [&](TUnixMsgBase &MB) {
         for (int i = 0; i < 4; ++i) ASSERT_GE(StoreText(MB, Msg(i), i % 2 ? mmflag::Read : 0u), 0);
         MB.SetMsgFlagsLocalBaseEx(0, mmflag::Deleted, 0);
         MB.SetMsgFlagsLocalBaseEx(1, mmflag::Deleted, 0);
       },
       nullptr, true},
      {"parked, read or not",
       [&](TUnixMsgBase &MB) {
         for (int i = 0; i < 4; ++i) ASSERT_GE(StoreText(MB, Msg(i), i % 2 ? mmflag::Read : 0u), 0);
         MB.SetMsgFlagsLocalBaseEx(0, mmflag::Parked, 0);
         MB.SetMsgFlagsLocalBaseEx(1, mmflag::Parked, 0);
         MB.SetMsgFlagsLocalBaseEx(2, mmflag::Parked | mmflag::Deleted, 0);
       },
       nullptr, true},
      {"after a compress",
       [&](TUnixMsgBase &MB) {
         for (int i = 0; i < 5; ++i) ASSERT_GE(StoreText(MB, Msg(i), i == 3 ? mmflag::Read : 0u), 0);
         ASSERT_TRUE(MB.FreeChainExP(1, false, false, nullptr, false));
         MB.SetMsgFlagsLocalBaseEx(2, mmflag::Deleted, 0);
         MB.Compress();
       },
       nullptr, true},
      {"a damaged index entry",
       [&](TUnixMsgBase &MB) {
         for (int i = 0; i < 4; ++i) ASSERT_GE(StoreText(MB, Msg(i), i == 2 ? mmflag::Read : 0u), 0);
       },
       [](const std::string &Dir) {
         const std::string index = Dir + "MESSAGES.EPN";
         std::string bytes = ReadFile(index);
         ASSERT_GT(bytes.size(), 600u);
         bytes[bytes.size() - 40] ^= 0x5a;
         WriteFile(index, bytes);
       },
       false},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = fDir + "scan" + std::to_string(n) + "/", copy = fDir + "old" + std::to_string(n) + "/";
    ++n;
    std::filesystem::create_directories(dir);
    const std::u16string file = Utf8ToUtf16(dir + "MESSAGES.EPB"), copyFile = Utf8ToUtf16(copy + "MESSAGES.EPB");
    {
      TUnixMsgBase mb(file);
      ASSERT_TRUE(mb.BeginWrite());
      c.Change(mb);
      mb.EndWrite();
    }
    if (c.AfterSessions) c.AfterSessions(dir);
    std::filesystem::copy(dir, copy);
    TStoredCounts fromFiles;
    EXPECT_EQ(CountStoredMessagesFromFiles(file, fromFiles),
              c.FromFiles ? TFilesRead::Read : TFilesRead::Unsure);
    // The scan of old, through a read session of the copy.
    TMailFolder oldFolder, folder;
    oldFolder.AfterConstruction();
    folder.AfterConstruction();
    TStoredCounts old;
    {
      TUnixMsgBase mb(copyFile, &oldFolder);
      ASSERT_TRUE(mb.BeginRead());
      mb.ScanMessagesEx(old.Total, old.Deleted, old.Parked, old.Unread);
      mb.EndReadEx();
    }
    TStoredCounts got;
    TUnixMsgBase mb(file, &folder);
    ASSERT_TRUE(mb.ScanFolderCounts(got));
    EXPECT_FALSE(mb.IsOpen());
    EXPECT_EQ(got, old);
    if (c.FromFiles) {
      EXPECT_EQ(fromFiles, old);
    }
    EXPECT_EQ(folder.Total(), oldFolder.Total());
    EXPECT_EQ(folder.Unread(), oldFolder.Unread());
    EXPECT_EQ(folder.Total(), old.Total - old.Deleted);
    EXPECT_TRUE(folder.Scanned());
    // Mended by the open: the files now serve, with the same counts.
    TStoredCounts again;
    EXPECT_EQ(CountStoredMessagesFromFiles(file, again), TFilesRead::Read);
    EXPECT_EQ(again, old);
  }
}

// While a session of this process holds the base, a scan counts through its
// store (what the session stored and flagged shows), and the files are left
// alone: the session holds their lock.
TEST_F(UnixMsgBaseTest, AScanWhileASessionHoldsTheBaseCountsThroughItsStore) {
  TMailFolder folder;
  folder.AfterConstruction();
  TUnixMsgBase writer(fBase, &folder);
  ASSERT_TRUE(writer.BeginWrite());
  ASSERT_GE(StoreText(writer, Msg(1)), 0);
  ASSERT_GE(StoreText(writer, Msg(2)), 0);
  writer.SetMsgFlagsLocalBaseEx(1, mmflag::Read, 0);
  TStoredCounts fromFiles;
  EXPECT_EQ(CountStoredMessagesFromFiles(fBase, fromFiles), TFilesRead::Unsure);
  TStoredCounts got;
  {
    TUnixMsgBase mb(fBase, &folder);
    ASSERT_TRUE(mb.ScanFolderCounts(got));
  }
  EXPECT_EQ(got, (TStoredCounts{2, 0, 0, 1}));
  EXPECT_EQ(folder.Total(), 2);
  EXPECT_EQ(folder.Unread(), 1);
  writer.EndWrite();
}

namespace {

// The flags and tags of every message of the base, read back through a session.
std::vector<std::pair<std::uint32_t, std::uint64_t>> FlagsOf(const std::u16string &File) {
  TUnixMsgBase mb(File);
  EXPECT_TRUE(mb.BeginRead());
  std::vector<std::pair<std::uint32_t, std::uint64_t>> all;
  for (std::int32_t i = 0; i < mb.Count(); ++i) all.emplace_back(mb.GetMsgFlags(i), mb.fIndex->GetUserFlags(i));
  mb.EndRead();
  return all;
}

// The base UID of the entry at Index of the index file (read without an open, which would mend the files).
std::uint32_t UIDAt(const std::u16string &File, std::int32_t Index) {
  TNewIndexFile index(GetNewIndexFileNameOf(File));
  std::int32_t at = 0;
  std::uint32_t uid = 0;
  index.Scan([&](const TIndexEntry &E, std::string_view, bool Sound) {
    if (Sound && at++ == Index) uid = E.Rec.BaseUID;
  });
  return uid;
}

// The number of the first entry of the index file that lies across two of its blocks, -1 when none does.
std::int32_t FirstEntryAcrossBlocks(const std::u16string &File) {
  TNewIndexFile index(GetNewIndexFileNameOf(File));
  std::int32_t at = 0, found = -1;
  index.Scan([&](const TIndexEntry &E, std::string_view Form, bool) {
    TIndexEntry e = E;
    e.Form = MakeIndexForm(std::string(Form));
    if (found < 0 && !index.RewritesWhole(e)) found = at;
    ++at;
  });
  return found;
}

}  // namespace

// One message's flag change made from the files and the same change made
// through an opened base leave the same index and the same records; where
// the files would need an open first (or the change is not one in place),
// the change goes through the open, which mends the base.
TEST_F(UnixMsgBaseTest, AOneMessageFlagChangeFromTheFilesWritesWhatTheOpenedBaseWrites) {
  // Messages whose records (and so their entries) take most of an index
  // block each: some lie across two.
  const auto storeLong = [](TUnixMsgBase &MB) {
    for (int i = 0; i < 6; ++i) {
      TMemoryStream s(Msg(i));
      s.Seek(0, soBeginning);
      ASSERT_GE(MB.StoreMsgExMemo(&s, {}, 0, 0, std::u16string(1500, u'm'), nullptr, {}, 1700000000), 0);
    }
  };
  struct TCase {
    const char *Name;
    bool Plain;
    std::function<void(TUnixMsgBase &MB)> Fill;  // in a write session
    std::function<void(const std::string &Dir, const std::u16string &File)> AfterSessions;
    std::function<std::int32_t(const std::u16string &File)> Target;  // the message to mark
    std::uint32_t On, Off;
    bool WrongUID;   // the caller names another base UID
    bool FromFiles;  // the files take the change
    // The open copies the changed entry to the index's end: the files then
    // hold a superseded entry, which they leave to the next open.
    bool Copies = false;
  };
  const auto fill = [&](TUnixMsgBase &MB) {
    for (int i = 0; i < 5; ++i) ASSERT_GE(StoreText(MB, Msg(i), i == 3 ? mmflag::Read : 0u), 0);
    ASSERT_TRUE(MB.SetUserFlagsLocalBaseEx(1, 0x30, 0));
  };
  const auto second = [](const std::u16string &) { return 1; };
  // The first message whose entry lies across two index blocks.
  const auto acrossBlocks = [](const std::u16string &File) {
    const std::int32_t i = FirstEntryAcrossBlocks(File);
    EXPECT_GE(i, 0);
    return i;
  };
  const std::vector<TCase> cases = {
      {"plain store", true, fill, nullptr, second, mmflag::Read, 0, false, true},
      {"enciphered store", false, fill, nullptr, second, mmflag::Read, 0, false, true},
      {"flags taken off", false, fill, nullptr, [](const std::u16string &) { return 3; }, mmflag::Flagged,
       mmflag::Read, false, true},
      {"flags that are set already", false, fill, nullptr, [](const std::u16string &) { return 3; }, mmflag::Read,
       0, false, true},
      {"an entry across two blocks", true, storeLong, nullptr, acrossBlocks, mmflag::Read, 0, false, false, true},
      {"an enciphered entry across two blocks", false, storeLong, nullptr, acrossBlocks, mmflag::Read, 0, false,
       false, true},
      {"a damaged index entry", false, fill,
       [](const std::string &Dir, const std::u16string &) {
         const std::string index = Dir + "MESSAGES.EPN";
         std::string bytes = ReadFile(index);
         ASSERT_GT(bytes.size(), 600u);
         bytes[bytes.size() - 40] ^= 0x5a;
         WriteFile(index, bytes);
       },
       second, mmflag::Read, 0, false, false},
      {"an interrupted compression", false, fill,
       [](const std::string &, const std::u16string &File) {
         WriteFile(Utf16ToUtf8(GetCompressNewFileName(File)), "left over");
       },
       second, mmflag::Read, 0, false, false},
      {"a rebuild cut short", false, fill,
       [](const std::string &, const std::u16string &File) {
         WriteFile(Utf16ToUtf8(GetNewIndexFileNameOf(File) + u".tmp"), "left over");
       },
       second, mmflag::Read, 0, false, false},
      {"a UID file behind the entries", false, fill,
       [](const std::string &, const std::u16string &File) {
         std::string uids = ReadFile(Utf16ToUtf8(GetUIDFileName(File)));
         ASSERT_GE(uids.size(), 20u);
         uids[16] = 2, uids[17] = uids[18] = uids[19] = 0;
         WriteFile(Utf16ToUtf8(GetUIDFileName(File)), uids);
       },
       second, mmflag::Read, 0, false, false},
      {"an index header behind its entries", false, fill,
       [](const std::string &, const std::u16string &File) {
         TNewIndexFile index(GetNewIndexFileNameOf(File));
         TIndexLoad load = index.Scan([](const TIndexEntry &, std::string_view, bool) {});
         ASSERT_TRUE(load.HeaderOk);
         --load.Header.EntryCount;
         index.WriteHeader(load.Header);
         index.Flush();
       },
       second, mmflag::Read, 0, false, false},
      {"another base UID at the index", false, fill, nullptr, second, mmflag::Read, 0, true, false},
  };
  int n = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    SetStoreEncrypted(!c.Plain);
    const std::string name = c.Plain ? "MESSAGES.PLB" : "MESSAGES.EPB";
    const std::string files = fDir + "files" + std::to_string(n) + "/", opened = fDir + "opened" + std::to_string(n) + "/",
                      direct = fDir + "direct" + std::to_string(n) + "/";
    ++n;
    std::filesystem::create_directories(files);
    const std::u16string file = Utf8ToUtf16(files + name), openedFile = Utf8ToUtf16(opened + name),
                         directFile = Utf8ToUtf16(direct + name);
    {
      TUnixMsgBase mb(file);
      ASSERT_TRUE(mb.BeginWrite());
      c.Fill(mb);
      mb.EndWrite();
    }
    if (c.AfterSessions) c.AfterSessions(files, file);
    const std::int32_t target = c.Target(file);
    const std::uint32_t uid = UIDAt(file, target) + (c.WrongUID ? 1 : 0);
    std::filesystem::copy(files, opened);
    std::filesystem::copy(files, direct);

    // The direct step writes nothing where it leaves the change to an open.
    TUNewBaseIdxRecord old;
    TStoredCounts counts;
    const std::string directIndexBefore = ReadFile(Utf16ToUtf8(GetNewIndexFileNameOf(directFile)));
    EXPECT_EQ(ChangeStoredFlagsInFiles(directFile, target, uid, c.On, c.Off, old, counts),
              c.FromFiles ? TFilesRead::Read : TFilesRead::Unsure);
    if (!c.FromFiles) {
      EXPECT_EQ(ReadFile(Utf16ToUtf8(GetNewIndexFileNameOf(directFile))), directIndexBefore);
    }

    // Through the open, as a write session of the whole folder makes it.
    TMailFolder openedFolder, folder;
    openedFolder.AfterConstruction();
    folder.AfterConstruction();
    std::uint32_t openedOld = 0;
    {
      TUnixMsgBase mb(openedFile, &openedFolder);
      ASSERT_TRUE(mb.BeginWrite());
      mb.BeginChanges();
      openedOld = mb.SetMsgFlagsLocalBaseEx(target, c.On, c.Off);
      EXPECT_TRUE(mb.EndChanges());
      mb.EndWrite();
    }
    std::uint64_t tags = 0;
    {
      TUnixMsgBase mb(file, &folder);
      EXPECT_EQ(mb.SetOneMsgFlags(target, uid, c.On, c.Off, tags), openedOld);
      EXPECT_FALSE(mb.IsOpen());
    }
    EXPECT_EQ(ReadFile(Utf16ToUtf8(GetNewIndexFileNameOf(file))),
              ReadFile(Utf16ToUtf8(GetNewIndexFileNameOf(openedFile))));
    if (c.Plain) {
      EXPECT_EQ(ReadRawFile(Utf16ToUtf8(GetNewIndexFileNameOf(file))),
                ReadRawFile(Utf16ToUtf8(GetNewIndexFileNameOf(openedFile))));
    }
    EXPECT_EQ(ReadFile(Utf16ToUtf8(file)), ReadFile(Utf16ToUtf8(openedFile)));
    const auto want = FlagsOf(openedFile);
    EXPECT_EQ(FlagsOf(file), want);
    ASSERT_LT(static_cast<std::size_t>(target), want.size());
    EXPECT_EQ(tags, want[static_cast<std::size_t>(target)].second);
    EXPECT_EQ(want[static_cast<std::size_t>(target)].first, (openedOld | c.On) & ~c.Off);
    if (c.FromFiles) {
      EXPECT_EQ(old.Flags, openedOld);
      EXPECT_EQ(ReadFile(Utf16ToUtf8(GetNewIndexFileNameOf(directFile))),
                ReadFile(Utf16ToUtf8(GetNewIndexFileNameOf(openedFile))));
      EXPECT_EQ(FlagsOf(directFile), want);
    }
    // The folder's counters are the ones the session's end set (none set
    // when nothing changed), and the files serve again after a mending open.
    EXPECT_EQ(folder.Total(), openedFolder.Total());
    EXPECT_EQ(folder.Unread(), openedFolder.Unread());
    EXPECT_EQ(folder.Scanned(), openedFolder.Scanned());
    TStoredCounts again;
    EXPECT_EQ(CountStoredMessagesFromFiles(file, again), c.Copies ? TFilesRead::Unsure : TFilesRead::Read);
  }
  SetStoreEncrypted(true);
}

// While a session of this process holds the base, the change goes through
// its store: the session sees it at once, and the files are left to it.
TEST_F(UnixMsgBaseTest, AOneMessageFlagChangeWhileASessionHoldsTheBaseGoesThroughItsStore) {
  TMailFolder folder;
  folder.AfterConstruction();
  TUnixMsgBase writer(fBase, &folder);
  ASSERT_TRUE(writer.BeginWrite());
  ASSERT_GE(StoreText(writer, Msg(1)), 0);
  ASSERT_GE(StoreText(writer, Msg(2)), 0);
  ASSERT_TRUE(writer.Commit());
  TUNewBaseIdxRecord old;
  TStoredCounts counts;
  EXPECT_EQ(ChangeStoredFlagsInFiles(fBase, 1, 0, mmflag::Read, 0, old, counts), TFilesRead::Unsure);
  std::uint64_t tags = 7;
  {
    TUnixMsgBase mb(fBase, &folder);
    EXPECT_EQ(mb.SetOneMsgFlags(1, writer.fIndex->GetBaseUID(1), mmflag::Read, 0, tags), 0u);
  }
  EXPECT_EQ(tags, 0u);
  ASSERT_TRUE(writer.BeginRead());
  EXPECT_EQ(writer.GetMsgFlags(1), mmflag::Read);
  EXPECT_EQ(writer.GetMsgFlags(0), 0u);
  writer.EndRead();
  writer.EndWrite();
  EXPECT_EQ(folder.Total(), 2);
  EXPECT_EQ(folder.Unread(), 1);
}

// Another process that holds the base keeps the change out, as it keeps an
// open out; once it lets go the change is made from the files, and the next
// process that opens the base reads it.
TEST_F(UnixMsgBaseTest, AOneMessageFlagChangeFromTheFilesIsWhatAnotherProcessReadsNext) {
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    ASSERT_GE(StoreText(mb, Msg(1)), 0);
    ASSERT_GE(StoreText(mb, Msg(2)), 0);
    mb.EndWrite();
  }
  const std::string indexBefore = ReadFile(IndexPath());
  // A child process that opens the base, says so, and reads the flags of
  // the second message when told; then it lets go.
  const auto child = [&](int ToParent, int FromParent, bool Hold) {
    TUnixMsgBase mb(fBase);
    char b = mb.BeginRead() ? 'o' : 'x';
    if (!Hold) {
      std::uint32_t f = mb.Count() == 2 ? mb.GetMsgFlags(1) : 0xFFFFFFFFu;
      (void)!write(ToParent, &f, sizeof f);
      _exit(0);
    }
    (void)!write(ToParent, &b, 1);
    (void)!read(FromParent, &b, 1);
    _exit(0);
  };
  int up[2], down[2];
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(down), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) child(up[1], down[0], true);
  char b = 0;
  ASSERT_EQ(read(up[0], &b, 1), 1);
  ASSERT_EQ(b, 'o');
  std::uint64_t tags = 0;
  TMailFolder folder;
  folder.AfterConstruction();
  {
    TUnixMsgBase mb(fBase, &folder);
    EXPECT_EQ(mb.SetOneMsgFlags(1, 0, mmflag::Read, 0, tags), 0xFFFFFFFFu);
  }
  EXPECT_EQ(ReadFile(IndexPath()), indexBefore);
  ASSERT_EQ(write(down[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  {
    TUnixMsgBase mb(fBase, &folder);
    EXPECT_EQ(mb.SetOneMsgFlags(1, 0, mmflag::Read, 0, tags), 0u);
  }
  EXPECT_EQ(folder.Unread(), 1);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) child(up[1], down[0], false);
  std::uint32_t seen = 0;
  ASSERT_EQ(read(up[0], &seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_EQ(seen, mmflag::Read);
  for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
}

// A change made from the files outlasts the program: a new run counts the
// folder and reads the message as changed.
TEST_F(UnixMsgBaseTest, AOneMessageFlagChangeFromTheFilesHoldsAfterARestart) {
  {
    TUnixMsgBase mb(fBase);
    ASSERT_TRUE(mb.BeginWrite());
    for (int i = 0; i < 3; ++i) ASSERT_GE(StoreText(mb, Msg(i)), 0);
    mb.EndWrite();
  }
  {
    TMailFolder folder;
    folder.AfterConstruction();
    TStoredCounts c;
    TUnixMsgBase mb(fBase, &folder);
    ASSERT_TRUE(mb.ScanFolderCounts(c));
    EXPECT_EQ(folder.Unread(), 3);
    std::uint64_t tags = 0;
    EXPECT_EQ(mb.SetOneMsgFlags(2, 3, mmflag::Read, 0, tags), 0u);
    EXPECT_EQ(folder.Unread(), 2);
    EXPECT_EQ(folder.Total(), 3);
  }
  FinalizeMBase();
  TMailFolder folder;
  folder.AfterConstruction();
  TStoredCounts c;
  TUnixMsgBase mb(fBase, &folder);
  ASSERT_TRUE(mb.ScanFolderCounts(c));
  EXPECT_EQ(c, (TStoredCounts{3, 0, 0, 2}));
  EXPECT_EQ(folder.Unread(), 2);
  TUNewBaseIdxRecord rec;
  std::string form, payload;
  ASSERT_TRUE(mb.ReadOneMessage(2, rec, form, payload));
  EXPECT_EQ(rec.Flags, mmflag::Read);
  EXPECT_EQ(payload, Msg(2));
}
