#include "plugins/antivirus/av_message_check.h"

#include "foundation/file_streams.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account_services.h"
#include "msgformat/header_names.h"
#include "msgformat/message_parser.h"
#include "msgformat/mime_coders.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"
#include "plugins/antivirus/av_settings.h"

namespace {

int CheckWith(TAVChecker &C, TStream &S, std::u16string &Report) {
  std::u16string msg;
  const int r = C.CheckStream(S, msg, u"");
  if (r != kAVClean) Report += msg;
  return r;
}

std::u16string FormatReport(TStream &S, const std::u16string &Format, const std::u16string &Report) {
  S.SetPosition(0);
  TRFCMessageParser parser(&S);
  TRFCMessage *m = parser.Parse();
  std::u16string from, to, subject;
  auto join = [](const std::vector<std::u16string> &L) {
    std::u16string out;
    for (const auto &x : L) out += (out.empty() ? u"" : u", ") + x;
    return out;
  };
  if (m) {
    m->DecodeParams();
    std::vector<std::u16string> senders, recipients;
    m->GetSendersRecipients(&senders, &recipients);
    from = join(senders);
    to = join(recipients);
    subject = TrimW(m->SubjectW());
  }
  S.SetPosition(0);
  return FormatW(Format, {from, to, subject, TrimW(Report)});
}

// The first answer other than clean of the checkers over Data.
int CheckData(const std::string &Data, const std::vector<std::unique_ptr<TAVChecker>> &List, std::u16string &Report) {
  int r = kAVNotChecked;
  for (const auto &c : List) {
    TMemoryStream s(Data);
    r = CheckWith(*c, s, Report);
    if (r != kAVClean) break;
  }
  return r;
}

// A file name from a message as text for a quoted header parameter.
std::string HeaderSafeName(const std::u16string &Name) {
  std::string out;
  for (char16_t c : Name) out += (c >= 0x20 && c < 0x7f && c != u'"' && c != u'\\') ? static_cast<char>(c) : '_';
  return out;
}

// The text part that takes an infected part's place.
std::string NoticePart(const std::string &FormerHeader, const std::u16string &FileName) {
  const std::string name = Utf16ToUtf8(GetLngString(2222)) + " " + HeaderSafeName(FileName) + ".txt";
  return "Content-Type: text/plain; charset=utf-8; name=\"" + name + "\"\r\n"
         "Content-Disposition: attachment; filename=\"" + name + "\"\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n" +
         Utf16ToUtf8(GetLngString(1411)) + "\r\n\r\n" + FormerHeader;
}

// Calls Visit for every part under P that is no multipart with parts, with
// its decoded body. An attached message that is a multipart is walked part
// by part; one sent encoded has its parts' places in its decoded body, not
// in the source, so only a check (IntoEncoded) walks it, a rewrite takes it
// as one part.
template <typename F>
void ForEachLeaf(TRFCMessage &M, TRFCMessagePart *P, F &&Visit, bool IntoEncoded, int Depth = 0) {
  if (Depth > 64) return;
  if (P->IsMultipart() && P->ChildCount() > 0) {
    for (int i = 0; i < P->ChildCount(); ++i) ForEachLeaf(M, P->Child(i), Visit, IntoEncoded, Depth + 1);
    return;
  }
  TRFCMessage *inner = P->fContentTypeID == mime_hash::MESSAGE ? P->Embedded() : nullptr;
  TRFCMessagePart *innerRoot = inner ? inner->Structure() : nullptr;
  if (innerRoot && innerRoot->IsMultipart() && innerRoot->ChildCount() > 0 &&
      (IntoEncoded || !P->HoldsEncodedMessage())) {
    ForEachLeaf(*inner, innerRoot, Visit, IntoEncoded, Depth + 1);
    return;
  }
  TMemoryStream decoded;
  M.DecodePart(P, &decoded);
  Visit(P, decoded);
}

// The files uuencoded inside a text part ("begin MODE NAME" up to "end"),
// decoded; a part of another type or already uuencoded as a whole has none.
std::vector<std::string> UUEncodedFiles(const TRFCMessagePart &P, TMemoryStream &Body) {
  std::vector<std::string> files;
  if (P.fContentTypeID != mime_hash::TEXT || IsUUEncodingHash(P.fEncodingID)) return files;
  Body.SetPosition(0);
  TRFCTextReader r(&Body);
  r.Reset(0);
  while (!r.Eof()) {
    r.ClearLine();
    if (r.NextString(false) == 0) break;
    std::u16string name;
    if (!r.IsUUEStart(name)) continue;
    TMemoryStream file;
    r.ClearLine();
    r.UUDecode(&file);  // a block cut short is checked as far as it goes
    if (file.GetSize() > 0) files.push_back(file.DataString());
  }
  Body.SetPosition(0);
  return files;
}

// Merges a part's result into the running result of a message check.
void MergeCheck(int &Running, int Part) {
  if (Part != kAVClean) {
    if (Running == kAVClean || Running == kAVError || Running == kAVNotChecked) Running = Part;
  } else if (Running == kAVNotChecked) {
    Running = kAVClean;
  }
}

// One checker over a message: its parts decoded one by one, and the whole
// source when no part could be checked.
int CheckMessageWith(TAVChecker &C, TRFCMessage &M, TStream &Source, std::u16string &Report) {
  int running = kAVNotChecked;
  ForEachLeaf(M, M.Structure(), [&](TRFCMessagePart *P, TMemoryStream &Body) {
    if (Body.GetSize() == 0) return;
    int r = CheckWith(C, Body, Report);
    if (r == kAVClean) {
      for (const std::string &file : UUEncodedFiles(*P, Body)) {
        TMemoryStream s(file);
        r = CheckWith(C, s, Report);
        if (r != kAVClean) break;
      }
    }
    MergeCheck(running, r);
  }, true);
  if (running == kAVNotChecked) {
    std::u16string msg;
    const int r = C.CheckStream(Source, msg, u"");
    if (r != kAVClean) Report += msg;
    MergeCheck(running, r);
  }
  return running;
}

struct TRemoval {
  std::int64_t Pos, Size;
  std::string Replacement;
};

class TConfiguredChecker : public TAntiVirusChecker {
public:
  int CheckFile(const std::u16string &FileName, std::u16string &Report) override {
    auto list = AVCheckers();
    if (list->empty()) return kAVNoChecker;
    auto in = TDosStream::CreateW(FileName, foRead | foShareAllowRead, emAfterCreation);
    if (in->Status() != 0) return kAVError;
    int r = kAVNotChecked;
    for (const auto &entry : *list) {
      if (entry.Checker->FileChecking()) {
        std::u16string msg;
        r = entry.Checker->CheckFileW(FileName, msg, u"");
        if (r != kAVClean) Report += msg;
      } else {
        r = CheckWith(*entry.Checker, *in, Report);
      }
      if (r != kAVClean) break;
    }
    return r;
  }
  int CheckStream(TStream &S, std::u16string &Report) override {
    if (!AVSettings().CheckOutgoing) return kAVNoChecker;
    return AVCheckMessageStream(S, Report, u"", nullptr);
  }
  int CheckStoredMessage(TStream &S, std::u16string &Report) override {
    return AVCheckMessageStream(S, Report, u"", nullptr);
  }
  bool ChecksStoredMessages() override { return !AVCheckers()->empty(); }
  int CheckJoinedMessage(TStream &S, TStream &Cleaned, std::u16string &Report) override {
    if (!AVSettings().CheckMail) return kAVNoChecker;
    // The joining runs on a worker thread: it checks with duplicates of its own.
    std::vector<std::unique_ptr<TAVChecker>> list;
    AVAttachThread(list);
    struct TDetach {
      std::vector<std::unique_ptr<TAVChecker>> &L;
      ~TDetach() { AVDetachThread(L); }
    } detach{list};
    const int r = AVCheckMessageStream(S, Report, u"", &list);
    if (r != kAVInfectedCurable && r != kAVInfected) return r;
    // The joined message is stored cured when the settings ask for cures,
    // otherwise without its infected parts.
    std::u16string ignored;
    if (AVSettings().AVAction == avaCure) AVCureMessageParts(S, Cleaned, ignored, list);
    else AVRemoveInfectedParts(S, Cleaned, ignored, list);
    S.SetPosition(0);
    return r;
  }
};

}  // namespace

