#include "connectors/mapi/outlook_item.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "foundation/content_types.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "msgformat/encoded_words.h"
#include "msgformat/mime_coders.h"
#include "platform/utf.h"

namespace {

// A read of the item; a failing one leaves the value empty (false).
template <class T> bool Try(const std::function<T()> &Read, T &Value) {
  try {
    Value = Read();
    return true;
  } catch (const std::exception &E) {
    WriteExLog(u"OutlookItem", u"Read", &E);
    return false;
  }
}

std::u16string TrimW(const std::u16string &S) {
  const auto b = S.find_first_not_of(u" \t");
  if (b == std::u16string::npos) return std::u16string();
  return S.substr(b, S.find_last_not_of(u" \t") - b + 1);
}

std::string Upper(std::string S) {
  for (char &c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return S;
}

// A header value: blanks for CR, LF and NUL, encoded when not ASCII.
std::string Encoded(const std::u16string &S) {
  std::string R;
  EncodeHeaderWordB(HeaderSafe(S), R);
  return R;
}

// A text between double quotes, its quotes and backslashes escaped.
std::string Quoted(const std::string &S) {
  std::string R = "\"";
  for (char c : S) {
    if (c == '"' || c == '\\') R += '\\';
    R += c;
  }
  return R + "\"";
}

std::string Base64Lines(const std::string &Bytes) {
  std::string R;
  for (std::size_t i = 0; i < Bytes.size(); i += 57) {
    R += Base64Coder().Encode(Bytes.data() + i, std::min<std::size_t>(57, Bytes.size() - i));
    R += "\r\n";
  }
  return R;
}

// The SMTP recipients of the collection, joined by ", ".
std::string AddressListText(IOutlookRecipients *L) {
  std::string R;
  int Count = 0;
  if (!L || !Try<int>([L] { return L->Count(); }, Count)) return R;
  for (int i = 1; i <= Count; ++i) {
    IOutlookAddressEntry *E = nullptr;
    if (!Try<IOutlookAddressEntry *>([L, i] {
          IOutlookRecipient *Rc = L->Item(i);
          return Rc ? Rc->AddressEntry() : nullptr;
        }, E) || !E)
      continue;
    std::u16string Type, Name, Address;
    if (!Try<std::u16string>([E] { return E->Type(); }, Type) || Type != u"SMTP") continue;
    Try<std::u16string>([E] { return E->Name(); }, Name);
    if (!Try<std::u16string>([E] { return E->Address(); }, Address)) continue;
    if (const auto At = Name.find(u"[SMTP:"); At != std::u16string::npos) Name.erase(At);
    const std::string N = Encoded(TrimW(Name)), A = Encoded(TrimW(Address));
    if (A.empty()) continue;
    std::string Entry = A;
    if (!N.empty()) {
      const bool Quote = N.find_first_of(",;\"") != std::string::npos;
      Entry = (Quote ? Quoted(N) : N) + " <" + A + ">";
    }
    R += (R.empty() ? "" : ", ") + Entry;
  }
  return R;
}

std::unique_ptr<TTextualPart> BodyPart(const std::u16string &Text, const char *Subtype, const char *Tail) {
  std::string Charset, Bytes;
  EncodeInBestCharset(Text, Charset, Bytes);
  auto P = std::make_unique<TTextualPart>();
  P->ContentHeaders = std::string("Content-Type: text/") + Subtype + (Charset.empty() ? "" : "; charset=" + Charset) +
                      Tail + "Content-Transfer-Encoding: Base64\r\n";
  P->ContentBody = Base64Lines(Bytes);
  return P;
}

// The attachment's data through a file of the private temporary folder.
bool SaveAttachment(IOutlookAttachment *A, std::string &Data) {
  const std::u16string File = MakeTempFileName();
  if (File.empty()) return false;
  bool Ok = false;
  try {
    A->SaveAsFile(File);
    std::ifstream In(Utf16ToUtf8(File), std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    Ok = In.good() || In.eof();
    Data = S.str();
  } catch (const std::exception &E) {
    WriteExLog(u"OutlookItem", u"SaveAsFile", &E);
  }
  ::unlink(Utf16ToUtf8(File).c_str());
  return Ok;
}

void AddAttachmentParts(IOutlookAttachments *L, TTextualParts &Parts) {
  int Count = 0;
  if (!L || !Try<int>([L] { return L->Count(); }, Count)) return;
  for (int i = 1; i <= Count; ++i) {
    IOutlookAttachment *A = nullptr;
    if (!Try<IOutlookAttachment *>([L, i] { return L->Item(i); }, A) || !A) continue;
    std::u16string Name;
    Try<std::u16string>([A] { return A->FileName(); }, Name);
    std::string Data;
    if (!SaveAttachment(A, Data)) continue;
    std::u16string Ext;
    if (const auto Dot = Name.rfind(u'.'); Dot != std::u16string::npos) Ext = Name.substr(Dot);
    std::string Type;
    if (Upper(Utf16ToUtf8(Ext)) == ".MSG")
      Type = "application/vnd.ms-outlook";
    else if (!Ext.empty())
      Type = Utf16ToUtf8(ExtToContentType(Ext));
    if (Type.empty()) Type = "application/octet-stream";
    const bool Rfc822 = Upper(Type) == "MESSAGE/RFC822";
    const std::string N = Quoted(Encoded(TrimW(Name)));
    auto P = std::make_unique<TTextualPart>();
    P->ContentHeaders = "Content-Type: " + Type + ";\r\n name=" + N + "\r\nContent-Disposition: attachment;\r\n filename=" +
                        N + "\r\nContent-Transfer-Encoding: " + (Rfc822 ? "8bit" : "Base64") + "\r\n";
    P->ContentBody = Rfc822 ? Data : Base64Lines(Data);
    Parts.push_back(std::move(P));
  }
}

}  // namespace

bool OutlookItemToRfc(IOutlookMailItem &Item, std::string &Out, TM2R_InternalAttributes &Attributes) {
  IOutlookMailItem *I = &Item;
  std::string H;
  const auto Line = [&H](const char *Name, const std::string &Value) {
    if (!Value.empty()) H += std::string(Name) + Value + "\r\n";
  };
  IOutlookRecipients *To = nullptr, *ReplyTo = nullptr;
  if (Try<IOutlookRecipients *>([I] { return I->Recipients(); }, To)) Line("To: ", AddressListText(To));
  if (Try<IOutlookRecipients *>([I] { return I->ReplyRecipients(); }, ReplyTo))
    Line("Reply-To: ", AddressListText(ReplyTo));
  std::u16string S;
  if (Try<std::u16string>([I] { return I->SenderName(); }, S)) Line("From: ", Encoded(S));
  if (Try<std::u16string>([I] { return I->SentOnBehalfOfName(); }, S)) Line("Sender: ", Encoded(S));
  if (Try<std::u16string>([I] { return I->Subject(); }, S)) Line("Subject: ", Encoded(S));
  TDateTime T = 0;
  if (Try<TDateTime>([I] { return I->LastModificationTime(); }, T) && T != 0)
    Line("Date: ", DateTimeToRfc822Local(T));
  int N = 0;
  if (Try<int>([I] { return I->Importance(); }, N) && N == 2) Line("Importance: ", "High");
  if (Try<int>([I] { return I->Sensitivity(); }, N)) {
    static const char *const kSensitivity[] = {"", "Personal", "Private", "Company-Confidential"};
    if (N >= 1 && N <= 3) Line("Sensitivity: ", kSensitivity[N]);
  }
  // The time as Outlook gives it, without a zone conversion.
  if (Try<TDateTime>([I] { return I->ReceivedTime(); }, T) && T != 0)
    Attributes.ReceivedFileTime = static_cast<std::int64_t>(DateTimeToFileTime(T));
  if (Try<std::u16string>([I] { return I->EntryID(); }, S) && !S.empty()) Line("Message-ID: <", Encoded(S) + ">");
  bool UnRead = true;
  if (Try<bool>([I] { return I->UnRead(); }, UnRead) && !UnRead) Attributes.Flags |= m2rRead;
  H += "Mime-Version: 1.0\r\n";

  TTextualParts Parts, Bodies;
  if (Try<std::u16string>([I] { return I->HTMLBody(); }, S) && !S.empty())
    Bodies.push_back(BodyPart(S, "html", "; name=message.html\r\n"));
  if (Try<std::u16string>([I] { return I->Body(); }, S) && !S.empty()) Bodies.push_back(BodyPart(S, "plain", "\r\n"));
  std::unique_ptr<TTextualPart> Joined;
  if (JoinTextualParts(Bodies, "alternative", Joined)) Parts.push_back(std::move(Joined));
  IOutlookAttachments *Attachments = nullptr;
  if (Try<IOutlookAttachments *>([I] { return I->Attachments(); }, Attachments))
    AddAttachmentParts(Attachments, Parts);
  std::unique_ptr<TTextualPart> Whole;
  if (!JoinTextualParts(Parts, "mixed", Whole)) {
    Attributes.NoMajorParts = true;
    return false;
  }
  Whole->ContentHeaders.insert(0, H);
  Out += Whole->Saved();
  return true;
}
