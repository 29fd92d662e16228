/*
 * Builds the header lines of an outgoing message as entries of a string list, in the order the
 * methods are called. Text values are cleaned, converted with the chosen charset and folded when
 * long; address lists are cleaned, parsed, quoted and encoded; confirmation requests and
 * Return-Path carry only a bare ASCII address from AsciiAddressOf. The constructor fixes the
 * converter and encoding mode that AddHeader and AddAddress then use, and Has8 gathers over all
 * their calls. Apart from Date, a line is added only when something is left of its value.
 */
#include "msgformat/new_header_maker.h"

#include "foundation/hook_tables.h"

#include "foundation/charsets.h"
#include "foundation/date_time.h"
#include "foundation/system_info.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mail_services.h"
#include "msgformat/message_ids.h"
#include "platform/utf.h"

PL_HOOK_TABLE(THeaderMakerServices, HeaderMakerServices)

std::u16string CleanHeaderValueW(std::u16string_view S) {
  std::u16string r;
  r.reserve(S.size());
  for (char16_t c : S)
    if (c != u'\r' && c != u'\n' && c != 0) r += c;
  // Trimming comes last so that blanks next to a removed line break at either end go too. A value
  // of only blanks and breaks becomes empty, which the callers take as no value.
  return TrimW(r);
}

namespace {

bool HasHighChar(std::u16string_view S) {
  for (char16_t c : S)
    if (c > 127) return true;
  return false;
}

// The address part of S, cleaned, in its ASCII form; empty when none.
std::string AsciiAddressOf(std::u16string_view S) {
  std::u16string name, addr;
  SplitAddressW(CleanHeaderValueW(S), name, addr);
  // The second cleaning drops blanks left around the address after the split, so that a blank
  // address counts as none.
  addr = CleanHeaderValueW(addr);
  if (addr.empty()) return std::string();
  std::string a;
  EncodeIDNAddress(addr, true, a);
  return TrimA(a);
}

}  // namespace

std::u16string QuoteDisplayNames(const std::u16string &Value) {
  TRFCAddressList list;
  list.AddFromString(std::string_view(Utf16ToUtf8(Value)));
  std::string text;
  for (int i = 0; i < list.Count(); ++i) {
    TRFCAddressItem *item = list.GetAddress(i);
    const std::string name = item->Name();
    // Unquoting first keeps a quoted name from being quoted twice: "Doe, Jane" loses its quotes
    // and gets them back for the comma, while Plain Name stays bare.
    if (!name.empty() && !NeedsHeaderEncoding(name)) item->SetName(QuoteIfNeeded(Unquote(name)));
    if (!text.empty()) text += ", ";
    text += item->NameWithAddr();
  }
  return Utf8ToUtf16(text);
}

TMsgHeaderMaker::TMsgHeaderMaker(TObject *AUser, std::uint32_t AXLatIndex) : User(AUser) {
  TXLATTables &tables = XlatTables();
  XTable = AXLatIndex ? tables.GetXlat(AXLatIndex) : nullptr;
  // No converter and the shared default one both lead to UTF-8. AddHeader uses XTable without a
  // null check, so "utf-8" has to stay registered.
  if (XTable == nullptr || XTable == tables.DefaultXlat()) XTable = tables.GetXlatByName("utf-8");
  // This follows the index, not the converter found: an unknown index other than 0 ends with UTF-8
  // and AutoXlat false.
  AutoXlat = AXLatIndex == 0;
  Encoding = HeaderMakerServices().AccountHeaderEncoding(AUser);
}

void TMsgHeaderMaker::AddHeader(std::string_view AHeaderName, std::u16string_view AHeader) {
  const std::u16string value = CleanHeaderValueW(AHeader);
  if (value.empty()) return;
  // The flag is set here and in AddAddress but not cleared, so one such value marks the whole
  // maker.
  if (HasHighChar(value)) Has8 = true;
  std::string encoded = XTable->EncodeHeader(value, Encoding, "\r\n ");
  // The cleaned value has no CR, so a CR here comes from the encoder's own folding, and a second
  // pass could break its encoded words. The size is that of the value without the name: 100 bytes
  // stay on one line, 101 are wrapped.
  if (encoded.size() > 100 && encoded.find('\r') == std::string::npos)
    encoded = WrapHeaderLineA(encoded, "\r\n ", " \t", 80);
  Add(std::string(AHeaderName) + encoded);
}