int AVCheckMessageStream(TStream &S, std::u16string &Report, const std::u16string &ReportFormat,
                         const std::vector<std::unique_ptr<TAVChecker>> *List) {
  std::vector<TAVChecker *> checkers;
  auto configured = AVCheckers();
  if (List) {
    for (const auto &c : *List) checkers.push_back(c.get());
  } else {
    for (const auto &e : *configured) checkers.push_back(e.Checker.get());
  }
  if (checkers.empty() || S.GetSize() <= 0) return kAVNotChecked;
  S.SetPosition(0);
  TRFCMessageParser parser(&S);
  TRFCMessage *m = parser.Parse();
  if (!m || !m->Structure()) return kAVNotChecked;
  std::u16string found;
  int r = kAVNotChecked;
  for (TAVChecker *c : checkers) {
    r = CheckMessageWith(*c, *m, S, found);
    if (r != kAVClean) break;
  }
  S.SetPosition(0);
  if (r != kAVClean) Report = ReportFormat.empty() ? found : FormatReport(S, ReportFormat, found);
  return r;
}

namespace {

// The body of a part encoded as the part says (7bit, 8bit and binary as they are).
std::string EncodeBody(TRFCMessagePart &P, const std::string &Body) {
  TMemoryStream in(Body), out;
  if (P.fEncodingID == mime_hash::BASE64)
    Base64Coder().EncodeStream(in, out, true);
  else if (P.fEncodingID == mime_hash::QUOTED_PRINTABLE)
    EncodeQuotedPrintableStream(in, out, true);
  else
    return Body;
  return out.DataString();
}

// Rewrites the message: each infected leaf part is handed to Replace, which
// answers the part's new text (header and body) or nothing to keep it.
template <typename F>
int RewriteInfectedParts(TStream &S, TStream &Out, std::u16string &Report,
                         const std::vector<std::unique_ptr<TAVChecker>> &List, int Written, F &&Replace) {
  if (List.empty()) return kAVNotChecked;
  S.SetPosition(0);
  TMemoryStream all;
  all.LoadFromStream(S);
  const std::string source = all.DataString();
  S.SetPosition(0);
  TRFCMessageParser parser(&S);
  TRFCMessage *m = parser.Parse();
  S.SetPosition(0);
  if (!m || !m->Structure()) return kAVNotChecked;
  int result = kAVNotChecked;
  std::vector<TRemoval> removals;
  ForEachLeaf(*m, m->Structure(), [&](TRFCMessagePart *P, TMemoryStream &Body) {
    if (Body.GetSize() == 0) return;
    int r = CheckData(Body.DataString(), List, Report);
    if (r == kAVClean) {
      for (const std::string &file : UUEncodedFiles(*P, Body)) {
        r = CheckData(file, List, Report);
        if (r != kAVClean) break;
      }
    }
    MergeCheck(result, r);
    if (r != kAVInfectedCurable && r != kAVInfected) return;
    const std::int64_t pos = P->GetPos();
    const std::int64_t size = P->Owner() ? P->fSize : static_cast<std::int64_t>(source.size());
    if (pos < 0 || size <= 0 || pos + size > static_cast<std::int64_t>(source.size())) return;
    const std::string header = source.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(P->fHeaderSize));
    std::string text = Replace(*P, header, Body, P->Owner() == nullptr);
    if (!text.empty()) removals.push_back({pos, size, std::move(text)});
  }, false);
  if (removals.empty()) return result;
  std::int64_t at = 0;
  for (const auto &r : removals) {
    if (r.Pos < at) continue;
    Out.WriteBuffer(source.data() + at, r.Pos - at);
    Out.WriteString(r.Replacement);
    at = r.Pos + r.Size;
  }
  Out.WriteBuffer(source.data() + at, static_cast<std::int64_t>(source.size()) - at);
  return Written;
}

