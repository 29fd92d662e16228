/*
 * Reads and writes forms kept as MIME messages: a multipart whose parts hold the options, the HTML
 * page, one part per parameter and a template. Saving builds the whole text in memory and, when
 * the form itself is to be protected with S/MIME, passes it through that service before a byte
 * reaches the caller's stream. Loading clears the object, opens encryption layer by layer,
 * collects signature objects and then hands each recognised part to its reader. Both directions
 * share the record fields, the sorted parameter list and the Contents copy of the form's bytes.
 */
#include "templates/forms/card_file.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "config/config_db_items.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/charsets.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_registry.h"
#include "msgformat/message_parser.h"
#include "msgformat/mime_coders.h"
#include "msgformat/part_items.h"
#include "msgformat/rfc_message.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "model/message_maker.h"
#include "model/security_objects.h"
#include "foundation/sequential_streams.h"
#include "platform/utf.h"
#include "templates/forms/named_lists.h"

namespace {

using namespace card_id;
namespace pid = card_param_id;

// Option and format words are compared by hash: ReadOptions and ReadParam store a hash beside the
// text, and these are the values it is tested against.
const std::uint32_t kHashNumeric = Crc32OfAnsiCI("numeric"), kHashText = Crc32OfAnsiCI("text"),
                    kHashFilename = Crc32OfAnsiCI("filename"), kHashXml = Crc32OfAnsiCI("XML"),
                    kHashHtml = Crc32OfAnsiCI("HTML"), kHashAlways = Crc32OfAnsiCI("always"),
                    kHashNever = Crc32OfAnsiCI("never"), kHashDefaultYes = Crc32OfAnsiCI("default-yes");

std::string Crlf(std::string_view Line) { return std::string(Line) + "\r\n"; }

// Our stream as the interface that security objects decrypt into.
class TStreamAsIStream : public IStream {
public:
  // Holds a reference only, so the wrapped stream has to outlive this object.
  explicit TStreamAsIStream(TStream &S) : fS(S) {}
  TStreamStatus Read(void *pv, std::uint32_t cb, std::uint32_t *pcbRead) override {
    if (!pv) return STG_E_INVALIDPOINTER;
    // A short read is S_FALSE and not an error: asked for 100 bytes with 40 left, the caller gets
    // 40 in pcbRead. A negative result from the stream is reported as 0 bytes.
    const std::int64_t n = fS.Read(pv, cb);
    if (pcbRead) *pcbRead = static_cast<std::uint32_t>(std::max<std::int64_t>(n, 0));
    return n == cb ? S_OK : S_FALSE;
  }
  TStreamStatus Write(const void *pv, std::uint32_t cb, std::uint32_t *pcbWritten) override {
    if (!pv) return STG_E_INVALIDPOINTER;
    // Unlike a short read, a short write is an error, since part of the decrypted text would be
    // missing.
    const std::int64_t n = fS.Write(pv, cb);
    if (pcbWritten) *pcbWritten = static_cast<std::uint32_t>(std::max<std::int64_t>(n, 0));
    return n == cb ? S_OK : STG_E_CANTSAVE;
  }
  TStreamStatus Seek(std::int64_t Move, std::uint32_t Origin, std::uint64_t *NewPosition) override {
    // Origins 0, 1 and 2 are cast straight to TSeekOrigin, so its values have to keep IStream's
    // order of begin, current, end.
    if (Origin > 2) return STG_E_INVALIDPOINTER;
    const std::int64_t p = fS.Seek(Move, static_cast<TSeekOrigin>(Origin));
    if (NewPosition) *NewPosition = static_cast<std::uint64_t>(std::max<std::int64_t>(p, 0));
    return S_OK;
  }

private:
  TStream &fS;
};

// The signed entity of the first multipart/signed at or under Part.
TRFCMessagePart *FindSignedContent(TRFCMessagePart *Part, int Depth) {
  // Bounds the recursion on deeply nested messages. The starting part has depth 0, so a part 17
  // levels below it is not looked at.
  if (!Part || Depth > 16) return nullptr;
  // The first child of a multipart/signed is the covered content, the second its signature. A
  // signed multipart without children gives null, and the search goes on with its siblings.
  if (Part->IsMultipart() && Part->fContentSubTypeID == mime_hash::SIGNED)
    return Part->ChildCount() > 0 ? Part->Child(0) : nullptr;
  for (int i = 0; i < Part->ChildCount(); ++i)
    if (TRFCMessagePart *found = FindSignedContent(Part->Child(i), Depth + 1)) return found;
  return nullptr;
}

// A header text: as it is when it is ASCII, else one encoded word of its UTF-8.
std::string HeaderText(const std::u16string &Text) {
  // Tested on the UTF-8 bytes, where a non-ASCII character has bytes from 0x80 up. An é becomes C3
  // A9, then w6k=, and the result is =?UTF-8?B?w6k=?=. An empty text comes back empty.
  const std::string utf8 = Utf16ToUtf8(Text);
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return utf8;
  std::string b64 = Base64Coder().EncodeStr(utf8);
  // The encoded word has to stay on one line, so line breaks in the Base64 text are taken out.
  b64.erase(std::remove_if(b64.begin(), b64.end(), [](char c) { return c == '\r' || c == '\n'; }), b64.end());
  return "=?UTF-8?B?" + b64 + "?=";
}

// The address of a mail address, else its display name.
std::u16string AddressOf(const std::u16string &Text) {
  std::u16string name, addr;
  SplitAddressW(Text, name, addr);
  return addr.empty() ? name : addr;
}

// A quoted parameter value: UTF-8 with '"', '\' and control characters
// other than TAB escaped by a backslash.
std::string QuotedValue(const std::u16string &Text) {
  // Goes byte by byte; the bytes of multi-byte characters are 0x80 or more and pass unchanged. The
  // text a"b\c becomes "a\"b\\c", outer quotes included.
  std::string out = "\"";
  for (char c : Utf16ToUtf8(Text)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || (u < 0x20 && c != '\t') || u == 0x7F) out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A part body: nothing for an empty text, else quoted-printable and CR LF.
void PutBody(std::string &Out, const std::string &Text) {
  if (Text.empty()) return;
  TMemoryStream in(Text), out;
  EncodeQuotedPrintableStream(in, out, true);
  Out += out.DataString();
}

// Any other word, true included, counts as no.
bool OptionTrue(const std::u16string &V) {
  return CompareTextW(V, u"Yes") == 0 || CompareTextW(V, u"On") == 0 || V == u"1";
}

std::u16string Trimmed(std::u16string_view S) {
  // Only spaces and tabs go; a text of nothing else ends with b equal to e and gives an empty
  // string.
  std::size_t b = 0, e = S.size();
  while (b < e && (S[b] == u' ' || S[b] == u'\t')) ++b;
  while (e > b && (S[e - 1] == u' ' || S[e - 1] == u'\t')) --e;
  return std::u16string(S.substr(b, e - b));
}

// The whole text converts into a floating-point number (decimal point ".").
bool IsFloatText(const std::u16string &Text) {
  if (Text.empty()) return false;
  const std::string s = Utf16ToUtf8(Text);
  // strtod alone would also take leading blanks, inf, nan and hexadecimal such as 0x10; the
  // character list shuts those out.
  if (s.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  char *end = nullptr;
  std::strtod(s.c_str(), &end);
  // The number must reach the end of the text: 1-2 passes the character list, but strtod stops at
  // the minus sign, so it is refused. 1e3 is accepted.
  return end && *end == '\0' && end != s.c_str();
}

// The decoded body of a part. The line break before the next boundary
// belongs to the boundary: a quoted-printable body whose encoded text does
// not end in a line break gets none from decoding either, so that a form
// saved and loaded again keeps its texts as they were.
std::string PartBody(TRFCMessage &Msg, TRFCMessagePart &Part) {
  TMemoryStream body;
  Msg.DecodePart(&Part, &body);
  std::string text = body.DataString();
  // Only quoted-printable text that decodes to a final CR LF needs the second look; the rest is
  // returned as decoded.
  if (Part.fEncodingID == mime_hash::QUOTED_PRINTABLE && text.size() >= 2 &&
      text.compare(text.size() - 2, 2, "\r\n") == 0) {
    // With the encoding set to NONE the same call yields the text still encoded. The old value
    // then goes back, since the part is the message's own and not a copy.
    const std::uint32_t encoding = Part.fEncodingID;
    Part.fEncodingID = mime_hash::NONE;
    TMemoryStream raw;
    Msg.DecodePart(&Part, &raw);
    Part.fEncodingID = encoding;
    const std::string encoded = raw.DataString();
    // An encoded abc that was decoded as abc CR LF loses those two bytes. If the encoded text ends
    // in a line feed, the break is the form's own and stays.
    if (encoded.empty() || encoded.back() != '\n') text.resize(text.size() - 2);
  }
  return text;
}

}  // namespace

TCardFile::TCardFile() = default;
TCardFile::~TCardFile() = default;

// Names are matched with CompareTextW, the comparison AddParam sorts by. An unknown name gives
// null; otherwise the list keeps ownership, and inserting other parameters leaves the pointer
// valid, as only the unique_ptrs move.
TCardFileParam *TCardFile::FindParam(const std::u16string &Name) const {
  for (const auto &p : fParams)
    if (CompareTextW(p->GetWStr(pid::Name), Name) == 0) return p.get();
  return nullptr;
}

// Returns the existing parameter when the name is taken, so names stay unique and a caller may get
// an object that already has values.
TCardFileParam *TCardFile::AddParam(const std::u16string &Name) {
  if (TCardFileParam *p = FindParam(Name)) return p;
  auto p = std::make_unique<TCardFileParam>();
  p->SetWStr(pid::Name, Name);
  // The first entry that sorts after the new name marks the place, which keeps the list sorted: B
  // added to A, C goes before C. Saving writes the parameters in this order.
  auto at = std::upper_bound(fParams.begin(), fParams.end(), Name, [](const std::u16string &N, const auto &q) {
    return CompareTextW(N, q->GetWStr(pid::Name)) < 0;
  });
  return fParams.insert(at, std::move(p))->get();
}

// 0xFFFFFFFF stands for an unknown name, which lets IsAttachField answer no for it without a test
// of its own.
std::uint32_t TCardFile::GetParamType(const std::u16string &Name) const {
  TCardFileParam *p = FindParam(Name);
  return p ? p->GetDword(pid::FormatHash) : 0xFFFFFFFFu;
}

bool TCardFile::IsAttachField(const std::u16string &Name) const { return GetParamType(Name) == kHashFilename; }

// ---- writing ----

void TCardFile::SaveUnencrypted(TStream &AStream) {
  // A character set the tables know: its name on the parts, and the texts
  // converted from the Windows code page into it. Any other stays unnamed.
  TAbstractXLAT *x = nullptr;
  std::string CS;
  if (const std::string cs = GetAStr(Charset); !cs.empty() && XlatTables().IndexByName(cs) != 0) {
    x = GetXlatByName(cs);
    CS = "; charset=\"" + cs + "\"";
  }
  auto conv = [x](const std::string &Text) { return x && !Text.empty() ? x->RevertString(Text) : Text; };
  // The generated line begins with the two dashes of a delimiter; the boundary parameter takes it
  // without them, while the lines between parts use it whole.
  const std::string L = MakeMimeBoundaryA();
  const std::string B = L.substr(2);
  std::string out;
  out += Crlf("From: " + HeaderText(AddressOf(GetWStr(Issuer))));
  if (!GetWStr(Readers).empty()) out += Crlf("To: " + HeaderText(GetWStr(Readers)));
  out += Crlf("Content-type: multipart/x-cardfile; boundary=\"" + B + "\"");
  out += Crlf("");
  if (GetBool(ConfirmNotify))
    out += Crlf("Disposition-Notification-To: " + HeaderText(AddressOf(GetWStr(Issuer))));

  // The options part.
  std::string options;
  const std::pair<const char *, std::int32_t> flags[] = {
      {"SMIME", SMIME},           {"PGP", PGP},
      {"ConfirmNotify", ConfirmNotify}, {"Sign", Sign},
      {"Encrypt", Encrypt},       {"MIME-Output", MimeOutput},
      {"Edit-Recipients", EditRecipients}, {"Template", UseTemplate},
      {"DontCreateMessage", DontCreateMessage}, {"Read-Only", ReadOnly}};
  // Every flag is written, also as No, under the key that ReadOptions looks up; a key changed on
  // one side only would be ignored on loading without notice.
  for (const auto &[key, id] : flags) options += Crlf(std::string(key) + ": " + (GetBool(id) ? "Yes" : "No"));
  if (!GetAStr(Charset).empty()) options += Crlf("Charset: " + GetAStr(Charset));
  const std::pair<const char *, std::int32_t> texts[] = {{"Name", Name},   {"VarScope", VarScope},
                                                         {"Lists", Lists}, {"ListsData", ListsData},
                                                         {"Issuer", Issuer}, {"Readers", Readers}};
  for (const auto &[key, id] : texts) {
    // ListsData is kept as 8-bit text, the others as UTF-16. Empty ones are left out and so stay
    // unset on loading.
    const std::string v = id == ListsData ? GetAStr(id) : Utf16ToUtf8(GetWStr(id));
    if (!v.empty()) options += Crlf(std::string(key) + ": " + v);
  }
  options += Crlf(std::string("Output-Type: ") + (GetDword(OutputTypeHash) == kHashXml ? "XML" : "RFC1866"));
  // Anything but the three hashes tested here is written as default-no.
  const std::uint32_t attach = GetDword(AttachFormHash);
  options += Crlf(std::string("Attach-Form: ") + (attach == kHashAlways       ? "always"
                                                  : attach == kHashNever      ? "never"
                                                  : attach == kHashDefaultYes ? "default-yes"
                                                                              : "default-no"));
  // Recipients sit in consecutive fields from Recipient0 on. Empty ones are skipped, so loading
  // numbers them anew: A, empty, B comes back as A, B with a count of 2. A negative count is taken
  // as none.
  const std::int32_t count = std::max(0, GetInt(RecipientCount));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::u16string r = GetWStr(Recipient0 + i);
    if (!r.empty()) options += Crlf("Allowed-Recipient: " + Utf16ToUtf8(r));
  }
  out += Crlf(L) + Crlf("Content-type: application/x-cardfile-options" + CS) +
         Crlf("Content-transfer-encoding: quoted-printable") + Crlf("");
  PutBody(out, conv(options));

  if (const std::string html = GetAStr(Html); !html.empty()) {
    // A page that names its own character set keeps it.
    static const std::regex meta("<meta .*charset=.*>", std::regex::icase);
    // A dot in the pattern does not match a line break, so the tag counts only when its start,
    // charset= and a closing bracket share a line. Such a page is written unconverted, and its
    // part names no character set.
    const bool own = std::regex_search(html, meta);
    out += Crlf(L) + Crlf("Content-type: application/x-cardfile-form; format=html" + (own ? std::string() : CS)) +
           Crlf("Content-transfer-encoding: quoted-printable") + Crlf("");
    PutBody(out, own ? html : conv(html));
  }

  for (const auto &p : fParams) {
    // The parameter's description travels in its Content-type header, folded with one item per
    // continuation line; only the Default text is the body.
    std::string h = "Content-type: application/x-cardfile-parameter" + CS;
    // A flag that is off leaves no trace, and ReadParam takes a missing item as no.
    auto flag = [&](const char *Key) { h += ";\r\n " + std::string(Key) + "=yes"; };
    // Valued items are "; " CR LF " key=value"; flags ";" CR LF " key=yes".
    auto valuedSp = [&](const char *Key, const std::u16string &V) {
      if (!V.empty()) h += "; \r\n " + std::string(Key) + "=" + QuotedValue(V);
    };
    valuedSp("name", p->GetWStr(pid::Name));
    const std::uint32_t fmt = p->GetDword(pid::FormatHash);
    if (fmt == kHashNumeric || fmt == kHashText || fmt == kHashFilename)
      valuedSp("format", fmt == kHashNumeric ? u"numeric" : fmt == kHashText ? u"text" : u"filename");
    if (fmt == kHashNumeric) {
      // HasMin and HasMax decide, not the texts, since ReadParam also keeps a bound that is not a
      // number.
      if (p->GetBool(pid::HasMin)) valuedSp("min", p->GetWStr(pid::Min));
      if (p->GetBool(pid::HasMax)) valuedSp("max", p->GetWStr(pid::Max));
    }
    if (p->GetBool(pid::Mandatory)) flag("mandatory");
    if (p->GetInt(pid::External) == 1) flag("external");
    valuedSp("exvalname", p->GetWStr(pid::ExValName));
    // Not the same as pid::Default: this value is a header item, while Default is written as the
    // part's body.
    valuedSp("default", p->GetWStr(pid::DefaultValue));
    const std::pair<const char *, std::int32_t> pflags[] = {{"interndata", pid::InternData}, {"cspscope", pid::CspScope},
                                                            {"cloadfrom", pid::CLoadFrom},   {"csaveparto", pid::CSavePartO},
                                                            {"ccalck", pid::CCalcK},         {"cdecimal", pid::CDecimal}};
    for (const auto &[key, id] : pflags)
      if (p->GetBool(id)) flag(key);
    const std::pair<const char *, std::int32_t> ptexts[] = {{"spscope", pid::SpScope},     {"loadfrom", pid::LoadFrom},
                                                            {"saveparto", pid::SavePartO}, {"scalck", pid::SCalcK},
                                                            {"sdecimal", pid::SDecimal}};
    for (const auto &[key, id] : ptexts) valuedSp(key, p->GetWStr(id));
    // The part is written even when its body is empty, as the header alone describes the
    // parameter.
    out += Crlf(L) + Crlf(h) + Crlf("Content-transfer-encoding: quoted-printable") + Crlf("");
    PutBody(out, conv(p->GetAStr(pid::Default)));
  }

  if (!GetAStr(Template).empty()) {
    out += Crlf(L) + Crlf("Content-type: application/x-cardfile-template" + CS) +
           Crlf("Content-transfer-encoding: quoted-printable") + Crlf("");
    PutBody(out, conv(GetAStr(Template)));
  }
  out += Crlf(L + "--");
  AStream.Write(out.data(), static_cast<std::int64_t>(out.size()));
}

void TCardFile::SaveToStream(TStream &AStream) {
  // FormSigned and FormEncrypted concern the form file itself; the Sign and Encrypt options are
  // only text in the options part and play no role here.
  if (!GetBool(FormSigned) && !GetBool(FormEncrypted)) {
    SaveUnencrypted(AStream);
    return;
  }
  // Encrypting needs someone to encrypt to. The check comes before any output, and EAbort ends the
  // save after the message has been shown.
  if (GetBool(FormEncrypted) && (GetBool(FormSMIME) || GetBool(FormPGP)) && GetWStr(Readers).empty()) {
    ErrorBox(GetLngString(2754));
    throw EAbort();
  }
  if (GetBool(FormPGP)) {
    // Forms cannot be protected with OpenPGP: refusing is better than writing
    // a plain form that claims to be signed or encrypted.
    ErrorBox(GetLngString(4961));
    throw EAbort();
  }
  if (GetBool(FormSMIME)) {
    TMemoryStream plain, out;
    SaveUnencrypted(plain);
    // Saving left the position behind the text, and the service has to read from its start.
    plain.SetPosition(0);
    // Signing counts 2 and encrypting 1, so a form with both is processed with mode 3.
    const int mode = (GetBool(FormSigned) ? 2 : 0) + (GetBool(FormEncrypted) ? 1 : 0);
    // A failed protection leaves the form unsaved rather than unprotected.
    if (!MessageMakerServices().SMIMEProcessStream(plain, out, mode, User) || out.GetSize() == 0) throw EAbort();
    // AStream is first written to here, after the protection has succeeded, so a failure leaves it
    // as it was.
    const std::string bytes = out.DataString();
    AStream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return;
  }
  SaveUnencrypted(AStream);
}

bool TCardFile::SaveToContents() {
  // Contents is replaced only after a complete save; an EAbort from SaveToStream passes through
  // and leaves the old bytes.
  TMemoryStream ms;
  SaveToStream(ms);
  if (ms.GetSize() == 0) return false;
  SetAStr(Contents, ms.DataString());
  return true;
}

// ---- reading ----

void TCardFile::ReadOptions(const std::string &Body) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // CR LF, a lone CR and a lone LF each end a line. For "A: 1" CR LF "B: 2" the lines start at 0
  // and 6, then at becomes 11, past the size of 10. A final line break adds an empty line, dropped
  // below for want of a colon.
  while (at <= Body.size()) {
    std::size_t end = Body.find_first_of("\r\n", at);
    if (end == std::string::npos) end = Body.size();
    lines.push_back(Body.substr(at, end - at));
    if (end < Body.size() && Body[end] == '\r' && end + 1 < Body.size() && Body[end + 1] == '\n') ++end;
    at = end + 1;
  }
  for (const std::string &raw : lines) {
    const std::u16string line = DecodeUtf8OrAnsi(raw);
    // The first colon splits the line, so a value may hold more of them: Name: a:b gives a:b.
    const std::size_t colon = line.find(u':');
    if (colon == std::u16string::npos) continue;
    const std::u16string key = Trimmed(std::u16string_view(line).substr(0, colon));
    const std::u16string value = Trimmed(std::u16string_view(line).substr(colon + 1));
    const std::uint32_t h = Crc32OfAnsiCI(Utf16ToUtf8(key));
    struct Key {
      const char *name;
      std::int32_t id;
      int kind;  // 0 Boolean, 1 text, 2 8-bit
    };
    // The key Template is a Yes/No option here; the template's text comes from a part of its own.
    // An unknown key matches no entry and is ignored, and of a repeated key the last value wins.
    static const Key keys[] = {
        {"Name", Name, 1},          {"Issuer", Issuer, 1},
        {"SMIME", SMIME, 0},        {"PGP", PGP, 0},
        {"Sign", Sign, 0},          {"Encrypt", Encrypt, 0},
        {"MIME-Output", MimeOutput, 0}, {"Output-Type", OutputType, 1},
        {"Attach-Form", AttachForm, 1}, {"Charset", Charset, 2},
        {"Edit-Recipients", EditRecipients, 0}, {"Template", UseTemplate, 0},
        {"Readers", Readers, 1},    {"DontCreateMessage", DontCreateMessage, 0},
        {"Read-Only", ReadOnly, 0}, {"VarScope", VarScope, 1},
        {"Lists", Lists, 1},        {"ListsData", ListsData, 2},
        {"ConfirmNotify", ConfirmNotify, 0}};
    // This key may repeat, so each line adds a recipient instead of replacing one. RecipientCount
    // is both the count and the next free index.
    if (h == Crc32OfAnsiCI("Allowed-Recipient")) {
      if (value.empty()) continue;
      const std::int32_t n = std::max(0, GetInt(RecipientCount));
      // Tested before storing, so the highest index used is kMaxParams - 1.
      if (n >= kMaxParams) throw Exception("A form names too many allowed recipients");
      SetWStr(Recipient0 + n, value);
      SetInt(RecipientCount, n + 1);
      continue;
    }
    for (const Key &k : keys) {
      if (Crc32OfAnsiCI(k.name) != h) continue;
      if (k.kind == 0) {
        SetBool(k.id, OptionTrue(value));
      } else if (k.kind == 1) {
        SetWStr(k.id, value);
        // Saving and SetInfoToCartFileLink look at the hash and not at the text, so both have to
        // be set together.
        if (k.id == OutputType) SetDword(OutputTypeHash, Crc32OfAnsiCI(Utf16ToUtf8(value)));
        if (k.id == AttachForm) SetDword(AttachFormHash, Crc32OfAnsiCI(Utf16ToUtf8(value)));
      } else {
        const std::string v = Utf16ToUtf8(value);
        if (k.id == ListsData && v.size() > kMaxListsData) throw Exception("The lists of a form are too large");
        SetAStr(k.id, v);
      }
      break;
    }
  }
}

