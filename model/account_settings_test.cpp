#include <gtest/gtest.h>

#include "foundation/charsets.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/model_test_support.h"
#include "msgformat/mail_text_helpers.h"

namespace {

class AccountSettingsTest : public ModelTest {};

TEST_F(AccountSettingsTest, NewAccountReadsItsInitialValues) {
  auto U = NewUser(u"Work");
  TAccountSettings S(*U);
  EXPECT_EQ(S.GetPort_Smtp(), 25);
  EXPECT_EQ(S.GetPort_Pop_TLS(), 995);
  EXPECT_EQ(S.GetPort_Imap(), 143);
  EXPECT_EQ(S.GetPort_Imap_TLS(), 993);
  EXPECT_EQ(S.GetPort_Pop(), 110);
  EXPECT_EQ(S.GetPort_Smtp_TLS(), 465);
  EXPECT_EQ(S.GetTimeout(), 60);
  EXPECT_EQ(S.Get_AltDelMode(), 1);
  EXPECT_EQ(S.Get_DelMode(), 0);
  EXPECT_EQ(S.GetVFolderTemplate(), u"[%Name]");
  EXPECT_TRUE(S.Get_SingleRe());
  EXPECT_FALSE(U->HasIndex(accs::SingleRe));
  EXPECT_EQ(S.GetRASRedialDelay(), 120);
  EXPECT_EQ(S.GetHistoryMax(), 40);
  EXPECT_EQ(S.GetKnownChatAggressive(), ucaFlash);
  EXPECT_EQ(S.GetChatMode(), ucmKnown);
  EXPECT_EQ(S.Get_8BitEncode(), u8eQP);
  EXPECT_EQ(S.GetSoundTime().StartMin, 0);
  EXPECT_EQ(S.GetSoundTime().EndMin, 24 * 60);
  EXPECT_EQ(U->GetWStr(accs::SoundTime), u"00:00-24:00");
  EXPECT_EQ(S.GetTemplateW(), u"%BLANK");
  EXPECT_EQ(S.GetSaveTemplateW(), u"");
  EXPECT_EQ(S.GetQReplyTemplateW(), u"%QBODY\r\n\r\n%QUOTES");
  // A port set to 0 reads as the standard port; another value as it stands.
  S.SetPort_Smtp(0);
  EXPECT_EQ(S.GetPort_Smtp(), 25);
  S.SetPort_Smtp(587);
  EXPECT_EQ(S.GetPort_Smtp(), 587);
  S.Set_SingleRe(false);
  EXPECT_TRUE(U->GetBool(accs::SingleRe));
  EXPECT_FALSE(S.Get_SingleRe());
}

TEST_F(AccountSettingsTest, OlderPlainCredentialsConvertAsEachGetterSays) {
  TDataContainer DC;
  TAccountSettings S(DC);
  DC.SetWStr(accs::ReceivePasswordOld, u"s3cret");
  EXPECT_EQ(S.GetReceivePassword(), u"s3cret");
  EXPECT_EQ(UnscramblePassword(DC.GetAStr(accs::ReceivePassword), true), u"s3cret");
  EXPECT_NE(DC.GetAStr(accs::ReceivePassword), "s3cret");
  EXPECT_TRUE(DC.HasIndex(accs::ReceivePasswordOld));  // left in place
  EXPECT_EQ(S.GetReceivePassword(), u"s3cret");

  DC.SetWStr(accs::GuiPasswordOld, u"gui");
  EXPECT_EQ(S.GetGuiPassword(), u"gui");
  EXPECT_EQ(DC.GetWStr(accs::GuiPasswordOld), u"");  // the setter clears it
  EXPECT_EQ(S.GetGuiPassword(), u"gui");

  // The dial-up password is read plain until its setter runs.
  DC.SetWStr(accs::RASLoginPasswordOld, u"dial");
  EXPECT_EQ(S.GetRASLoginPassword(), u"dial");
  EXPECT_EQ(S.GetRASLoginPassword(), u"dial");
  EXPECT_FALSE(DC.HasIndex(accs::RASLoginPassword));
  S.SetRASLoginPassword(u"new");
  EXPECT_EQ(DC.GetWStr(accs::RASLoginPasswordOld), u"");
  EXPECT_EQ(S.GetRASLoginPassword(), u"new");

  // A stored text that does not unscramble reads as empty.
  DC.SetAStr(accs::SA_POP_Pwd, "not a stored form");
  EXPECT_EQ(S.GetSA_POP_Pwd(), u"");
}

TEST_F(AccountSettingsTest, TemplatesKeepThreeCopies) {
  TDataContainer DC;
  TAccountSettings S(DC);
  const std::u16string text = u"Re: \u0416 %Subject";
  S.SetReplyTemplateW(text);
  EXPECT_EQ(DC.GetWStr(33244), text);
  std::string marked = DC.GetAStr(33222);
  ASSERT_GE(marked.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(marked[0]), 0xFE);
  EXPECT_EQ(static_cast<unsigned char>(marked[1]), 0xFF);
  EXPECT_EQ(DC.GetAStr(33112), UnicodeToCodePage(text, LegacyAnsiCodePage()));
  EXPECT_EQ(S.GetReplyTemplateW(), text);
  // Older files hold only the 8-bit copies.
  DC.SetWStr(33244, u"");
  EXPECT_EQ(S.GetReplyTemplateW(), text);
  DC.SetAStr(33222, "");
  DC.SetAStr(33112, "Hello");
  EXPECT_EQ(S.GetReplyTemplateW(), u"Hello");
}

TEST_F(AccountSettingsTest, OlderUnicodeImapNamesReadBackInModifiedUtf7) {
  TDataContainer DC;
  TAccountSettings S(DC);
  DC.SetWStr(accs::ImapRootUtf7Encoded, u"\u041F\u0430\u043F\u043A\u0430");
  EXPECT_EQ(S.GetImapRootUtf7Encoded(), "&BB8EMAQ,BDoEMA-");
  EXPECT_EQ(DC.FindType(accs::ImapRootUtf7Encoded), dvtAnsiString);
  EXPECT_EQ(S.GetImapRootUtf7Encoded(), "&BB8EMAQ,BDoEMA-");
  // An ASCII text with "&" is taken as encoded already.
  DC.SetWStr(accs::ImapSentUtf7Encoded, u"Sent &AOQ-");
  EXPECT_EQ(S.GetImapSentUtf7Encoded(), "Sent &AOQ-");
  DC.SetWStr(accs::ImapTrashUtf7Encoded, u"old");
  S.SetImapTrashUtf7Encoded("Trash");
  EXPECT_EQ(DC.FindType(accs::ImapTrashUtf7Encoded), dvtAnsiString);
  EXPECT_EQ(S.GetImapTrashUtf7Encoded(), "Trash");
}

TEST_F(AccountSettingsTest, WrongStoredTypesFallBack) {
  TDataContainer DC;
  TAccountSettings S(DC);
  // A Boolean stored where an integer is read, a text where a Boolean is read.
  DC.SetBool(33185, true);
  EXPECT_EQ(S.GetTimeout(), 1);
  DC.SetWStr(33010, u"garbage");
  EXPECT_NO_THROW(S.Get_AutoCheck());
  DC.SetInt(33140, 5);
  EXPECT_NO_THROW(S.GetName());
  // An unparsable sound time reads as a whole-day range from midnight.
  DC.SetWStr(accs::SoundTime, u"xx");
  EXPECT_EQ(S.GetSoundTime().StartMin, 0);
  EXPECT_EQ(S.GetSoundTime().EndMin, 24 * 60);
  DC.SetWStr(accs::SoundTime, u"08:30-17:05");
  EXPECT_EQ(S.GetSoundTime().StartMin, 8 * 60 + 30);
  EXPECT_EQ(S.GetSoundTime().EndMin, 17 * 60 + 5);
  DC.SetWStr(accs::SoundTime, u"9:00");
  EXPECT_EQ(S.GetSoundTime().EndMin, 24 * 60);
  // The parsed range is kept until the cache is dropped.
  TAccountSettings::TSoundTimeCache C;
  EXPECT_EQ(S.GetSoundTime(&C).StartMin, 9 * 60);
  DC.SetWStr(accs::SoundTime, u"10:00-11:00");
  EXPECT_EQ(S.GetSoundTime(&C).StartMin, 9 * 60);
  C.Valid = false;
  EXPECT_EQ(S.GetSoundTime(&C).StartMin, 10 * 60);
}

TEST_F(AccountSettingsTest, PostponedSendingsAndConnectMode) {
  TDataContainer DC;
  TAccountSettings S(DC);
  auto L = S.ListPostponedSendings();
  ASSERT_EQ(L->Count(), 6);
  EXPECT_EQ(L->Strings(0), u"+15 min");
  EXPECT_EQ(L->Strings(5), u"8:00 1d");
  S.SetPostponedSendings(u"a\x01" u"b\x01");
  EXPECT_EQ(S.ListPostponedSendings()->Count(), 2);

  DC.SetBool(33049, true);
  EXPECT_EQ(S.ImapConnectMode(), 3);
  DC.SetBool(33052, true);
  EXPECT_EQ(S.ImapConnectMode(), 3);  // derived once, then stored
  TDataContainer E;
  EXPECT_EQ(TAccountSettings(E).ImapConnectMode(), 2);
}

TEST_F(AccountSettingsTest, OlderOptionBitsGiveBooleansAndEnumerations) {
  struct TCase {
    std::vector<int> Bits;
    TUserProtocolType Proto;
    int DelMode, AltDelMode;
    TUserQuotationType Quote;
  } cases[] = {
      {{41, 100}, uptIMAP, 0, 1, uqtNone},
      {{100, 97}, uptExchange, 0, 1, uqtNone},
      {{79, 80}, uptPop, 1, 1, uqtNone},
      {{80, 81, 8, 14}, uptPop, 2, 0, uqtFirstInitial},
      {{82, 13, 15}, uptPop, 0, 2, uqtLastName},
  };
  for (const TCase &C : cases) {
    std::uint8_t bits[13] = {};
    for (int b : C.Bits) bits[b / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
    bits[0] |= 1;  // 33042
    TDataContainer DC;
    TAccountSettings S(DC);
    S.ApplyOldOptionFlags(bits);
    EXPECT_EQ(S.Get_ProtocolType(), C.Proto);
    EXPECT_EQ(S.Get_DelMode(), C.DelMode);
    EXPECT_EQ(S.Get_AltDelMode(), C.AltDelMode);
    EXPECT_EQ(S.Get_QuoteType(), C.Quote);
    EXPECT_TRUE(S.Get_EmptyTrash());
    EXPECT_FALSE(S.Get_CheckOnActivate());
    EXPECT_EQ(S.Get_8BitEncode(), u8eBase64);
    EXPECT_EQ(S.Get_RCRAction(), rcraIgnore);
  }
}

}  // namespace
