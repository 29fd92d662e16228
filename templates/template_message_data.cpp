// The data of a message copied into a processor's values: the message being
// built or the original one that a reply or forward quotes.

#include "foundation/text_utils.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "msgformat/charset_converters.h"
#include "msgformat/html_to_text.h"
#include "msgformat/part_items.h"
#include "templates/quoting.h"
#include "templates/template_processor.h"

namespace {

// Header lines kept of one message; more are ignored.
constexpr int kMaxHeaderLines = 10000;

// Each byte becomes the character of the same value, with no decoding. The unsigned type matters:
// a signed E9 would be extended to FFE9.
std::u16string Widen(std::string_view S) {
  std::u16string W;
  W.reserve(S.size());
  for (unsigned char C : S) W.push_back(static_cast<char16_t>(C));
  return W;
}

struct THeaderLine {
  std::string Name, Value;
};

// A header field line: a name of printable characters other than the colon
// (no blanks), then the colon.
bool IsFieldLine(const std::string &Line) {
  // The scan stops at the first blank, so "Subject : x" is no field line, and neither is one that
  // begins with the colon.
  std::size_t i = 0;
  while (i < Line.size() && Line[i] >= 0x21 && Line[i] <= 0x7E && Line[i] != ':') ++i;
  return i > 0 && i < Line.size() && Line[i] == ':';
}

// The logical lines of a raw header block: folded lines joined, each split
// at its first colon. A mailbox separator line ("From sender date") at the
// start is skipped; any other line that is neither a field nor a
// continuation ends the header, as an empty line does.
std::vector<THeaderLine> SplitHeaderLines(const std::string &Block) {
  std::vector<THeaderLine> lines;
  std::string current;
  // Stores the field gathered in current, without the blanks after its colon. An empty current
  // holds no colon and adds nothing, so the call is harmless before the first field. Past the
  // limit fields are dropped while the scan goes on.
  auto flush = [&] {
    std::size_t colon = current.find(':');
    if (colon != std::string::npos && static_cast<int>(lines.size()) < kMaxHeaderLines) {
      std::string value = current.substr(colon + 1);
      std::size_t b = value.find_first_not_of(" \t");
      lines.push_back({current.substr(0, colon), b == std::string::npos ? std::string() : value.substr(b)});
    }
    current.clear();
  };
  std::size_t i = 0;
  bool first = true;
  while (i < Block.size()) {
    std::size_t e = Block.find_first_of("\r\n", i);
    std::string line = Block.substr(i, e == std::string::npos ? std::string::npos : e - i);
    if (e == std::string::npos)
      i = Block.size();
    else
      i = e + ((Block[e] == '\r' && e + 1 < Block.size() && Block[e + 1] == '\n') ? 2 : 1);
    bool wasFirst = first;
    first = false;
    if (line.empty()) break;
    if (line[0] == ' ' || line[0] == '\t') {
      // A continuation keeps its leading blank and is joined with CR LF, whichever break the block
      // used; one that comes before any field is dropped.
      if (!current.empty()) current += "\r\n" + line;
      continue;
    }
    // A field is known to be complete only when a line that does not continue it arrives, so it is
    // stored here, and the last one after the loop.
    flush();
    if (IsFieldLine(line)) {
      current = line;
      continue;
    }
    // "From " has a blank before any colon and so fails the field test; it is passed over as the
    // very first line only, and later it ends the header.
    if (wasFirst && line.rfind("From ", 0) == 0) continue;
    break;
  }
  flush();
  return lines;
}

// The first part, depth first, that the HTML viewer shows as HTML.
TAttach *FindHtmlPart(TTreeDataContainer &Parent, int Depth) {
  // Bounds the recursion, so a message nested very deeply cannot exhaust the stack.
  if (Depth > kMaxContentLayers * 4) return nullptr;
  for (int i = 0; i < Parent.PartCount(); ++i) {
    TAttach *part = Parent.GetPart(i);
    if (!part) continue;
    if (MsgHTMLViewerCanView(*part)) return part;
    if (TAttach *inner = FindHtmlPart(*part, Depth + 1)) return inner;
  }
  return nullptr;
}

void CollectAttachments(TTreeDataContainer &Parent, std::vector<std::pair<std::u16string, std::int64_t>> &Out, int Depth) {
  if (Depth > kMaxContentLayers * 4) return;
  for (int i = 0; i < Parent.PartCount(); ++i) {
    TAttach *part = Parent.GetPart(i);
    if (!part) continue;
    std::u16string name = part->GetFileNameW();
    // A part without a file name is not listed, but the parts inside it still are.
    if (!name.empty()) Out.emplace_back(name, part->Size());
    CollectAttachments(*part, Out, Depth + 1);
  }
}

}  // namespace