void TCardFile::ReadParam(TRFCMessagePart &Part, const std::string &Body) {
  auto item = [&](std::int32_t Id) { return Trimmed(DecodeUtf8OrAnsi(Part.GetItem(Id))); };
  const std::u16string name = item(part_item::Name);
  // A parameter is found by its name alone, so a part without one is skipped.
  if (name.empty()) return;
  // Only a new name counts against the limit; a repeated one takes the parameter already there and
  // overwrites its Default.
  if (!FindParam(name) && ParamCount() >= kMaxParams) throw Exception("A form holds too many parameters");
  TCardFileParam *p = AddParam(name);
  p->SetAStr(pid::Default, Body);
  const std::u16string format = item(part_item::Format);
  p->SetWStr(pid::Format, format);
  p->SetDword(pid::FormatHash, Crc32OfAnsiCI(Utf16ToUtf8(format)));
  p->SetBool(pid::Mandatory, CompareTextW(item(part_item::ParamMandatory), u"yes") == 0);
  if (CompareTextW(item(part_item::ParamExternal), u"yes") == 0) p->SetInt(pid::External, 1);
  p->SetWStr(pid::ExValName, item(part_item::ParamExValName));
  p->SetWStr(pid::DefaultValue, item(part_item::ParamDefault));
  const std::pair<std::int32_t, std::int32_t> flags[] = {
      {part_item::ParamInternData, pid::InternData}, {part_item::ParamCspScope, pid::CspScope},
      {part_item::ParamCLoadFrom, pid::CLoadFrom},   {part_item::ParamCSavePartO, pid::CSavePartO},
      {part_item::ParamCCalcK, pid::CCalcK},         {part_item::ParamCDecimal, pid::CDecimal}};
  for (const auto &[from, to] : flags)
    if (CompareTextW(item(from), u"yes") == 0) p->SetInt(to, 1);
  const std::pair<std::int32_t, std::int32_t> texts[] = {
      {part_item::ParamSpScope, pid::SpScope},     {part_item::ParamLoadFrom, pid::LoadFrom},
      {part_item::ParamSavePartO, pid::SavePartO}, {part_item::ParamSCalcK, pid::SCalcK},
      {part_item::ParamSDecimal, pid::SDecimal}};
  for (const auto &[from, to] : texts) p->SetWStr(to, item(from));
  const std::u16string mn = item(part_item::ParamMin), mx = item(part_item::ParamMax);
  p->SetWStr(pid::Min, mn);
  // A min of 10 sets HasMin; a min of ten is kept as text but leaves HasMin false, so saving does
  // not write it. The same goes for max.
  p->SetBool(pid::HasMin, IsFloatText(mn));
  p->SetWStr(pid::Max, mx);
  p->SetBool(pid::HasMax, IsFloatText(mx));
}

