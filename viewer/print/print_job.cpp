/*
 * Turns one mail message into an HTML document for printing, held in fText. ReadData loads the
 * message unless the job already holds one, picks a part by its view tab and hands it to
 * WritePart, which chooses the HTML, plain text, image or raw writer. The HTML and plain text
 * writers pass the body through ApplyPrintTemplate, so the print template's lines surround it. The
 * message M is shared by use count, taken in UseMessage and given back in DropMessage, while fCtl
 * is the job's own copy of the print settings.
 */
#include "viewer/print/print_job.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "config/config_db.h"
#include "config/pref_viewer_pages.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/links.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"
#include "render/view/plain_text_html.h"
#include "templates/account_template.h"
#include "templates/quoting.h"
#include "viewer/print/print_settings.h"

namespace viewer {

namespace {

// Place tells the log entries apart: 1 and 2 come from the HTML path, 3 from the raw writer and 4
// from ReadData.
void LogFailure(const char16_t *Place, const std::exception *E) { WriteExLog(u"Msg2Prn", Place, E); }

std::u16string UpperExt(const std::u16string &FileName) {
  std::u16string Dir, Name, Ext;
  SplitFileNameW(FileName, Dir, Name, Ext);
  return UpperCaseW(Ext);
}

// Bytes with "&", "<" and ">" as entities.
void WriteEscapedBytes(TStream &S, const std::string &Bytes) {
  std::string Out;
  Out.reserve(Bytes.size());
  for (char c : Bytes) switch (c) {
      case '&': Out += "&amp;"; break;
      case '<': Out += "&lt;"; break;
      case '>': Out += "&gt;"; break;
      default: Out += c;
    }
  S.WriteString(Out);
}

// Only the parity matters to the caller: ">" counts 1 and is styled odd, ">>" counts 2 and is
// styled even.
int CountGreater(const std::u16string &Prefix) {
  int N = 0;
  for (char16_t c : Prefix) N += c == u'>';
  return N;
}

// The first tag at or after From whose text begins with Name (upper case; a
// document letter a-z matches its capital): the position of its "<".
std::size_t FindTag(const std::string &Doc, std::size_t Length, const char *Name, std::size_t From = 0) {
  // Name is compared as a prefix, so "BODY" also finds "<body bgcolor=...>" and "/BOD" finds
  // "</body>".
  const std::size_t N = std::strlen(Name);
  for (std::size_t i = From; i < Length; ++i) {
    if (Doc[i] != '<') continue;
    std::size_t k = 0;
    for (; k < N && i + 1 + k < Length; ++k) {
      char c = Doc[i + 1 + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != Name[k]) break;
    }
    // A name cut short by Length leaves k below N and is no match.
    if (k == N) return i;
  }
  return std::string::npos;
}

}  // namespace

// A rule is a line of at least ten "=" and "-" that keep each other in balance. Scanning from the
// right, "=-=-=-=-=-" swings between -1 and 0 and passes, while "----------" reaches -3 at the
// third character and fails.
bool IsRuleLine(std::u16string_view Line) {
  if (Line.size() < 10) return false;
  int Balance = 0;
  for (std::size_t i = Line.size(); i-- > 0;) {
    if (Line[i] == u'=')
      ++Balance;
    else if (Line[i] == u'-')
      --Balance;
    else
      return false;
    // The balance is not checked after the leftmost character, which may therefore take it to 3 or
    // -3.
    if (i > 0 && (Balance < -2 || Balance > 2)) return false;
  }
  return true;
}

// Builds the HTML of one line without a line break; the callers add the tags around it. Leading
// blanks become no-break spaces so that the indentation survives.
std::string WriteTextLine(std::u16string_view Line) {
  std::string Out;
  std::size_t Start = 0;
  while (Start < Line.size() && Line[Start] == u' ') {
    Out += "&nbsp;";
    ++Start;
  }
  const std::u16string_view L = Line.substr(Start);
  // Links are found in an ASCII copy: letters in lower case, every other
  // character and the no-break space as a blank.
  const std::string Ascii = LowerCaseAsciiA(NarrowToAsciiA(L, ' '));
  // Marks runs parallel to L, one byte for each character, with one more at the end.
  std::vector<std::uint8_t> Marks(Ascii.size() + 1, 1);
  MarkEmailAddresses(Ascii.c_str(), Marks.data());
  bool InLink = false, PrevBlank = false;
  for (std::size_t i = 0; i < L.size(); ++i) {
    const bool Link = Marks[i] == kLinkMark;
    // Tags are written only where the mark changes, so a run of marked characters forms one link.
    if (Link != InLink) {
      Out += Link ? "<A HREF=\"\">" : "</A>";
      InLink = Link;
    }
    const char16_t C = L[i];
    if (C == u' ') {
      // HTML folds runs of blanks, so only the first stays a plain one: "a", two blanks, "b"
      // becomes "a &nbsp;b".
      Out += PrevBlank ? "&nbsp;" : " ";
      PrevBlank = true;
      continue;
    }
    PrevBlank = false;
    if (C == u'&') {
      Out += "&amp;";
    } else if (C == u'<') {
      Out += "&lt;";
    } else if (C == u'>') {
      Out += "&gt;";
    } else if (C >= 0x80) {
      char Buf[16];
      // 0xE9 becomes "&#x00E9;", which keeps the output pure ASCII. The longest result is 8
      // characters, well within Buf.
      std::snprintf(Buf, sizeof(Buf), "&#x%4.4X;", static_cast<unsigned>(C));
      Out += Buf;
    } else {
      Out += static_cast<char>(C);
    }
  }
  // The loop closes a link at the next unmarked character, which a link at the end of the line
  // does not have.
  if (InLink) Out += "</A>";
  return Out;
}

// Starts from a copy of the global print settings, so changes made for this job stay in this job.
TPrintMsgData::TPrintMsgData() : fCtl(std::make_unique<TMsgPrintControl>()) {
  fCtl->AssignPrintValues(GlobalPrintControl());
}

// Only records where the message is; nothing is loaded before ReadData.
TPrintMsgData::TPrintMsgData(std::int32_t APos, TMailFolder *AFolder, const std::u16string &AFName,
                             std::int32_t ATab, bool AKludges, TUser *AFUser, std::int32_t AVProfileID)
    : TPrintMsgData() {
  fPos = APos;
  fFolder = AFolder;
  fFName = AFName;
  fTab = ATab;
  fKludges = AKludges;
  fUser = AFUser;
  fVProfileID = AVProfileID;
}

// With null content the job starts without message, user and folder.
std::unique_ptr<TPrintMsgData> TPrintMsgData::CreateFromContent(TMsgContent *AContent, std::int32_t ATab,
                                                                bool AKludges) {
  std::unique_ptr<TPrintMsgData> J(new TPrintMsgData());
  J->UseMessage(AContent);
  if (AContent) {
    J->fUser = AContent->User;
    J->fFolder = AContent->Folder;
  }
  J->fTab = ATab;
  J->fKludges = AKludges;
  return J;
}

// Shares the message and takes over tab, user and folder. The print settings start again from the
// global ones, not from those of pmd.
std::unique_ptr<TPrintMsgData> TPrintMsgData::CreateFromPrintMsgData(TPrintMsgData &pmd) {
  std::unique_ptr<TPrintMsgData> J(new TPrintMsgData());
  J->UseMessage(pmd.M);
  J->fTab = pmd.fTab;
  J->fUser = pmd.fUser;
  J->fFolder = pmd.fFolder;
  return J;
}

TPrintMsgData::~TPrintMsgData() {
  // Only a file of the program's own temporary folder is ever deleted.
  if ((Options & PrintOption(pimPrintDelFile)) && !fFName.empty()) DeleteTempFile(fFName);
  DropMessage();
}

// Copies the values, so the caller keeps V; null leaves the present settings.
void TPrintMsgData::SetCtl(TMsgPrintControl *V) {
  if (V) fCtl->AssignPrintValues(*V);
}

void TPrintMsgData::UseMessage(TMsgContent *AContent) {
  // The new use is taken before the old one is dropped: if both are the same message, dropping
  // first could end its last use.
  if (AContent) AContent->IncUse();
  DropMessage();
  M = AContent;
}

void TPrintMsgData::DropMessage() {
  if (!M) return;
  TMsgContent *Old = M;
  // M is cleared first, so it never points to a message that DecUse may have destroyed.
  M = nullptr;
  Old->DecUse();
}

// Chooses in this order: the profile named by the print settings (or the viewer's own, for
// kCurrentViewerProfile), then the profile of the message's charset, then the global settings. The
// generic profile goes straight to the global settings, and a profile that cannot be found falls
// through to the charset.
TMsgViewerSettings TPrintMsgData::FillViewSettings() {
  TMsgViewerSettings R = GlobalViewerSettings();
  std::int32_t Id = VProfileID(*fCtl);
  if (Id == kCurrentViewerProfile) Id = fVProfileID;
  if (Id == kGenericViewerProfile) return R;
  TConfigDB *DB = GetConfigDB();
  if (Id != kNoViewerProfile) {
    if (TMsgViewerProfile *P = DB ? DB->GetViewerProfileByDword(static_cast<std::uint32_t>(Id)) : nullptr)
      return P->ViewSettings();
  }
  // The profile of the message's charset, when it has one.
  if (M && DB)
    if (TAbstractXLAT *X = M->XTable()) {
      const std::uint32_t P = DB->GetCharsetViewerProfile(X->Charset);
      if (P > 0)
        if (TMsgViewerProfile *Prof = DB->GetViewerProfileByDword(P)) return Prof->ViewSettings();
    }
  return R;
}

// Returns true with the document in fText, or false with fText empty. A message the job already
// holds is used as it is, without loading again.
bool TPrintMsgData::ReadData() {
  fText.reset();
  try {
    if (!M) {
      TMsgContentLoader Loader;
      Loader.User = fUser;
      Loader.Folder = fFolder;
      std::unique_ptr<TMsgContent> Loaded;
      std::error_code Ec;
      // A name that refers to an open stream by number is not followed.
      const bool StreamReference = !fFName.empty() && fFName[0] == u'\0';
      // The source stream goes before the file, the file before the folder position. It is rewound
      // because an earlier read may have left it elsewhere.
      if (fSourceStream) {
        fSourceStream->SetPosition(0);
        Loaded = Loader.LoadFromStream(fSourceStream.get());
      } else if (!fFName.empty() && !StreamReference &&
                 std::filesystem::is_regular_file(Utf16ToUtf8(fFName), Ec)) {
        Loaded = Loader.LoadFromFileW(fFName);
      } else if (fFolder && fPos >= 0) {
        Loaded = Loader.LoadFromFolderByIndex(fFolder, fPos);
      }
      // From here on the use count holds the message, no longer the unique_ptr.
      UseMessage(Loaded.release());
    }
    if (!M) return false;
    M->XTable();
    // Only gaps are filled; a user or folder the message already has is kept.
    if (!M->User) M->User = fUser;
    if (!M->Folder) M->Folder = fFolder;
    TAttach *Picked = nullptr;
    if (fTab > 0)
      for (int i = 0; i < M->PartCount() && !Picked; ++i)
        if (TAttach *P = M->GetPart(i); P && P->GetInt(kPartViewTab) == fTab) Picked = P;
    fText = std::make_unique<TMemoryStream>();
    // Without a tab, or when no part carries it, the first part is printed.
    if (!Picked && M->PartCount() > 0) Picked = M->GetPart(0);
    if (!Picked) {
      // A message without parts still prints the template's lines around an empty body.
      WritePlainDocument(std::u16string());
      return true;
    }
    if (WritePart(*Picked)) return true;
    fText.reset();
    return false;
  } catch (const std::exception &E) {
    LogFailure(u"4", &E);
    fText.reset();
    // Dropping the message makes the next ReadData load it afresh.
    DropMessage();
    return false;
  }
}

// The order of the tests matters: a part named .htm goes to the HTML writer even when its type
// says text/plain. Images are recognised by extension alone, and whatever is left is printed raw.
bool TPrintMsgData::WritePart(TAttach &Part) {
  const std::u16string Ext = UpperExt(Part.GetFileNameW());
  if (UpperCaseAsciiA(Part.GetAStr(attach_id::ContentType)) == "TEXT/HTML" || Ext == u".HTML" || Ext == u".HTM" ||
      Ext == u".SHTM") {
    try {
      WriteHtmlDocument(Part);
      return true;
    } catch (const std::exception &E) {
      LogFailure(u"2", &E);
    }
  }
  if (static_cast<std::uint32_t>(Part.GetInt(attach_id::TypeHash)) == mime_hash::TEXT &&
      static_cast<std::uint32_t>(Part.GetInt(attach_id::SubTypeHash)) == HeaderNameHash("PLAIN")) {
    WritePlainDocument(Part.TextW());
    return true;
  }
  if (Ext == u".JPG" || Ext == u".JPEG" || Ext == u".PNG" || Ext == u".GIF") {
    const std::u16string Cid = Part.GetCID();
    // The source is escaped: a file name from a message cannot close the tag.
    const std::string Source = Cid.empty() ? HtmlEscapeAllA(UnicodeToCodePage(Part.GetFileNameW(), CP_ACP)) : "cid:" + HtmlEscapeAllA(UnicodeToCodePage(Cid, CP_ACP));
    fText->WriteString("<html><BODY><center><IMG SRC = url(" + Source + ")></BODY>");
    return true;
  }
  return WriteRawDocument(Part);
}

std::u16string TPrintMsgData::RawHeaderW() { return DecodeUtf8OrAnsi(M->GetAStr(content_id::RawHeader)); }

// When this returns false, ReadData throws the text away, so a half-written document is not kept.
bool TPrintMsgData::WriteRawDocument(TAttach &Part) {
  try {
    std::unique_ptr<TMemoryStream> Data = Part.GetMemStream();
    if (!Data) return false;
    fText->WriteString("<html><body><PRE>\r\n");
    if (fKludges) WriteEscapedBytes(*fText, Utf16ToUtf8(RawHeaderW()) + "\r\n");
    WriteEscapedBytes(*fText, Data->DataString());
    fText->WriteString("</body></html>");
    return true;
  } catch (const std::exception &E) {
    LogFailure(u"3", &E);
    return false;
  }
}

// Expands the print template around Body. When headers are wanted and the template lacks %HEADERS
// (in any case of letters), they are added: for HTML as a macro at the template's end, otherwise
// as text in front of the body.
std::u16string TPrintMsgData::ApplyPrintTemplate(const std::u16string &Body, bool Html) {
  std::u16string Template = TemplateW(*fCtl);
  std::u16string Text = Body;
  if (fKludges && UpperCaseW(Template).find(u"%HEADERS") == std::u16string::npos) {
    if (Html)
      Template += u"\r\n%HEADERS";
    else
      Text = RawHeaderW() + u"\r\n" + Body;
  }
  TAccountTemplate T;
  T.SetAccountData(M->User, M->Folder);
  // The body text is the job's own, not the message's.
  T.SetBool(tvOrigTextSet, true);
  T.SetWStr(tvOrigText, Text);
  // The message's own fields fill both sets: the print template names the
  // current ones (%FromName, %ToList, %Subj), its date and text the original.
  T.AssignMsg(M, false);
  T.AssignMsg(M, true);
  return T.Parse(Template);
}

void TPrintMsgData::WritePlainDocument(const std::u16string &Body) {
  const std::vector<std::u16string> Lines = SplitLinesW(ApplyPrintTemplate(Body, false));
  int Signature = -1;
  // Searching backwards makes the last separator line start the signature; earlier ones stay
  // ordinary text.
  for (int i = static_cast<int>(Lines.size()) - 1; i >= 0 && Signature < 0; --i)
    if (IsSigSeparatorLine(Lines[i])) Signature = i;
  TMsgViewerSettings Settings = FillViewSettings();
  Settings.Fonts[1].Color = 0xFFFFFF;
  render::WriteHtmlStyleHead(*fText, Settings, std::string());
  bool InQuote = false, InParagraph = false, InSignature = false;
  std::u16string Current;
  std::string Out;
  auto NewQuote = [&](const std::u16string &Prefix) {
    // Current is a copy because Prefix lives only for one pass of the loop; later lines are
    // compared with it.
    Current = Prefix;
    Out += "<QUOTES PREFIX=\"" + WriteTextLine(Prefix);
    Out += CountGreater(Prefix) % 2 ? "\" class=Odd><SPAN class=QOdd>" : "\" class=Even><SPAN class=QEven>";
  };
  for (int i = 0; i < static_cast<int>(Lines.size()); ++i) {
    const std::u16string &L = Lines[i];
    Out.clear();
    // InSignature stays set to the end, so quotes in a signature are not recognised. InQuote and
    // InParagraph need no reset, since no later line consults them.
    if (i == Signature) {
      InSignature = true;
      if (InQuote)
        Out += "</SPAN></QUOTES>";
      else if (InParagraph)
        Out += "<BR></P>";
      Out += "<ADDRESS class=Addr>";
    }
    // Tested first, so a rule inside a quote or signature is still drawn as one. The open block is
    // left alone, and the next line continues it.
    if (IsRuleLine(L)) {
      Out += "<HR>";
    } else if (InSignature) {
      Out += WriteTextLine(L) + "<BR>";
    } else if (const std::u16string Prefix = GetQuotePrefix(L); !Prefix.empty()) {
      // The same prefix continues the open block; a different one, say ">>" after ">", closes it
      // and opens another. The prefix remains part of the printed line.
      if (InQuote && Prefix == Current) {
        Out += "<BR>\r\n";
      } else if (InQuote) {
        Out += "</SPAN></QUOTES>";
        NewQuote(Prefix);
      } else {
        if (InParagraph) Out += "<BR></P>\r\n";
        InParagraph = false;
        InQuote = true;
        NewQuote(Prefix);
      }
      Out += WriteTextLine(L);
    } else {
      // An empty line has no prefix either, so it too ends a quote and opens a paragraph.
      if (InQuote) {
        Out += "</SPAN></QUOTES><P class=norm>";
        InQuote = false;
        InParagraph = true;
      } else if (InParagraph) {
        Out += "<BR>\r\n";
      } else {
        Out += "<P class=norm>";
        InParagraph = true;
      }
      Out += WriteTextLine(L);
    }
    fText->WriteString(Out);
  }
  fText->WriteString("</body></html>");
}

void TPrintMsgData::WriteHtmlDocument(TAttach &Part) {
  std::unique_ptr<TMemoryStream> Data = Part.GetMemStream();
  std::string Doc = Data ? Data->DataString() : std::string();
  // Taken before the padding. Every search and copy below stops at Length, so the added zero bytes
  // never reach the output.
  const std::size_t Length = Doc.size();
  Doc.append(4, '\0');
  try {
    // The header block: the template's lines before the marker line, the
    // trailer those after it.
    const std::u16string Marker = u"\u0003\u0002\u0003\u0002";
    // The line breaks put the marker on a line of its own, so comparing whole lines finds it even
    // when the template has text next to the body.
    const std::vector<std::u16string> Lines = SplitLinesW(ApplyPrintTemplate(u"\r\n" + Marker + u"\r\n", true));
    std::vector<std::u16string> Header, Trailer;
    bool AfterMarker = false;
    for (const std::u16string &L : Lines) {
      if (!AfterMarker && L == Marker) {
        AfterMarker = true;
        continue;
      }
      (AfterMarker ? Trailer : Header).push_back(L);
    }
    // For "<html><body>Hi</body></html>" BodyStart is 12, BodyEnd 14 and Length 28: the header
    // block goes in before "Hi" and the trailer after it.
    std::size_t BodyStart = 0;
    if (std::size_t Tag = FindTag(Doc, Length, "BODY"); Tag != std::string::npos) {
      const std::size_t End = Doc.find('>', Tag);
      // A BODY tag that is never closed takes the whole document as its head.
      BodyStart = End == std::string::npos || End >= Length ? Length : End + 1;
    }
    std::size_t BodyEnd = FindTag(Doc, Length, "/BOD");
    if (BodyEnd == std::string::npos) BodyEnd = FindTag(Doc, Length, "/HTM");
    // An end before the start would make the unsigned length BodyEnd - BodyStart wrap round, so
    // the body then runs to the end.
    if (BodyEnd == std::string::npos || BodyEnd < BodyStart) BodyEnd = Length;
    // Nothing before the body when there is no BODY tag.
    fText->WriteString(Doc.substr(0, BodyStart));
    std::string Block = "<H4 STYLE=\"{ font-family:" + UnicodeToCodePage(DefFont(*fCtl), CP_ACP) +
                        "; font-size:" + std::to_string(DefSize(*fCtl)) + "pt; }\">";
    for (const std::u16string &L : Header) Block += WriteTextLine(L) + "<BR>\r\n";
    Block += "</H4></FONT>";
    fText->WriteString(Block);
    fText->WriteString(Doc.substr(BodyStart, BodyEnd - BodyStart));
    if (!Trailer.empty()) {
      std::string T = "<P>";
      // The break goes between the lines, with none before the first.
      for (std::size_t i = 0; i < Trailer.size(); ++i) T += (i ? "<BR>\r\n" : "") + WriteTextLine(Trailer[i]);
      fText->WriteString(T + "</P>");
    }
    fText->WriteString(Doc.substr(BodyEnd, Length - BodyEnd));
    if (TAbstractXLAT *X = Part.XTable()) fCharsetStr = X->Charset;
  } catch (const std::exception &E) {
    LogFailure(u"1", &E);
  }
}

}  // namespace viewer
