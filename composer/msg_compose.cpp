/*
 * Turns what an IComposeWindow holds into one finished message stream. ComposeMessage makes a
 * TComposition for a single call, and its Run goes in a fixed order: checks, content, security
 * decision, headers, body, signing or encryption, hand-over. Header and text lines gather in the
 * header maker and reach the stream through FlushLines, while pictures and attachments are written
 * straight to the stream, so pending lines must be flushed before such a write. Values settled
 * early, such as Sign, Crypt, AddrSec and TextTable, are members that later steps read. Inline
 * OpenPGP replaces the text before the body is written; PGP/MIME and S/MIME work on the written
 * body.
 */
#include "composer/msg_compose.h"

#include <algorithm>
#include <set>

#include "composer/edit_content.h"
#include "composer/edit_ctl.h"
#include "composer/private_temp_stream.h"
#include "composer/security_backend.h"
#include "foundation/exceptions.h"
#include "foundation/message_boxes.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/attachments.h"
#include "model/folder.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mail_services.h"
#include "msgformat/new_header_maker.h"
#include "platform/utf.h"

namespace {

// Address-security bits of the configuration's checkers.
enum : std::uint32_t {
  // The sign and crypt masks join two bits each, and a test with & accepts either one: a word of
  // 0x04 gives 0x04 & 0x05 = 0x04, which is enough to switch signing on.
  asSign = 0x01 | 0x04,
  asCrypt = 0x02 | 0x08,
  asUseSmime = 0x10,
  asUsePgp = 0x20,
  asNoSmime = 0x40,
  asNoPgp = 0x80,
  asPgpMimeWhenOff = 0x100,
  asNeverPgpMime = 0x200,
  asPgpMimeWhenNeeded = 0x400,
};

// Standard fields that the further fields never repeat.
const char *const kStandardFieldNames[] = {"REPLY-TO",   "RETURN-PATH", "FROM", "TO",   "ORGANIZATION",
                                           "CC",         "BCC",         "SUBJECT",    "REFERENCES",
                                           "COMMENTS",   "IN-REPLY-TO", "DATE", "X-PRIORITY", "MESSAGE-ID"};

void WriteText(TStream &S, const std::string &Text) { S.WriteString(Text); }

// Writes the lines with CR LF after each and empties the list.
void FlushLines(TAnsiStringList &Lines, TStream &S) {
  std::string block;
  for (int i = 0; i < Lines.Count(); ++i) {
    block += Lines.Strings(i);
    block += "\r\n";
  }
  WriteText(S, block);
  // The same list later takes the next part headers and text, so lines left in it would be written
  // a second time.
  Lines.Clear();
}

// The address parts of an address-list text, in order.
std::vector<std::string> AddressesOf(const std::u16string &List) {
  std::vector<std::string> out;
  const std::u16string clean = CleanHeaderValueW(List);
  if (clean.empty()) return out;
  auto items = SplitAddressListW(clean);
  for (int i = 0; i < items->Count(); ++i) {
    // Entries without an address are dropped here, so callers never see an empty string in the
    // result.
    const std::u16string a = TrimW(ExtractAddressW(items->Strings(i)));
    if (!a.empty()) out.push_back(Utf16ToUtf8(a));
  }
  return out;
}

// The first address of the field, or an empty string when the field has none.
std::string AddressOf(const std::u16string &Field) {
  auto all = AddressesOf(Field);
  return all.empty() ? std::string() : all.front();
}

// A header field name is printable ASCII without blanks and colons.
bool IsValidFieldName(const std::u16string &Name) {
  if (Name.empty()) return false;
  for (char16_t c : Name)
    if (c <= 32 || c >= 127 || c == u':') return false;
  return true;
}

// Escapes the UTF-8 bytes, not the UTF-16 units, so one character can give several escapes: a
// space (0x20) becomes %20, and U+00E9 (bytes C3 A9) becomes %C3%A9.
std::u16string PercentEscape(const std::u16string &S) {
  static const char kHex[] = "0123456789ABCDEF";
  std::u16string out;
  for (unsigned char c : Utf16ToUtf8(S)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~')
      out += static_cast<char16_t>(c);
    else {
      out += u'%';
      out += static_cast<char16_t>(kHex[c >> 4]);
      out += static_cast<char16_t>(kHex[c & 15]);
    }
  }
  return out;
}

// Reads the stream from its start as lines without their line ends.
std::vector<std::string> ReadLines(TStream &S) {
  S.SetPosition(0);
  return SplitLfLines(S.ReadString(S.GetSize()));
}

// Rewinds the source first, because earlier steps may have read or written it to its end. The
// bytes go in at the target's current position, so successive calls append; an empty source adds
// nothing.
void CopyAll(TStream &From, TStream &To) {
  From.SetPosition(0);
  const std::int64_t n = From.GetSize();
  if (n > 0) To.CopyFrom(From, n);
}

// The state of one composition. It keeps a reference to the window, which must outlive it, and is
// meant for a single Run: Flags are only ever added to, and Finished is never reset.
class TComposition {
public:
  TComposition(IComposeWindow &AW, bool ADraft, bool AQuiet) : W(AW), Draft(ADraft), Quiet(AQuiet) {}
  // A message stopped after its delayed-send event was made (a later
  // question refused, the anti-virus check, a failing step) takes the event
  // with it, so that no event waits for a message that was never stored.
  ~TComposition() {
    if (DelayEvent && !Finished) OrganizerServices().RemoveDelayedSendEvent(DelayEvent->StoredID);
  }
  TComposition(const TComposition &) = delete;
  TComposition &operator=(const TComposition &) = delete;
  bool Run(TComposedMessage &Out);

private:
  bool Checks();
  void FetchContent(TEditContent &C);
  void DecideSecurity();
  void AddHeaderBlock(TMsgHeaderMaker &H);
  void WriteBody(TMsgHeaderMaker &H, TStream &S);
  void WritePart(TMsgHeaderMaker &H, TStream &S, std::size_t Index, bool Last);
  bool WriteMixed(TMsgHeaderMaker &H, TStream &S);
  bool InlinePgp();
  bool PgpMimeRebuild(std::unique_ptr<TStream> &Body);
  bool ConfirmUnencrypted();
  std::vector<std::u16string> SortedRecipients();