bool TCardFile::LoadFromStream(TStream &S) {
  // The old state is cleared here and not in LoadContainer, because that calls itself for each
  // decrypted layer and has to keep the flags set by the outer ones. After an exception the object
  // holds whatever was read so far.
  fParams.clear();
  SObjects.clear();
  Clear();
  // Reads from the current position to the end. The size is checked before the buffer is made, and
  // a short read cuts the buffer to what arrived.
  const std::int64_t size = S.GetSize() - S.GetPosition();
  if (size > kMaxContainerSize) throw Exception("The form is too large");
  std::string data(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
  if (size > 0) data.resize(static_cast<std::size_t>(S.Read(data.data(), size)));
  LoadContainer(data, 0);
  return true;
}

// Handles one layer: an encrypted one is decrypted and its plain text given to a nested call;
// otherwise the signatures are collected and the parts read. Layer is 0 for the bytes the caller
// loaded.
void TCardFile::LoadContainer(const std::string &data, int Layer) {
  SetAStr(Contents, data);
  TUser *account = User;
  {
    // The security of the container, as the message loader sees it.
    TMemoryStream in(data);
    TMsgContentLoader loader;
    loader.User = account;
    std::unique_ptr<TMsgContent> content = loader.LoadFromStream(&in);
    const std::uint32_t flags = content ? content->SecurityFlags() : 0;
    if (flags & msgsfSigned) SetBool(FormSigned, true);
    if (flags & msgsfEncrypted) SetBool(FormEncrypted, true);
    if (flags & msgsfUsesPGP) SetBool(FormPGP, true);
    if (flags & msgsfUsesSMIME) SetBool(FormSMIME, true);
    if (content && (flags & msgsfEncrypted)) {
      for (int i = 0; i < content->PartCount(); ++i)
        for (auto &object : content->GetPart(i)->SecurityData) {
          // Objects are tried in turn; one that is not encrypted, or that this account cannot
          // open, is passed over.
          if (!object->IsEncrypted()) continue;
          TMemoryStream plain;
          TStreamAsIStream out(plain);
          std::unique_ptr<TStringList> signers;
          std::unique_ptr<TSignatureVerifyResult> result;
          if (!object->Decrypt(signers, result, &out, true, account)) continue;
          // One object can be both encrypted and signed. That is noted apart from FormSigned,
          // which makes the code below look for a multipart/signed.
          if (object->IsSignature()) SetBool(DecryptedSigned, true);
          // Protection layers nest only so deep.
          if (Layer >= 4 || plain.GetSize() > kMaxContainerSize) throw EAbort();
          // Layers 0 to 3 may hand their plain text on and layer 4 may not, so at most four nested
          // encryptions are opened. The return keeps the encrypted outer text from being parsed as
          // a form.
          LoadContainer(plain.DataString(), Layer + 1);
          return;
        }
      // None of the account's keys opens the form.
      throw EAbort();
    }
    if (content && GetBool(FormSigned))
      for (int i = 0; i < content->PartCount(); ++i) {
        TSecurityObjectList &objects = content->GetPart(i)->SecurityData;
        // Runs from the last object to the first, so an erase shifts only entries already looked
        // at. Signatures are moved into SObjects because content, which owns them, is gone at the
        // end of this block.
        for (std::size_t k = objects.size(); k-- > 0;) {
          if (!objects[k]->IsSignature() || dynamic_cast<TMsgSecurityWrapper *>(objects[k].get())) continue;
          SObjects.push_back(std::move(objects[k]));
          objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(k));
        }
      }
  }

  // The loader above served the security data; the parts are read from a separate parse of the
  // same bytes.
  TMemoryStream src(data);
  std::unique_ptr<TRFCMessage> msg = ParseRFCMessageFromStream(&src);
  if (!msg || !msg->Structure()) throw Exception("The form cannot be read");
  std::vector<TRFCMessagePart *> parts;
  TRFCMessagePart *root = msg->Structure();
  if (GetBool(FormSigned)) {
    // Only what the signature covers is read: the first part of the signed
    // multipart, wherever it sits; parts beside it are left out.
    root = FindSignedContent(root, 0);
    // Without a signed multipart no part is read; the form then has its flags and Contents but no
    // options, page or parameters.
    if (!root) return;
  }
  // A message without children is itself the one candidate. Otherwise only direct children count,
  // and parts nested deeper are not read.
  if (root->ChildCount() == 0) parts.push_back(root);
  for (int i = 0; i < root->ChildCount(); ++i) parts.push_back(root->Child(i));
  const std::uint32_t application = Crc32OfAnsiCI("APPLICATION");
  for (TRFCMessagePart *part : parts) {
    if (part->fContentTypeID != application) continue;
    std::string sub = part->GetItem(part_item::SubType);
    // Taking off X- lets cardfile-form and x-cardfile-form both match. The comparison below is
    // exact and in upper case.
    if (sub.rfind("X-", 0) == 0) sub.erase(0, 2);
    enum { none, options, form, templ, param } kind = none;
    if (sub == "CARDFILE-OPTIONS") kind = options;
    else if (sub == "CARDFILE-FORM") kind = form;
    else if (sub == "CARDFILE-TEMPLATE") kind = templ;
    else if (sub == "CARDFILE-PARAMETER") kind = param;
    if (kind == none) continue;
    std::string text = PartBody(*msg, *part);
    // A NUL would end the text early for code that reads it as a C string; a space keeps the
    // length.
    std::replace(text.begin(), text.end(), '\0', ' ');
    // A second form or template part replaces the first, while options parts add up key by key and
    // parameters name by name.
    switch (kind) {
      case options: ReadOptions(text); break;
      case form:
        SetAStr(Html, text);
        SetWStr(HtmlFormat, DecodeUtf8OrAnsi(part->GetItem(part_item::Format)));
        break;
      case templ: SetAStr(Template, text); break;
      case param: ReadParam(*part, text); break;
      case none: break;
    }
  }
}

