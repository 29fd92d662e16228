/*
 * These tests drive a folder's settings from both sides. They plant raw numbered values and read
 * them through the free functions, or set through the functions and check the raw values. Several
 * cases change one folder step by step, so later expectations rest on the values left by earlier
 * steps. The sound hooks, layout services and print loader are process-wide, so whatever a test
 * replaces there has to be put back before the next one runs.
 */
#include "model/folder_settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/config_db_items.h"
#include "foundation/charsets.h"
#include "model/folder.h"
#include "model/model_test_support.h"

namespace {

class FolderSettingsTest : public ModelTest {
protected:
  // Both hooks capture the fixture: played files land in Played and the clock reads Now, so a test
  // moves time by assigning minutes since midnight.
  void SetUp() override {
    U = NewUser(u"Acc");
    F = Folder(u"Box");
    FolderSoundHooks().PlaySoundFile = [this](const std::u16string &File) { Played.push_back(File); };
    FolderSoundHooks().LocalMinuteOfDay = [this] { return Now; };
  }
  // The hooks still point into this fixture, so they are restored before it is destroyed; the
  // layout services go back to their neutral defaults.
  void TearDown() override {
    FolderSoundHooks() = fSavedSound;
    MLVRecServices() = TMLVRecServices();
    ModelTest::TearDown();
  }
  // The fixture owns the folder through fFolders and the owner is handed a plain pointer. The
  // returned pointer stays valid as the vector grows, because each folder has its own heap
  // allocation.
  TMailFolder *Folder(const std::u16string &Name, TMailFolder *Owner = nullptr) {
    auto G = std::make_unique<TMailFolder>();
    G->AfterConstruction();
    G->SetData(U.get(), Owner, Name);
    if (Owner) Owner->AddSubFolder(G.get());
    fFolders.push_back(std::move(G));
    return fFolders.back().get();
  }
  // Declared before fFolders, so the folders, which were given this account's pointer, are
  // destroyed first.
  std::unique_ptr<TUser> U;
  std::vector<std::unique_ptr<TMailFolder>> fFolders;
  TMailFolder *F = nullptr;
  std::vector<std::u16string> Played;
  int Now = 0;
  // Initialised during construction, before SetUp replaces the hooks, so it holds the previous
  // ones.
  TFolderSoundHooks fSavedSound = FolderSoundHooks();
};

TEST_F(FolderSettingsTest, TemplatesReadTheirOlderFormsAndWriteAllThree) {
  // Value 234 is the ANSI slot, yet marked UTF-8 in it must be recognised and decoded. Writing the
  // text back then puts each form in its own slot: 234, 324 and 379.
  F->SetAStr(234, WideToMarkedUtf8(u"Grüße %TO"));
  EXPECT_EQ(TemplateW(F), u"Grüße %TO");
  SetTemplateW(F, TemplateW(F));
  EXPECT_EQ(F->GetAStr(234), UnicodeToCodePage(u"Grüße %TO", LegacyAnsiCodePage()));
  EXPECT_EQ(F->GetAStr(324), WideToMarkedUtf8(u"Grüße %TO"));
  EXPECT_EQ(F->TDataContainer::GetWStr(379), u"Grüße %TO");
  EXPECT_EQ(GetNewTemplateW(Folder(u"Other")), TAccountSettings(*U).GetTemplateW());

  TAccountSettings s(*U);
  s.SetConfirmTemplateW(u"account text");
  F->SetBool(fldv::ConfirmPersonal, true);
  SetConfirmTemplateW(F, u"own text");
  EXPECT_EQ(ConfirmTemplateW(F), u"own text");
  // Without its own confirmation settings the account's text answers.
  F->SetBool(fldv::ConfirmPersonal, false);
  EXPECT_EQ(ConfirmTemplateW(F), u"account text");
  F->SetBool(fldv::ConfirmPersonal, true);
  // Text equal to the account's also clears the "own text" stored above in all three forms. The
  // read therefore falls through to the account although ConfirmPersonal is on.
  SetConfirmTemplateW(F, u"account text");
  for (int id : {207, 320}) EXPECT_EQ(F->GetAStr(id), "") << id;
  EXPECT_EQ(F->TDataContainer::GetWStr(375), u"");
  EXPECT_EQ(ConfirmTemplateW(F), u"account text");

  s.SetQReplyTemplateW(u"quick");
  // The quick reply has a single UTF-16 value, but follows the same rule: text equal to the
  // account's leaves it empty.
  SetQReplyTemplateW(F, u"quick");
  EXPECT_EQ(F->TDataContainer::GetWStr(fldv::QReplyTemplateW), u"");
  EXPECT_EQ(QReplyTemplateW(F), u"quick");
}

TEST_F(FolderSettingsTest, ForcedAndNewMessageAddressesFillTheMissingPartFromTheAccount) {
  TAccountSettings s(*U);
  s.SetFromName(u"Ann Account");
  s.SetFromAddr(u"ann@acc.example");
  s.SetReplyAddr(u"reply@acc.example");
  std::u16string from, reply;
  GetForceAddrs(F, from, reply);
  EXPECT_EQ(from, u"");
  EXPECT_EQ(reply, u"");
  // With just the address set, the display name comes from the account. The forced reply stays
  // empty because the folder sets none, while GetMessageAddrsW fills it from the account.
  F->TDataContainer::SetWStr(fldv::FromAddr, u"box@folder.example");
  GetForceAddrs(F, from, reply);
  EXPECT_EQ(from, u"Ann Account <box@folder.example>");
  EXPECT_EQ(reply, u"");
  GetMessageAddrsW(F, from, reply);
  EXPECT_EQ(from, u"Ann Account <box@folder.example>");
  EXPECT_EQ(reply, u"reply@acc.example");
}

TEST_F(FolderSettingsTest, TheNewMailSoundKeepsToItsTimeRangeAndTheAccountPlaysOncePerDelivery) {
  TAccountSettings s(*U);
  s.SetSoundTime(TTimeRange{8 * 60, 20 * 60});
  s.SetInSound(u"account.wav");
  s.SetPlaySound(true);
  TTimeInterval t;
  t.Assign(7, 5, 19, 0);
  SetSoundTime(F, t);
  // 07:05 to 19:00 packs as 7 * 1000000 + 5 * 10000 + 19 * 100 + 0 = 7051900; 8301745 below is
  // 08:30 to 17:45.
  EXPECT_EQ(F->GetInt(fldv::SoundTime), 7051900);
  EXPECT_EQ(PackTimeInterval(UnpackTimeInterval(8301745)), 8301745);

  struct {
    std::int32_t Mode;
    int Now;
    TTimeInterval Own;
    bool Plays;
  } cases[] = {
      {1, 23 * 60, {}, false},                 // the account's range 08:00-20:00
      {1, 12 * 60, {}, true},
      {1 | 4, 23 * 60, {22, 0, 23, 30}, true},  // the folder's own range
      {1 | 4, 23 * 60 + 45, {22, 0, 23, 30}, false},
      {1 | 4, 0, {22, 0, 1, 0}, true},          // over midnight
      {2, 12 * 60, {}, false},
      {3, 12 * 60, {}, false},
  };
  // The surrounding spaces must be gone by the time the name reaches the player.
  F->TDataContainer::SetWStr(fldv::InSound, u" folder.wav ");
  for (const auto &c : cases) {
    Played.clear();
    F->SetInt(fldv::PlaySound, c.Mode);
    SetSoundTime(F, c.Own);
    Now = c.Now;
    bool skip = false;
    PlayFolderSoundEx(F, skip);
    EXPECT_EQ(Played.size(), c.Plays ? 1u : 0u) << c.Mode << " " << c.Now;
    if (c.Plays && !Played.empty()) {
      EXPECT_EQ(Played[0], u"folder.wav");
    }
  }

  Played.clear();
  Now = 12 * 60;
  TMailFolder *second = Folder(u"Second");
  F->SetInt(fldv::PlaySound, 0);
  // One flag is shared by both calls, as in one delivery: the first folder plays the account's
  // sound and sets it, which keeps the second silent.
  bool skip = false;
  PlayFolderSoundEx(F, skip);
  PlayFolderSoundEx(second, skip);
  EXPECT_EQ(Played, std::vector<std::u16string>{u"account.wav"});
}

TEST_F(FolderSettingsTest, ViewModesFollowTheColumnsType) {
  SetColumnsType(F, mlvfctParentFolder);
  // F has no owner to ask, so the parent type yields no view mode.
  EXPECT_EQ(MViewMode(F), nullptr);
  TViewMode accountVM;
  MLVRecServices().AccountViewMode = [&accountVM](TUser &, int Tag) { return Tag == 0 ? &accountVM : nullptr; };
  TMailFolder *sub = Folder(u"Sub", F);
  SetColumnsType(sub, mlvfctParentFolder);
  SetColumnsType(F, mlvfctAccount);
  // The lookup takes two hops: sub defers to its owner F, and F defers to the account.
  EXPECT_EQ(MViewMode(sub), &accountVM);

  // A deleted view mode that folders of a subtree name gives them their own settings back.
  TViewMode named;
  named.SetAStr(TViewMode::vmUniqueID, "vm-1");
  UseViewMode(F, &named);
  EXPECT_EQ(ColumnsType(F), mlvfctViewMode);
  EXPECT_EQ(ViewModeID(F), u"vm-1");
  UseViewMode(sub, &named);
  // Lies in the same subtree but names another view mode, so the deletion must leave it alone.
  TMailFolder *other = Folder(u"Other", F);
  SetColumnsType(other, mlvfctViewMode);
  SetViewModeID(other, u"vm-2");
  ViewModeDeleted(F, &named);
  EXPECT_EQ(ColumnsType(F), mlvfctOwnSettings);
  EXPECT_EQ(ColumnsType(sub), mlvfctOwnSettings);
  EXPECT_EQ(ColumnsType(other), mlvfctViewMode);
}

TEST_F(FolderSettingsTest, ColumnRecordsFallBackOnTheOlderShortFormAndTheDefaults) {
  TMLVRec rec, def;
  MakeDefaultMLVRec(def);

  // Only the short form: widened to the full one.
  std::uint8_t shortRec[kMLVShortRecSize] = {};
  MLVRecToShortFormat(shortRec, def);
  shortRec[0] = 5;
  // Value 240 is the short form of record 266, as 238 is of 264; with no full record stored, the
  // reader widens it.
  F->SetBinaryData(240, shortRec, sizeof shortRec);
  ReadColumnsRec(F, 266, rec);
  EXPECT_EQ(rec[0], 5);
  EXPECT_EQ(std::memcmp(rec + 1, def + 1, 5 * kMLVThreadingSize), 0);

  // The full record wins once it is there; writing stores its short form too.
  TMLVRec full;
  MakeDefaultMLVRec(full);
  full[0] = 7;
  WriteColumnsRec(F, 266, full);
  ReadColumnsRec(F, 266, rec);
  EXPECT_EQ(rec[0], 7);
  ASSERT_EQ(F->GetBinaryDataSize(240), static_cast<std::int32_t>(kMLVShortRecSize));
  F->GetBinaryData(240, shortRec, sizeof shortRec);
  EXPECT_EQ(shortRec[0], 7);

  // Another size, or a thread-by mode beyond 9, gives the defaults.
  const std::uint8_t odd[10] = {3};
  // Ten bytes match no known size, so even the leading 3 is ignored and the whole default record
  // comes back.
  F->SetBinaryData(238, odd, sizeof odd);
  ReadColumnsRec(F, 264, rec);
  EXPECT_EQ(std::memcmp(rec, def, kMLVRecSize), 0);
  full[0] = 12;
  WriteColumnsRec(F, 266, full);
  ReadColumnsRec(F, 266, rec);
  EXPECT_EQ(rec[0], 0);
  // A threading without columns gets its default set-up; the rest stays.
  full[0] = 3;
  full[1 + 2 * kMLVThreadingSize] = 0x21;
  // Byte 0 is the thread-by mode and the set-ups follow from offset 1, so this is the last byte of
  // the first one. Its zero count replaces that set-up alone, and the 0x21 in the third survives.
  full[kMLVThreadingSize] = 0;  // the count byte of the first set-up
  WriteColumnsRec(F, 266, full);
  ReadColumnsRec(F, 266, rec);
  EXPECT_EQ(rec[0], 3);
  EXPECT_EQ(rec[1 + 2 * kMLVThreadingSize], 0x21);
  EXPECT_EQ(std::memcmp(rec + 1, def + 1, kMLVThreadingSize), 0);
}

TEST_F(FolderSettingsTest, OwnPrintSettingsComeFromTheFolderValuesAndGoBackBeforeItIsStored) {
  std::vector<std::u16string> loaded;
  auto savedLoader = PrintControlLoader();
  PrintControlLoader() = [&loaded](TMsgPrintControl &P, const std::u16string &File) {
    loaded.push_back(File);
    P.SetInt(701, 11);
    return true;
  };
  // Drops any instance made earlier, so the next use has to go through the loader installed above.
  FreeGlobalPrintControl();
  EXPECT_EQ(&PrintControl(F), &GlobalPrintControl());
  // Without a folder the global settings hold.
  EXPECT_EQ(&PrintControl(nullptr), &GlobalPrintControl());
  // The global settings were asked for several times but loaded once.
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_NE(loaded[0].find(u"PRINT."), std::u16string::npos);
  EXPECT_EQ(GlobalPrintControl().GetInt(701), 11);

  F->SetInt(702, 5);
  SetUsePrnCtl(F, true);
  TMsgPrintControl &own = PrintControl(F);
  EXPECT_NE(&own, &GlobalPrintControl());
  EXPECT_EQ(own.GetInt(702), 5);
  TMsgPrintControl v;
  v.SetInt(703, 9);
  v.SetInt(800, 1);  // not a print value
  SetPrintControl(F, v);
  EXPECT_EQ(F->GetInt(703), 9);
  EXPECT_EQ(F->FindType(800), -1);
  // The reference taken before SetPrintControl is still the live object. Its change reaches the
  // folder's values when StorePrintControlValues runs.
  own.SetInt(704, 4);
  StorePrintControlValues(F);
  EXPECT_EQ(F->GetInt(704), 4);
  // Switching off and on again rebuilds the own settings from the values.
  SetUsePrnCtl(F, false);
  EXPECT_EQ(F->fPrnCtl, nullptr);
  SetUsePrnCtl(F, true);
  EXPECT_EQ(PrintControl(F).GetInt(704), 4);
  // Own settings are built from the folder's values and never pass through the loader.
  EXPECT_EQ(loaded.size(), 1u);
  FreeGlobalPrintControl();
  PrintControlLoader() = savedLoader;
}

TEST_F(FolderSettingsTest, AnOwnViewModeIsEmbeddedInTheFolderValuesAndReadBack) {
  TViewMode v;
  v.SetThreadBy(2);
  // Offset 2 of each threading block is its column count; a zero in one would make the view mode
  // count as damaged.
  for (int t = 0; t < 10; ++t) v.SetInt(TViewMode::ThreadingBase(t) + 2, 3);
  SetMViewMode(F, v);
  // The message list's view mode is embedded at base 10000, and record 266 is kept in step with
  // it.
  EXPECT_EQ(F->GetInt(10000 + TViewMode::vmThreadBy), 2);
  TMLVRec rec;
  ReadColumnsRec(F, 266, rec);
  EXPECT_EQ(rec[0], 2);

  TMailFolder *copy = Folder(u"Copy");
  copy->Assign(F);
  ASSERT_NE(MViewMode(copy), nullptr);
  EXPECT_EQ(MViewMode(copy)->ThreadBy(), 2);
  EXPECT_EQ(MViewMode(copy)->ColCount(8), 3);
  // Without an embedded view mode the record is read into the view mode.
  TMLVRec vrec;
  MakeDefaultMLVRec(vrec);
  vrec[0] = 4;
  WriteColumnsRec(copy, 264, vrec);
  ASSERT_NE(VViewMode(copy), nullptr);
  EXPECT_EQ(VViewMode(copy)->ThreadBy(), 4);
  // A damaged embedded view mode (a threading without columns) takes the default view mode.
  TMailFolder *damaged = Folder(u"Damaged");
  damaged->Assign(F);
  // One zero count, here in threading 4, rejects the embedded view mode as a whole, so its
  // thread-by of 2 is lost too.
  damaged->SetInt(10000 + TViewMode::ThreadingBase(4) + 2, 0);
  ASSERT_NE(MViewMode(damaged), nullptr);
  EXPECT_NE(MViewMode(damaged)->ThreadBy(), 2);
}

TEST_F(FolderSettingsTest, DistributingTheLayoutCopiesTypeViewModesOrTheNamedViewMode) {
  std::vector<int> accountRecords;
  MLVRecServices().SetAccountColumnsRec = [&accountRecords](TUser &, int Tag, const std::uint8_t *) {
    accountRecords.push_back(Tag);
  };
  TViewMode v;
  v.SetThreadBy(1);
  for (int t = 0; t < 9; ++t) v.SetInt(TViewMode::ThreadingBase(t) + 2, 2);
  SetMViewMode(F, v);
  TMailFolder *target = Folder(u"Target");
  SetColumnsType(target, mlvfctAccount);
  auto other = NewUser(u"Other");
  // The folder takes over type and embedded view mode, while the account gets records for tags 0
  // and 1 through the service and is marked as changed.
  DistributeColumns(F, std::vector<TObject *>{target, other.get()});
  EXPECT_EQ(ColumnsType(target), mlvfctOwnSettings);
  EXPECT_EQ(target->GetInt(10000 + TViewMode::vmThreadBy), 1);
  EXPECT_EQ(accountRecords, (std::vector<int>{0, 1}));
  EXPECT_TRUE(other->GetChanges(uchSettings));

  SetColumnsType(F, mlvfctViewMode);
  SetViewModeID(F, u"named");
  DistributeColumns(F, target);
  EXPECT_EQ(ColumnsType(target), mlvfctViewMode);
  EXPECT_EQ(ViewModeID(target), u"named");
  // This type hands nothing on, so the target keeps the account type it was just given.
  SetColumnsType(F, mlvfctFolder);
  SetColumnsType(target, mlvfctAccount);
  DistributeColumns(F, target);
  EXPECT_EQ(ColumnsType(target), mlvfctAccount);
}

}  // namespace