void TMsgHeaderMaker::AddAddress(std::string_view AHeaderName, std::u16string_view AHeader) {
  const std::u16string value = CleanHeaderValueW(AHeader);
  if (value.empty()) return;
  if (HasHighChar(value)) Has8 = true;
  TRFCAddressList list;
  const std::string encoded = list.EncodeTextW(QuoteDisplayNames(value), XTable, Encoding, true);
  // Text without a usable address can encode to nothing. Has8 may already be set by then although
  // no line is added.
  if (encoded.empty()) return;
  Add(std::string(AHeaderName) + encoded);
}

void TMsgHeaderMaker::AddMessageKEx(std::u16string_view AReply, std::u16string_view AReturn,
                                    std::u16string_view AFrom, std::u16string_view ARegName,
                                    std::u16string_view AOrg, int APty) {
  const std::string returnPath = AsciiAddressOf(AReturn);
  if (!returnPath.empty()) Add("Return-Path: " + returnPath);
  Add("Date: " + DateTimeToRfc822Local(NowLocal()));
  AddAddress("From: ", AFrom);
  // ARegName is joined without a separator, so the caller supplies the blank, as in " reg".
  if (UseXMailer) AddHeader("X-Mailer: ", GetProgramNameVersion() + std::u16string(ARegName));
  AddAddress("Reply-To: ", AReply);
  AddHeader("Organization: ", AOrg);
  // The constants are not the digits written: 0 gives "2 (High)" and 2 gives "4 (Low)".
  const char16_t *priority = APty == kMsgPriorityHigh  ? u"2 (High)"
                             : APty == kMsgPriorityLow ? u"4 (Low)"
                                                       : u"3 (Normal)";
  AddHeader("X-Priority: ", priority);
}

// A MsgID that is already set is written again without asking the hook, so each further call adds
// another line with the same identifier. If the hook answers nothing, MsgID stays empty, no line
// is added and the next call asks again.
void TMsgHeaderMaker::AddMessageId() {
  if (MsgID.empty()) {
    // A made identifier is written as it stands; line breaks would end the header line.
    std::string id = HeaderMakerServices().MakeMessageID(User);
    std::string clean;
    for (char c : id)
      if (c != '\r' && c != '\n' && c != 0) clean += c;
    MsgID = TrimA(clean);
  }
  if (!MsgID.empty()) Add("Message-ID: " + MsgID);
}

void TMsgHeaderMaker::Add_RCR_RRQ(std::u16string_view AReply, std::u16string_view AFrom, bool mReadConfirm,
                                  bool mRcptConfirm) {
  if (!mReadConfirm && !mRcptConfirm) return;
  // Each fallback is decided on the extracted address, not on the raw text, so a reply field of
  // blanks moves on to the next source. The account is asked only when the message itself gives no
  // address.
  std::string address = AsciiAddressOf(AReply);
  if (address.empty()) address = AsciiAddressOf(AFrom);
  if (address.empty()) address = AsciiAddressOf(TemplateServices().GetUserReplyToAddress(User).Address);
  if (address.empty()) address = AsciiAddressOf(TemplateServices().GetUserFromAddress(User).Address);
  if (address.empty()) return;
  if (mReadConfirm) {
    Add("X-Confirm-Reading-To: " + address);
    Add("Disposition-Notification-To: " + address);
  }
  if (mRcptConfirm) Add("Return-Receipt-To: " + address);
}

void TMsgHeaderMaker::AddMessageF(std::u16string_view ATo, std::u16string_view ACC, std::u16string_view ABCC,
                                  std::u16string_view ASubj, std::u16string_view AFollow,
                                  std::u16string_view AComment) {
  AddAddress("To: ", ATo);
  AddAddress("CC: ", ACC);
  AddAddress("BCC: ", ABCC);
  AddHeader("Subject: ", ASubj);
  AddHeader("Comments: ", AComment);
  const std::u16string follow = CleanHeaderValueW(AFollow);
  // This return is harmless only while the two reply fields come last; a field added below would
  // be lost for messages that follow nothing.
  if (follow.empty()) return;
  const int cp = LegacyAnsiCodePage();
  // ExtractMsgID takes a byte string, hence the way through the ANSI code page and back. Of "<a@b>
  // <c@d>" In-Reply-To gets <c@d>, while References keeps the whole text.
  const std::string id = ExtractMsgID(TrimA(UnicodeToCodePage(follow, cp)));
  AddHeader("In-Reply-To: ", CodePageToUnicode(id, cp));
  AddHeader("References: ", follow);
}