bool TCardFile::LoadFromString(const std::string &S) {
  TMemoryStream ms(S);
  return LoadFromStream(ms);
}

// Unlike the other loaders, it turns a std::exception into false. After a false the object may be
// unchanged, cleared or partly filled.
bool TCardFile::LoadFromFileW(const std::u16string &FNameW) {
  try {
    std::string data;
    int error = 0;
    if (ReadFileToStrA(FNameW, data, error) != 1) return false;
    return LoadFromString(data);
  } catch (const std::exception &) {
    return false;
  }
}

// ---- the stored-form record and the lists ----

void TCardFile::SetInfoToCartFileLink(TCardFileLink &C) {
  // Contents that exist are taken as they are, so after changing fields call SaveToContents first,
  // or the record gets the old bytes.
  if (GetAStr(Contents).empty()) SaveToContents();
  C.SetWStr(1, GetWStr(Name));
  C.SetAStr(9, GetAStr(Contents));
  C.SetWStr(2, GetWStr(Issuer));
  C.SetBool(4, GetBool(FormSigned));
  C.SetBool(5, GetBool(FormEncrypted));
  C.SetBool(7, GetBool(DontCreateMessage));
  const std::uint32_t t = GetDword(OutputTypeHash);
  // HTML gives 2, XML 1, and anything else, RFC1866 included, 0.
  C.SetInt(6, t == kHashHtml ? 2 : t == kHashXml ? 1 : 0);
}

std::vector<std::u16string> TCardFile::GetListsT(int ty) {
  const std::u16string text = GetWStr(Lists);
  std::vector<std::u16string> words;
  for (TListTokenReader tokens(text); tokens.HasToken();) words.push_back(tokens.Next());
  std::vector<std::u16string> out;
  // Words are taken in pairs. From A B C D, ty 1 gives A and C, 2 gives B and D, 3 gives "A ; B"
  // and "C ; D", and any other value nothing. A last word without a partner is left out.
  for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
    if (ty == 1) out.push_back(words[i]);
    else if (ty == 2) out.push_back(words[i + 1]);
    else if (ty == 3) out.push_back(words[i] + u" ; " + words[i + 1]);
  }
  return out;
}