// The header of a message that is not multipart without the fields that
// describe its former body, followed by a text body.
std::string WholeMessageNotice(const std::string &Header, const std::u16string &Notice) {
  std::string kept;
  for (std::size_t at = 0; at < Header.size();) {
    std::size_t end = Header.find("\r\n", at);
    end = end == std::string::npos ? Header.size() : end + 2;
    std::size_t next = end;
    while (next < Header.size() && (Header[next] == ' ' || Header[next] == '\t')) {
      const std::size_t e = Header.find("\r\n", next);
      next = e == std::string::npos ? Header.size() : e + 2;
    }
    const std::string field = Header.substr(at, next - at);
    const std::string upper = UpperCaseAsciiA(field.substr(0, 26));
    if (upper == "\r\n") break;
    if (upper.rfind("CONTENT-TYPE:", 0) != 0 && upper.rfind("CONTENT-TRANSFER-ENCODING:", 0) != 0) kept += field;
    at = next;
  }
  return kept + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
         Utf16ToUtf8(Notice) + "\r\n";
}

}  // namespace

int AVRemoveInfectedParts(TStream &S, TStream &Out, std::u16string &Report,
                          const std::vector<std::unique_ptr<TAVChecker>> &List) {
  return RewriteInfectedParts(S, Out, Report, List, kAVMustRemove,
                              [](TRFCMessagePart &P, const std::string &Header, TMemoryStream &, bool Whole) {
                                if (Whole) return WholeMessageNotice(Header, GetLngString(1411));
                                return NoticePart(Header, P.GetFileNameW(true, 0));
                              });
}

int AVCureMessageParts(TStream &S, TStream &Out, std::u16string &Report,
                       const std::vector<std::unique_ptr<TAVChecker>> &List) {
  return RewriteInfectedParts(
      S, Out, Report, List, kAVInfectedCurable,
      [&](TRFCMessagePart &P, const std::string &Header, TMemoryStream &Body, bool Whole) -> std::string {
        // The first checker whose cure writes a cured body wins.
        for (const auto &c : List) {
          TMemoryStream cured;
          std::u16string msg;
          if (c->CureStream(Body, cured, msg, u"") == kAVInfectedCurable && cured.GetSize() > 0) {
            const std::string body = EncodeBody(P, cured.DataString());
            return Header + body + (Whole || (!body.empty() && body.back() == '\n') ? "" : "\r\n");
          }
        }
        const std::u16string notice = GetLngString(1410);
        if (Whole) return WholeMessageNotice(Header, notice);
        return "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
               Utf16ToUtf8(notice) + "\r\n" + Header;
      });
}

void InstallAVServiceChecker() { SetAntiVirusChecker(std::make_shared<TConfiguredChecker>()); }