  IComposeWindow &W;
  const bool Draft, Quiet;
  std::shared_ptr<TTimeTemplateRef> DelayEvent;
  bool Finished = false;
  // The first two start from the window's properties and can be switched on by the recipients'
  // security word. Encrypted is set by the two OpenPGP routes alone, after the back end has
  // succeeded.
  bool Sign = false, Crypt = false, UsePgp = false, UseSmime = false, PgpMime = false, Encrypted = false;
  std::uint32_t AddrSec = 0;
  std::unique_ptr<TEditContent> Content;
  std::unique_ptr<TMsgHeaderMaker> Maker;
  // Stays null when the content names no charset; attachments then get an empty charset name.
  TAbstractXLAT *TextTable = nullptr;
  std::vector<TAttach *> Files;
  int Priority = kMsgPriorityNormal;
  std::uint32_t Flags = kMsgFlagRead;
  bool ForceB8 = false;
};

// Reads the security switches first, since drafts and quiet saves need them too, although they
// skip the questions. For those saves AddrSec stays 0, so the recipients' settings have no say in
// DecideSecurity.
bool TComposition::Checks() {
  W.SavePendingEdit();
  Sign = W.BoolProperty(u"Sign");
  Crypt = W.BoolProperty(u"Crypt");
  if (Draft || Quiet) return true;
  if (TrimW(W.Field(u"From")).empty()) {
    W.Warning(u"You cannot leave FROM: field blank");
    return false;
  }
  const std::u16string recipients = W.Field(u"To") + u";" + W.Field(u"CC") + u";" + W.Field(u"BCC");
  if (TrimW(W.Field(u"To")).empty() && TrimW(W.Field(u"CC")).empty() && TrimW(W.Field(u"BCC")).empty()) {
    W.Warning(u"You cannot leave TO: field blank");
    return false;
  }
  // The recipients' word can switch signing or encryption on but never off; the window's own
  // choice stands otherwise.
  AddrSec = W.AddressSecurity(recipients);
  if (AddrSec & asCrypt) Crypt = true;
  if (AddrSec & asSign) Sign = true;
  if (TrimW(W.Field(u"Subject")).empty()) {
    const int answer = W.ConfirmEmptySubject();
    // No and Cancel both stop the composition, but only No moves the focus to the subject for
    // editing.
    if (answer == IDNO) W.FocusSubject();
    if (answer != IDYES) return false;
  }
  return true;
}

void TComposition::FetchContent(TEditContent &C) {
  try {
    W.GetContent(C);
  } catch (const ECannotEncodeEx &e) {
    // One switch to the charset that the editor recommends; a second failure leaves.
    W.SetCharsetByName(e.RecommendedCharset);
    // The failed call may have left some parts behind, and an editor that appends would then
    // deliver them twice.
    C.Text.clear();
    C.AddOns.clear();
    W.GetContent(C);
  }
}

// Chooses between inline OpenPGP and PGP/MIME. It reads Content and Files, so both must be filled
// before the call. First it finds out whether the message's form needs PGP/MIME, then the GPMIME
// property and the recipients' bits confirm or override that.
void TComposition::DecideSecurity() {
  // A "no" bit of the recipients wins over both their own "use" bit and the window's property.
  UsePgp = ((AddrSec & asUsePgp) || W.BoolProperty(u"ApplyPGP")) && !(AddrSec & asNoPgp);
  UseSmime = ((AddrSec & asUseSmime) || W.BoolProperty(u"ApplySMIME")) && !(AddrSec & asNoSmime);
  auto &text = Content->Text;
  bool mime = false;
  if (UsePgp) {
    // Inline OpenPGP handles one text, so attachments, pictures or a second alternative call for
    // PGP/MIME. For a single part, Analyse is asked unless the message is encrypted without a
    // signature; the type check below still applies to that case.
    mime = !Files.empty() || !Content->AddOns.empty() || text.size() > 1 ||
           (text.size() == 1 && (Sign || !Crypt) && text[0]->Analyse(true));
    if (!mime && text.size() == 1) {
      const std::string type = UpperCaseAsciiA(Utf16ToUtf8(text[0]->GetWStr(ecpContentType)));
      if (!type.empty() && type != "TEXT/PLAIN") mime = true;
    }
  }
  // Any value other than "off" and "on", the empty one included, falls to the last branch, where
  // PGP/MIME is used only if the form needs it and something is to be signed or encrypted.
  const std::u16string mode = LowerCaseW(TrimW(W.TextProperty(u"GPMIME")));
  const bool any = Sign || Crypt;
  if (mode == u"off")
    mime = (AddrSec & asPgpMimeWhenOff) || ((AddrSec & asPgpMimeWhenNeeded) && mime && any);
  else if (mode == u"on")
    mime = !(AddrSec & asNeverPgpMime) && any &&
           ((AddrSec & (asPgpMimeWhenOff | asPgpMimeWhenNeeded)) || W.BoolProperty(u"ApplyPGP"));
  else
    mime = !(AddrSec & asNeverPgpMime) && any && mime;
  // Drafts and quiet saves are stored without OpenPGP, whatever was chosen above.
  PgpMime = UsePgp && mime && !Draft && !Quiet;
}

// Adds the top-level header lines, but not MIME-Version, which the callers write. Besides filling
// the list it may create the delayed-send event, so it must run once per message: Run calls it for
// ordinary messages and PgpMimeRebuild for PGP/MIME.
void TComposition::AddHeaderBlock(TMsgHeaderMaker &H) {
  const std::u16string from = W.Field(u"From"), reply = W.Field(u"Reply-to");
  H.AddMessageKEx(reply, W.Field(u"Return-path"), from, u"", W.TextProperty(u"Organization"), Priority);
  // The identifier has to exist before the delay part below, which builds the event's URL from
  // MsgID.
  H.AddMessageId();
  H.Add_RCR_RRQ(reply, from, W.BoolProperty(u"ReadConfirm"), W.BoolProperty(u"RcptConfirm"));
  H.AddMessageF(W.Field(u"To"), W.Field(u"CC"), W.Field(u"BCC"), W.Field(u"Subject"), W.Field(u"References"),
                W.Field(u"Comments"));
  for (const TFurtherField &f : W.FurtherFields()) {
    std::u16string name = TrimW(f.RfcName);
    // A configured "X-Also:" becomes "X-Also", since the colon is added again with the header text
    // below.
    if (!name.empty() && name.back() == u':') name = TrimW(name.substr(0, name.size() - 1));
    // A configured name that is no valid header name would break the header block.
    if (!IsValidFieldName(name)) continue;
    // Names are compared in upper case because the table is in upper case: "Subject:" has become
    // "Subject" by now, matches "SUBJECT" and is skipped.
    const std::string upper = UpperCaseAsciiA(Utf16ToUtf8(name));
    if (std::any_of(std::begin(kStandardFieldNames), std::end(kStandardFieldNames),
                    [&](const char *n) { return upper == n; }))
      continue;
    const std::string header = Utf16ToUtf8(name) + ": ";
    if (f.AddressList)
      H.AddAddress(header, f.Text);
    else
      H.AddHeader(header, f.Text);
  }
  if (Draft) {
    const std::u16string referred = W.RepliedMessageId();
    if (!referred.empty()) H.AddHeader("X-Pellam-Referred-Message: ", referred);
  }
  const std::u16string delay = TrimW(W.TextProperty(u"Delay"));
  if (!delay.empty()) {
    H.AddHeader("X-Pellam-Delay: ", delay);
    TMailFolder *outbox = W.Outbox();
    // An event is made only for a message that is really being sent, with a folder and an
    // identifier to refer to. A saved draft keeps just the delay text.
    if (!Draft && !Quiet && outbox && !H.MsgID.empty()) {
      std::string id = H.MsgID;
      if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
      const std::u16string url = DelayedSendUrl(Utf8ToUtf16(id), PercentEscape(outbox->FullUserNameSearchable()));
      DelayEvent = OrganizerServices().AddDelayedSendEvent(
          url, delay, u"Postponed Sending of message \"" + W.Field(u"Subject") + u"\"");
      // The event's number goes into the message as well, so it can be found again from the stored
      // text. When the service returns no event, the line is left out.
      if (DelayEvent) H.AddHeader("X-Pellam-Delay-Event: ", Utf8ToUtf16(std::to_string(DelayEvent->StoredID)));
    }
  }
}

// Adds one text part. Pictures hang on the last alternative alone, which is then wrapped with them
// in multipart/related. In that case the list is flushed and the closing boundary is already in
// the stream on return; otherwise the part's lines are still waiting in the list.
void TComposition::WritePart(TMsgHeaderMaker &H, TStream &S, std::size_t Index, bool Last) {
  TEditContentPart &part = *Content->Text[Index];
  const bool forSec = Sign || Crypt;
  if (Last && !Content->AddOns.empty()) {
    const std::string b2 = MakeMimeBoundaryA();
    H.Add("Content-Type: multipart/related;\r\n boundary=\"" + b2 + "\"");
    H.Add("");
    H.Add("--" + b2);
    part.AddToStrings(H, ForceB8, forSec, W.Account(), TextTable);
    // The text must reach the stream before the pictures, which write to it directly.
    FlushLines(H, S);
    for (auto &pic : Content->AddOns) {
      WriteText(S, "--" + b2 + "\r\n");
      pic->SaveMimePart(S, true, TextTable);
      const std::u16string cid = pic->GetWStr(ecpContentID);
      if (!cid.empty()) W.AddContentID(cid);
    }
    WriteText(S, "--" + b2 + "--\r\n");
    return;
  }
  part.AddToStrings(H, ForceB8, forSec, W.Account(), TextTable);
}

// Writes the text parts, wrapped in multipart/alternative when there are several. Without any text
// part it adds nothing.
void TComposition::WriteBody(TMsgHeaderMaker &H, TStream &S) {
  auto &text = Content->Text;
  if (text.size() == 1) {
    WritePart(H, S, 0, true);
  } else if (text.size() > 1) {
    const std::string b1 = MakeMimeBoundaryA();
    H.Add("Content-Type: multipart/alternative;\r\n boundary=\"" + b1 + "\"");
    H.Add("");
    for (std::size_t i = 0; i < text.size(); ++i) {
      H.Add("--" + b1);
      WritePart(H, S, i, i + 1 == text.size());
    }
    // WritePart has emptied the list if there are pictures, so the closing boundary follows them
    // in the stream. Without pictures the last part is still in the list, and writing directly
    // would put the boundary ahead of it.
    if (!Content->AddOns.empty())
      WriteText(S, "--" + b1 + "--\r\n");
    else
      H.Add("--" + b1 + "--");
  }
}

// Writes the body and then the attachments. Without attachments it adds no multipart/mixed level,
// so a message with pictures only also passes through here. False means that an attachment could
// not be written, and the stream is then incomplete.
bool TComposition::WriteMixed(TMsgHeaderMaker &H, TStream &S) {
  const std::string b0 = Files.empty() ? std::string() : MakeMimeBoundaryA();
  if (!Files.empty()) {
    H.Add("Content-Type: multipart/mixed;\r\n boundary=\"" + b0 + "\"");
    H.Add("");
    if (!Sign && !Crypt) {
      H.Add(" This is a multipart MIME-coded message");
      H.Add("");
    }
    H.Add("--" + b0);
  }
  WriteBody(H, S);
  // Attachments go directly to the stream, so the headers and text still in the list have to
  // precede them.
  FlushLines(H, S);
  const std::string charset = TextTable ? TextTable->Charset : std::string();
  for (TAttach *a : Files) {
    WriteText(S, "--" + b0 + "\r\n");
    WriteText(S, a->GetMIMEHeader(charset, W.Account()));
    WriteText(S, "\r\n");
    const bool written = a->IsMessage() ? a->WriteToStream(S) : a->WriteEncoded(S, false);
    if (!written) return false;
    WriteText(S, "\r\n");
  }
  if (!Files.empty()) WriteText(S, "--" + b0 + "--\r\n");
  return true;
}

// Signs or encrypts the text itself and puts the armoured result in place of the first part. It
// must run before the body is written and before ForceB8 is read. False, without a back end,
// without text or when encoding fails, stops the whole composition.
bool TComposition::InlinePgp() {
  TMessageSecurity *sec = MessageSecurity();
  if (!sec || Content->Text.empty()) return false;
  // Takes the first plain part; if none is plain, index 0 remains and the first part is used as it
  // is.
  std::size_t source = 0;
  for (std::size_t i = 0; i < Content->Text.size(); ++i)
    if (Content->Text[i]->IsPlain()) {
      source = i;
      break;
    }
  TAnsiStringList lines;
  // This reference points into the old content, which is freed when the fresh one takes its place,
  // so it must not be used after that.
  TEditContentPart &src = *Content->Text[source];
  src.fDataStream.SetPosition(0);
  for (std::string &l : ReadLines(src.fDataStream)) lines.Add(l);
  std::vector<std::string> signers = AddressesOf(W.Field(u"From")), recipients;
  for (const auto &r : AddressesOf(W.Field(u"Reply-to"))) signers.push_back(r);
  for (const char16_t *f : {u"To", u"CC"})
    for (const auto &r : AddressesOf(W.Field(f))) recipients.push_back(r);
  // Bcc recipients go apart: the back end must not name them to the others.
  const std::vector<std::string> bcc = AddressesOf(W.Field(u"BCC"));
  if (!sec->PgpEncodeLinesBcc(lines, signers, recipients, bcc, W.SecurityOwner(), Sign, Crypt)) return false;
  if (Crypt) Encrypted = true;
  std::string data;
  for (int i = 0; i < lines.Count(); ++i) data += lines.Strings(i) + "\r\n";
  // The content is taken afresh, and the armoured text becomes its first plain part.
  auto fresh = std::make_unique<TEditContent>();
  FetchContent(*fresh);
  Content = std::move(fresh);
  // After this the first part exists and is plain. From {html, plain} the plain text at index 1 is
  // encoded, a new part goes in front, and a message that is only signed becomes {armoured, html,
  // plain}.
  if (Content->Text.empty() || !Content->Text[0]->IsPlain()) {
    auto part = std::make_unique<TEditContentPart>();
    Content->Text.insert(Content->Text.begin(), std::move(part));
  }
  if (Crypt) {
    // The other alternatives and their pictures say the same text in clear:
    // an encrypted message carries the armoured part alone.
    Content->Text.resize(1);
    Content->AddOns.clear();
  }
  TEditContentPart &first = *Content->Text[0];
  first.SetWStr(ecpContentType, u"text/plain");
  first.fDataStream.Clear();
  first.fDataStream.WriteString(data);
  first.fDataStream.SetPosition(0);
  return true;
}

// Replaces the written body by a PGP/MIME message around it. The body must begin with its own
// Content-Type lines and hold no message headers, because those go outside the protected part. On
// failure the body pointer is left as it was, and the caller stops.
bool TComposition::PgpMimeRebuild(std::unique_ptr<TStream> &Body) {
  TMessageSecurity *sec = MessageSecurity();
  if (!sec) return false;
  std::vector<std::string> signers = AddressesOf(W.Field(u"From")), recipients;
  for (const auto &r : AddressesOf(W.Field(u"Reply-to"))) signers.push_back(r);
  for (const char16_t *f : {u"To", u"CC"})
    for (const auto &r : AddressesOf(W.Field(f))) recipients.push_back(r);
  const std::vector<std::string> bcc = AddressesOf(W.Field(u"BCC"));
  const int mode = (Crypt ? kPgpEncrypt : 0) | (Sign ? kPgpSign : 0) | kPgpMimeMode;
  auto b = TPrivateTempStream::Create("cmpB-");
  std::string hash;
  if (!sec->PgpEncodeStreamBcc(*Body, *b, signers, W.SecurityOwner(), mode, recipients, bcc, hash)) return false;
  auto a = TPrivateTempStream::Create("cmpA-");
  // The headers come only after the back end has succeeded, so a refused or failed step on this
  // route makes no delayed-send event.
  AddHeaderBlock(*Maker);
  FlushLines(*Maker, *a);
  const std::string boundary = MakeMimeBoundaryA();
  WriteText(*a, "MIME-Version: 1.0\r\n");
  if (Crypt) {
    Encrypted = true;
    WriteText(*a, "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\";\r\n  boundary=\"" +
                      boundary + "\"\r\n\r\n--" + boundary + "\r\n");
    WriteText(*a, "Content-Type: application/pgp-encrypted\r\n\r\nVersion: 1\r\n\r\n--" + boundary +
                      "\r\nContent-Type: application/octet-stream\r\n\r\n");
    // The encrypted form carries only the back end's output; the clear body in Body is dropped
    // when the pointer is replaced below.
    CopyAll(*b, *a);
    WriteText(*a, "\r\n--" + boundary + "--\r\n");
  } else {
    // The signed part is the body's exact bytes; the line end before the
    // next boundary belongs to that boundary.
    WriteText(*a, "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; micalg=\"pgp-" +
                      LowerCaseAsciiA(hash) + "\";\r\n  boundary=\"" + boundary + "\"\r\n\r\n--" + boundary +
                      "\r\n");
    CopyAll(*Body, *a);
    WriteText(*a, "\r\n--" + boundary + "\r\nContent-Type: application/pgp-signature\r\n\r\n");
    CopyAll(*b, *a);
    WriteText(*a, "\r\n--" + boundary + "--\r\n");
  }
  Body = std::move(a);
  return true;
}

std::vector<std::u16string> TComposition::SortedRecipients() {
  std::set<std::u16string> all;
  for (const char16_t *f : {u"To", u"CC", u"BCC"})
    for (const auto &r : AddressesOf(W.Field(f))) all.insert(LowerCaseW(Utf8ToUtf16(r)));
  return {all.begin(), all.end()};
}

// A confirmed answer sets kMsgFlagEncrypted although the message goes out in clear; the Encrypted
// member stays false. When the window did not need to ask, the flags are unchanged.
bool TComposition::ConfirmUnencrypted() {
  if (Draft || Quiet) return true;
  const TUnencryptedSendAnswer a = W.ConfirmUnencryptedSend(SortedRecipients());
  if (a == usaRefused) return false;
  if (a == usaConfirmed) Flags |= kMsgFlagEncrypted;
  return true;
}

// Out receives the message only at the end. A false return or an exception before that leaves
// Finished false, and the destructor then removes a delayed-send event already made.
bool TComposition::Run(TComposedMessage &Out) {
  if (!Checks()) return false;
  Content = std::make_unique<TEditContent>();
  FetchContent(*Content);
  Files = W.Attachments();

  TAbstractXLAT *headerTable = W.Charset();
  const std::string contentCharset = Content->FindCharset();
  // The charset chosen in the window goes first for the headers, then the content's own; with
  // neither, table index 0 is used.
  if (!headerTable && !contentCharset.empty()) headerTable = GetXlatByName(contentCharset);
  Maker = std::make_unique<TMsgHeaderMaker>(W.Account(),
                                            headerTable ? XlatTables().IndexOfTable(headerTable) : 0);
  Maker->UseXMailer = W.UseXMailer();
  TextTable = contentCharset.empty() ? nullptr : GetXlatByName(contentCharset);

  DecideSecurity();

  const std::u16string priority = TrimW(W.TextProperty(u"Priority"));
  // Must be settled before the header block, which writes it. Anything but "Low" and "High" means
  // normal.
  Priority = priority == u"Low" ? kMsgPriorityLow : priority == u"High" ? kMsgPriorityHigh : kMsgPriorityNormal;

  // For PGP/MIME the list has to stay empty here, so that the body starts with its Content-Type
  // and the bytes to be signed contain no message headers.
  if (!PgpMime) {
    AddHeaderBlock(*Maker);
    Maker->Add("MIME-Version: 1.0");
  }

  if (W.BoolProperty(u"Split")) Flags |= kMsgFlagSplit;
  if (Draft) Flags |= kMsgFlagParked;
  if (W.EditedMessageFlagged()) Flags |= kMsgFlagFlagged;
  // A delayed message is parked as well, even if it is not a draft: 0x8000 | 0x8 is added to the
  // flags.
  if (!TrimW(W.TextProperty(u"Delay")).empty()) Flags |= kMsgFlagDelayed | kMsgFlagParked;

  std::unique_ptr<TStream> body = TPrivateTempStream::Create("cmp-");
  if (!PgpMime && !Draft && !Quiet && UsePgp && (Sign || Crypt))
    if (!InlinePgp()) return false;
  // Read after InlinePgp, which may have replaced the first part. The answer for that one part is
  // handed to all text parts.
  ForceB8 = !Content->Text.empty() && Content->Text[0]->Is8Bit();
  if (!Files.empty() || !Content->AddOns.empty()) {
    if (!WriteMixed(*Maker, *body)) return false;
  } else {
    WriteBody(*Maker, *body);
    FlushLines(*Maker, *body);
  }

  if (PgpMime && !PgpMimeRebuild(body)) return false;

  body->SetPosition(0);
  // The check sees OpenPGP output in its final form, but runs before S/MIME, while that content
  // can still be read.
  if (!W.AntiVirusClean(*body)) return false;

  const int smime = UseSmime ? ((Sign ? kSmimeSign : 0) | (Crypt ? kSmimeEncrypt : 0)) : 0;
  if (!Draft && !Quiet && smime) {
    // S/MIME that only signs leaves the text readable, so the question about unencrypted sending
    // is still asked.
    if (smime & kSmimeEncrypt)
      Flags |= kMsgFlagEncrypted;
    else if (!ConfirmUnencrypted())
      return false;
    TMessageSecurity *sec = MessageSecurity();
    bool cancelled = false;
    body->SetPosition(0);
    std::unique_ptr<TStream> result =
        sec ? sec->SmimeProcessStream(*body, TextTable, cancelled, W.BoolProperty(u"ForceAdmin"), W.SecurityOwner(),
                                      W.Account(), smime, Out.Copies)
            : nullptr;
    if (!result) {
      // The back end may have filled some copies before failing, and the caller must not get
      // copies of a message that was not made.
      Out.Copies.clear();
      return false;
    }
    // The result is some other stream, while the cast below needs a TPrivateTempStream. Each
    // replacement of the body must keep to that type.
    auto copy = TPrivateTempStream::Create("cmp-");
    CopyAll(*result, *copy);
    body = std::move(copy);
  } else if (Encrypted) {
    // An OpenPGP-encrypted message needs no confirmation of unencrypted sending.
    Flags |= kMsgFlagEncrypted;
  } else if (!ConfirmUnencrypted()) {
    return false;
  }

  body->SetPosition(0);
  Out.FileName = static_cast<TPrivateTempStream *>(body.get())->FileName();
  Out.Message = std::move(body);
  Out.MessageId = Maker->MsgID;
  Out.Flags = Flags;
  Out.Subject = W.Field(u"Subject");
  Out.FromAddress = Utf8ToUtf16(AddressOf(W.Field(u"From")));
  Out.Encrypted = Encrypted;
  Out.DelayEventId = DelayEvent ? DelayEvent->StoredID : 0;
  // From here the event belongs to the caller, through DelayEventId, and the destructor leaves it
  // alone.
  Finished = true;
  return true;
}

}  // namespace

bool ComposeMessage(IComposeWindow &W, bool Draft, bool Quiet, TComposedMessage &Out) {
  TComposition c(W, Draft, Quiet);
  return c.Run(Out);
}