// Fills the values in two stages: attachments, standard fields, tags and subject for either kind
// of message, then the remaining headers for a new message, or text, HTML, header block, dates and
// character set for the original.
void TTemplateProcessor::AssignMsg(TMsgContent *AMsg, bool IsOriginal) {
  fMacroStep = 0;
  CMsg = AMsg;
  // A null message resets the macro step and the current message but leaves the values already
  // stored.
  if (!AMsg) return;
  if (IsOriginal) {
    HasOriginal = true;
    if (AMsg->Folder && AMsg->BaseIndex >= 0) SetInt64(tvOrigBaseIndex, AMsg->BaseIndex);
  }

  std::vector<std::pair<std::u16string, std::int64_t>> attachments;
  CollectAttachments(*AMsg, attachments, 0);
  std::u16string names;
  for (const auto &a : attachments) {
    if (!names.empty()) names += u", ";
    names += a.first;
    // The joined names are kept for both kinds of message, the list with sizes for the new one
    // only.
    if (!IsOriginal) AttachmentsW.push_back({a.first, a.second});
  }
  SetWStr(IsOriginal ? tvOrigAttachments : tvAttachments, names);

  // The standard fields, decoded by the message's parser.
  struct TField {
    const char16_t *Name;
    std::int32_t New, Orig;
  };
  static const TField kFields[] = {
      {u"To", tvTo, tvOrigTo},
      {u"CC", tvCC, tvOrigCC},
      {u"BCC", tvBCC, tvOrigBCC},
      {u"From", tvFrom, tvOrigFrom},
      {u"Reply-To", tvReplyTo, tvOrigReplyTo},
      {u"Return-Path", tvReturnPath, tvOrigReturnPath},
      {u"Organization", tvOrganization, tvOrigOrganization},
      {u"Comments", tvComments, tvOrigComments},
      {u"Message-ID", tvMessageID, tvOrigMessageID},
      {u"References", tvReferences, tvOrigReferences},
  };
  for (const auto &f : kFields) {
    std::u16string v = AMsg->GetFieldW(f.Name, u", ");
    // An empty field is written only over a value that exists, so a field left from an earlier
    // message is blanked and one that was never there is not created.
    if (!v.empty() || FindType(IsOriginal ? f.Orig : f.New) >= 0) SetWStr(IsOriginal ? f.Orig : f.New, v);
  }
  std::u16string tags = Widen(AMsg->GetAStr(content_id::TagText));
  if (!tags.empty()) SetWStr(IsOriginal ? tvOrigTags : tvTags, tags);
  SetSubject(AMsg->GetFieldW(u"Subject", u" "), IsOriginal);

  std::vector<THeaderLine> lines = SplitHeaderLines(AMsg->GetAStr(content_id::RawHeader));
  if (!IsOriginal) {
    // Names are compared in upper case, so these entries must be written that way; a header that
    // matches is left out of the numbered list.
    static const char *const kStandard[] = {"FROM",   "REPLY-TO",   "RETURN-PATH", "TO",          "CC",
                                            "BCC",    "ORGANIZATION", "SUBJECT",   "COMMENT",     "COMMENTS",
                                            "MESSAGE-ID", "REFERENCES", "IN-REPLY-TO"};
    for (const auto &l : lines) {
      std::string upper = UpperCaseAsciiA(l.Name);
      bool standard = false;
      for (const char *s : kStandard) standard = standard || upper == s;
      if (standard) continue;
      // Numbering goes on from the headers already stored, so earlier ones keep their places. Name
      // and value share the index: with a count of 2 they go to tvHeaderName + 2 and tvHeaderValue
      // + 2, and the count becomes 3.
      std::int32_t count = GetInt(tvHeaderCount);
      if (count >= kMaxHeaderLines) break;
      SetWStr(tvHeaderName + count, Widen(l.Name));
      SetWStr(tvHeaderValue + count, AMsg->GetFieldW(Widen(l.Name), u", "));
      SetInt(tvHeaderCount, count + 1);
    }
    return;
  }

  // The original only: its text, header block, dates and character set.
  TAttach *htmlPart = GetBool(tvUseHtmlPart) ? FindHtmlPart(*AMsg, 0) : nullptr;
  // A text that was set before stays. Otherwise the plain text is taken, and the HTML part is
  // converted only when that is empty.
  if (!GetBool(tvOrigTextSet)) {
    std::u16string text = AMsg->TextW();
    if (text.empty() && htmlPart) {
      TAbstractXLAT *x = htmlPart->XTable();
      HtmlToPlainW(htmlPart->RawSourceA(), x, true, text, true);
    }
    // Blanks keep their width when a quote prefix is put in front of the line, while a tab would
    // move with it.
    if (text.find(u'\t') != std::u16string::npos) text = ExpandTabsInText(text, kQuoteTabWidth);
    SetWStr(tvOrigText, text);
    BodyTextLF.clear();
    // The mark is set for a non-empty text only, so a later call can still supply one.
    if (!text.empty()) SetBool(tvOrigTextSet, true);
  }
  // htmlPart is null unless tvUseHtmlPart is on, so the HTML is stored only with both options set.
  if (htmlPart && GetBool(tvCanShowHtml)) {
    TAbstractXLAT *x = nullptr;
    std::int64_t decoded = 0;
    if (std::unique_ptr<TMemoryStream> html = htmlPart->GetAsHtml(x, decoded)) {
      SetAStr(tvOrigHtml, html->DataString());
      SetAStr(tvOrigHtmlCharset, x ? x->Charset : std::string());
    }
  }
  std::u16string block;
  // The block is rebuilt from the split lines: one blank follows each colon, every field ends with
  // CR LF and folds inside a value stay.
  for (const auto &l : lines) block += Widen(l.Name) + u": " + Widen(l.Value) + u"\r\n";
  SetWStr(tvOrigHeaders, block);
  SetFloat(tvOrigDate, AMsg->GetFloat(content_id::MessageDate));
  SetFloat(tvOrigReceived, AMsg->GetFloat(content_id::LoadTime));
  // SplitHeaderLines keeps at most kMaxHeaderLines fields, so the count fits the type; the entries
  // run from 0 to the count less one.
  SetInt(tvOrigHeaderCount, static_cast<std::int32_t>(lines.size()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SetWStr(tvOrigHeaderName + static_cast<std::int32_t>(i), Widen(lines[i].Name));
    SetWStr(tvOrigHeaderValue + static_cast<std::int32_t>(i), Widen(lines[i].Value));
  }
  std::string charset = AMsg->GetAStr(part_item::Charset);
  // Stored trimmed and in lower case, so " UTF-8" is kept as "utf-8".
  SetAStr(tvOrigCharset, LowerCaseAsciiA(TrimA(charset)));
}
