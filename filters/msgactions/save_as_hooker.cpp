/*
 * Takes the messages of a running export and stores them in numbered files, one file, an mbox,
 * text or HTML, or collects them as attachments for a forward editor. The export asks for a stream
 * through TaskRequestStream and hands it back through TaskGotStream. In a save run the first
 * request shows the dialogs and sets fRequest, which decides how later requests are answered. Mbox
 * messages pass through memory and are appended on return, while text and HTML are written
 * straight from the message content without a stream. Once fCancelled is set, later requests yield
 * no stream.
 */
#include "filters/msgactions/save_as_hooker.h"

#include <algorithm>
#include <cstdio>

#include <dirent.h>

#include "filters/msgactions/attach_actions.h"
#include "filters/msgactions/export_actions.h"
#include "filters/msgactions/msg_window_hooks.h"
#include "filters/msgactions/std_msg_actions.h"
#include "foundation/charsets.h"
#include "foundation/container_ops.h"
#include "foundation/date_time.h"
#include "foundation/file_streams.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_dialogs.h"
#include "model/account_settings.h"
#include "model/attachment_storage.h"
#include "model/attachments.h"
#include "model/auto_makers.h"
#include "model/content_loader.h"
#include "model/folder.h"
#include "model/folder_settings.h"
#include "model/message_record.h"
#include "model/model_startup.h"
#include "msgformat/header_names.h"
#include "msgformat/mail_services.h"
#include "platform/utf.h"

namespace {

constexpr int kMsgExportTo = 4754;
constexpr int kMsgSaveMessageAs = 4755;
constexpr int kMsgSaveFilter = 4756;
// This text and the next one take the file name as their single argument.
constexpr int kMsgOverwrite = 4757;
constexpr int kMsgAppend = 4758;

// Read from the hooker itself in WriteText, where it takes precedence over the folder's and the
// root account's template.
constexpr std::int32_t kSaveTemplateValue = 409;
// Set to true on a task whose Terminate returns false.
constexpr std::int32_t kStopRequested = 30484;

// Persistent choices of the running program.
std::u16string &LastSaveDir() {
  static std::u16string D;
  return D;
}
std::u16string &LastExportDir() {
  static std::u16string D;
  return D;
}
int &LastFilterIndex() {
  // Filter entries count from 1, which is the .msg entry in SaveAsDefaultExt.
  static int I = 1;
  return I;
}

bool HasContent(TStream &S) { return S.GetSize() > 0; }

void WriteCrLf(TStream &S) { S.WriteString("\r\n"); }

// Works on bytes, so a UTF-8 "é" (C3 A9) becomes "%C3%A9" and a space becomes "%20". The percent
// sign is escaped too, otherwise a name that really contains "%20" would be read back as a space.
std::string UrlEscape(const std::string &S) {
  static const char *Hex = "0123456789ABCDEF";
  std::string R;
  for (unsigned char c : S) {
    if (c <= 0x20 || c >= 0x7F || c == '%' || c == '"' || c == '#' || c == '<' || c == '>' || c == '[' ||
        c == ']' || c == '?' || c == '&') {
      R += '%';
      R += Hex[c >> 4];
      R += Hex[c & 15];
    } else {
      R += static_cast<char>(c);
    }
  }
  return R;
}

// The result is pure ASCII whatever the text holds: "é", code 233, is written as "&#233;". That
// way the HTML does not depend on the charset it is read in.
std::string HtmlEscapeText(const std::u16string &T) {
  std::string R;
  for (char16_t c : T) {
    switch (c) {
      case u'<': R += "&lt;"; break;
      case u'>': R += "&gt;"; break;
      case u'"': R += "&quot;"; break;
      case u'&': R += "&amp;"; break;
      default:
        if (c < 128) R += static_cast<char>(c);
        else R += "&#" + std::to_string(static_cast<unsigned>(c)) + ";";
    }
  }
  return R;
}

// The subject without its reply prefixes, as a file name.
std::u16string SubjectFileName(TMailMessage *M, const std::u16string &Ext) {
  std::u16string S = M->CutResSubj();
  // Replacing comes before trimming, so a rejected character at the end goes away too and leaves
  // no space before the extension.
  for (char16_t &c : S)
    if (!IsFileNameChar(c)) c = u' ';
  while (!S.empty() && (S.back() == u' ' || S.back() == u'.')) S.pop_back();
  // A subject with nothing usable gives an empty name and not a bare ".msg".
  return S.empty() ? std::u16string() : S + u"." + Ext;
}

}  // namespace

std::u16string SaveAsFilterText() { return FormatW(GetLngString(kMsgSaveFilter), {LegacyAnsiCodePage()}); }

// Entries 4 and 5 both fall to the default, "txt". They differ only in encoding, which
// ChooseTarget settles.
std::u16string SaveAsDefaultExt(int FilterIndex) {
  switch (FilterIndex) {
    case 1: return u"msg";
    case 2: return u"mbox";
    case 3: return u"eml";
    case 6: return u"html";
    default: return u"txt";
  }
}

std::string MboxFromLine(TMailMessage *M) {
  static const char *Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const TSystemTime T = DateTimeToSysTime(M->_RcvDate());
  char Buf[64];
  // The month shift keeps the index within the table: 1 gives 0, 12 gives 11, and an unset month
  // of 0 gives 11. Day 3 is padded with a space to " 3", while 9:05:07 prints as "09:05:07". Buf
  // starts with a space of its own, so two spaces follow the address.
  std::snprintf(Buf, sizeof Buf, " %s %s %2d %2.2d:%2.2d:%2.2d %d", Days[T.wDayOfWeek % 7],
                Months[(T.wMonth + 11) % 12], T.wDay, T.wHour, T.wMinute, T.wSecond, T.wYear);
  return "From " + M->FromAddr() + " " + Buf + "\n";
}

void AppendMboxMessage(TStream &Out, TMailMessage *M, TStream &S) {
  Out.WriteString(MboxFromLine(M));
  // The stream has just been filled and stands at its end, so it must be rewound before reading.
  S.SetPosition(0);
  const std::string Data = S.ReadString(S.GetSize());
  std::size_t i = 0;
  std::string Buf;
  while (i < Data.size()) {
    std::size_t e = Data.find_first_of("\r\n", i);
    if (e == std::string::npos) e = Data.size();
    // Readers of an mbox take a line starting "From " as the start of a message, so such a line in
    // the body needs the mark.
    if (Data.compare(i, 5, "From ") == 0) Buf += '>';
    Buf.append(Data, i, e - i);
    Buf += '\n';
    // CR LF counts as one break. In "a\r\nb" the break is found at 1, e moves to 2 and the next
    // line starts at 3. Without this step the LF would add an empty line.
    if (e < Data.size() && Data[e] == '\r' && e + 1 < Data.size() && Data[e + 1] == '\n') ++e;
    i = e + 1;
    // Flushed only between whole lines, which keeps the buffer near 64 KB for a large message.
    if (Buf.size() > 65536) {
      Out.WriteString(Buf);
      Buf.clear();
    }
  }
  Out.WriteString(Buf);
}

THtmlExport MessageAsHtml(TMsgContent &C, const std::u16string &LinkDir) {
  THtmlExport R;
  TAttach *Body = nullptr;
  // The first part that is both marked as body text and of type TEXT/HTML wins, and the loop ends
  // there.
  for (int i = 0; i < C.PartCount() && !Body; ++i) {
    TAttach *P = C.GetPart(i);
    if (P && P->GetBool(content_id::IsBodyText) && P->GetDword(attach_id::TypeHash) == HeaderNameHash("TEXT") &&
        P->GetDword(attach_id::SubTypeHash) == HeaderNameHash("HTML"))
      Body = P;
  }
  // Without an HTML body the result is the escaped text in a pre element, with no files.
  if (!Body) {
    R.Html = "<pre>" + HtmlEscapeText(C.TextW()) + "</pre>";
    return R;
  }
  std::string H = Body->RawSourceA();
  const std::size_t First = H.find_first_not_of(" \t\r\n");
  // Only the first 16 characters after leading white space are looked at, in upper case. A body
  // that does not open with one of the three tags is returned as it is, without image links.
  const std::string Lead = First == std::string::npos ? std::string() : UpperCaseAsciiA(H.substr(First, 16));
  const bool IsHtml = !Lead.empty() && Lead[0] == '<' &&
                      (Lead.compare(1, 5, "HTML>") == 0 || Lead.compare(1, 7, "X-HTML>") == 0 ||
                       Lead.compare(1, 8, "!DOCTYPE") == 0);
  if (IsHtml) {
    std::set<std::u16string> Names;
    std::set<std::string> Done;
    const std::string Marker = "SRC=\"CID:";
    // H changes inside the loop, so its upper-case copy is made anew for each search. Positions
    // found in the copy are used on H, which relies on both having the same length.
    for (std::size_t pos = UpperCaseAsciiA(H).find(Marker); pos != std::string::npos;
         pos = UpperCaseAsciiA(H).find(Marker, pos + 1)) {
      const std::size_t idStart = pos + Marker.size();
      const std::size_t idEnd = H.find('"', idStart);
      // Without a closing quote the ID has no end, so the search stops here.
      if (idEnd == std::string::npos) break;
      const std::string Id = H.substr(idStart, idEnd - idStart);
      if (Id.empty() || Id.size() > 998 || Done.count(Id)) continue;
      TAttach *P = C.FindPart(u"CID:" + Utf8ToUtf16(Id));
      if (!P || P->GetFileNameW().empty()) continue;
      // Noted before the data is read, so an ID whose data cannot be written out is not tried
      // again at its next use.
      Done.insert(Id);
      // A safe single name, unique among the gathered ones.
      std::u16string Name = AttachmentSaveName(P->GetFileNameW());
      // Each try numbers the original name and not the previous try, so numbers do not pile up.
      // After 999 taken names the image is skipped and its reference stays as it was.
      for (int n = 1; Names.count(Name) && n < 1000; ++n) Name = NumberedFileName(u"", AttachmentSaveName(P->GetFileNameW()), n);
      if (Names.count(Name)) continue;
      Names.insert(Name);
      TMemoryStream Data;
      if (!P->WriteToStream(Data)) continue;
      R.Files.push_back({Name, Data.DataString()});
      // With LinkDir "Plans.files" and the image "logo a.png" the link is
      // "file:Plans.files\logo%20a.png".
      const std::string Link = "file:" + ContainerWideToAnsi(LinkDir + u"\\") + UrlEscape(Utf16ToUtf8(Name));
      const std::string Old = "CID:" + Id;
      const std::string OldUpper = UpperCaseAsciiA(Old);
      // Replaces uses outside SRC attributes too, in upper or lower case. The search goes on
      // behind the inserted link, so the new text is never searched itself.
      for (std::size_t at = UpperCaseAsciiA(H).find(OldUpper); at != std::string::npos;
           at = UpperCaseAsciiA(H).find(OldUpper, at + Link.size()))
        H.replace(at, Old.size(), Link);
    }
  }
  R.Html = H;
  return R;
}

// ---- TMsgMultiTaskHooker

TMsgMultiTaskHooker::TMsgMultiTaskHooker(std::shared_ptr<TPellamEvent> AStopEvent, const TTaskList &ATasks)
    : fTasks(ATasks) {
  // fStopEvent belongs to the base class, so it cannot be set in the initializer list.
  fStopEvent = std::move(AStopEvent);
}

// The tasks are handed over once: the list is emptied, so a second call adds nothing.
void TMsgMultiTaskHooker::FillTaskList(TTaskList &AList) {
  AList.insert(AList.end(), fTasks.begin(), fTasks.end());
  fTasks.clear();
}

void TMsgMultiTaskHooker::ExecCancelled() {
  TTaskExecHooker::ExecCancelled();
  // Set before the event is signalled, so code woken by the event finds the flag already there.
  fCancelled = true;
  if (fStopEvent) fStopEvent->SetEvent();
}

// ---- TMsgSaveAsHooker

TMsgSaveAsHooker::TMsgSaveAsHooker(HWND AOwner, std::shared_ptr<TPellamEvent> AStopEvent, const TTaskList &ATasks)
    : TMsgMultiTaskHooker(std::move(AStopEvent), ATasks), fOwner(AOwner) {}

TMsgSaveAsHooker::~TMsgSaveAsHooker() {
  fCurrentStream.reset();
  if (fComboStream) {
    // The mark has to be set before the stream is released, because the file is removed at
    // closing. A cancelled run thus leaves no half-written combined file.
    if (fComboStreamCancelled || fCancelled) fComboStream->SetManualDeleteOnClose(true);
    fComboStream.reset();
  }
}

// Asks the task to end and, if it refuses, leaves a stop request on it. Both flags are set
// whatever ATask is, so later requests stop at once and the destructor discards the combined file.
void TMsgSaveAsHooker::Cancel(TObject *ATask) {
  fComboStreamCancelled = true;
  if (auto *T = dynamic_cast<TSmallTask *>(ATask)) {
    if (!T->Terminate()) T->SetBool(kStopRequested, true);
  }
  fCancelled = true;
  if (fStopEvent) fStopEvent->SetEvent();
}

std::unique_ptr<TStream> TMsgSaveAsHooker::NumberedFile() {
  // A taken number moves fNextN on, and the guard bounds the search at 100000 tries.
  for (int guard = 0; guard < 100000; ++guard, ++fNextN) {
    char Num[16];
    std::snprintf(Num, sizeof Num, "%8.8d", fNextN);
    const std::u16string P = AddBackslash(ForceDir) + Utf8ToUtf16(Num) + fExportExt;
    if (IsExistingFile(P)) continue;
    // The number 7 gives "00000007.msg". Opening with foFailExist keeps a file that appeared after
    // the check above from being overwritten.
    auto S = std::make_unique<TBufStream>(P, foWrite | foNew | foFailExist, emAfterCreation, 16384);
    // Moved on before the status is checked, so a number that failed to open is not offered to the
    // next message.
    ++fNextN;
    if (S->Status() == 0) return S;
    return nullptr;
  }
  return nullptr;
}

// Settles fRequest and opens the target for the whole run. False means that the user gave up or
// the file could not be opened, and the caller then cancels the run.
bool TMsgSaveAsHooker::ChooseTarget(TObject *AData) {
  auto *M = dynamic_cast<TMailMessage *>(AData);
  if (ForceMode == 1 || ForceMode == 2) {
    // A preset folder that exists or can be created is taken without asking. Otherwise the folder
    // dialog returns until a usable folder is chosen or the choice is left empty.
    if (ForceDir.empty() || !ForceDirectoriesLogged(ForceDir)) {
      for (;;) {
        const std::u16string D = BrowseForFolder(GetLngString(kMsgExportTo), LastExportDir(), fOwner);
        if (D.empty()) return false;
        LastExportDir() = D;
        if (ForceDirectoriesLogged(D)) {
          ForceDir = D;
          break;
        }
      }
    }
    ForceDir = AddBackslash(ForceDir);
    fExportExt = ForceMode == 1 ? u".msg" : u".eml";
    // The next number follows the largest of the numbered files already there.
    int Largest = 0;
    const std::u16string ExtUpper = UpperCaseW(fExportExt);
    if (DIR *Dir = opendir(Utf16ToUtf8(ForceDir).c_str())) {
      while (dirent *E = readdir(Dir)) {
        const std::u16string N = Utf8ToUtf16(E->d_name);
        if (N.size() <= fExportExt.size() || UpperCaseW(N.substr(N.size() - fExportExt.size())) != ExtUpper) continue;
        std::int32_t V = 0;
        // With "00000003.msg", "00000012.MSG" and "notes.msg" present the largest is 12 and the
        // next file gets 13. Gaps are not filled, and names that are not numbers do not count.
        if (ValInt32(N.substr(0, N.size() - fExportExt.size()), V)) Largest = std::max(Largest, V);
      }
      closedir(Dir);
    }
    fNextN = Largest + 1;
    fRequest = rqNumbered;
    fCloseKeep = true;
    // The first file is opened here already, so a folder that cannot be written to ends the run at
    // once. ForceDir, fExportExt and fNextN must be set by then.
    fCurrentStream = NumberedFile();
    return fCurrentStream != nullptr;
  }

  // Mode 3 starts on the mbox entry with no suggested name, and the entry chosen there is not
  // remembered for later dialogs.
  int Index = ForceMode == 3 ? 2 : LastFilterIndex();
  std::u16string Name = M && ForceMode != 3 ? SubjectFileName(M, SaveAsDefaultExt(Index)) : std::u16string();
  std::u16string Dir = CheckDirectory(LastSaveDir()) == 1 ? LastSaveDir() : std::u16string();
  bool Append = false;
  for (;;) {
    if (!MsgViewerHooks().SaveMessageFileDialog(fOwner, GetLngString(kMsgSaveMessageAs), Dir, Name,
                                                SaveAsFilterText(), Index))
      return false;
    if (ForceMode != 3) LastFilterIndex() = Index;
    // The extension is settled before the existence check, so the question names the very file
    // that will be opened.
    Name = SetFileExtension(Name, SaveAsDefaultExt(Index));
    std::u16string D, N, E;
    SplitFileNameW(Name, D, N, E);
    LastSaveDir() = D;
    Dir = D;
    if (!IsExistingFile(Name)) break;
    const int A = AskYesNoCancel(FormatW(GetLngString(kMsgOverwrite), {Name}), fOwner);
    if (A == IDCANCEL) return false;
    if (A == IDYES) break;
    // A .msg or .eml file holds one message, so appending is not offered and No leads back to the
    // dialog.
    if (Index == 1 || Index == 3) continue;
    const int B = AskYesNoCancel(FormatW(GetLngString(kMsgAppend), {Name}), fOwner);
    if (B == IDCANCEL) return false;
    if (B == IDYES) {
      Append = true;
      break;
    }
  }
  fCurFName = Name;
  fFilter = Index;
  // foAlways opens an existing file with its content intact, which appending needs. Replacing is
  // done below by cutting the size to 0.
  auto F = std::make_unique<TBufStream>(Name, foRead | foWrite | foAlways, emAfterCreation, 8192);
  if (F->Status() != 0) return false;
  switch (Index) {
    case 1:
    case 3:
      if (HasContent(*F)) F->SetSize(0);
      // The file itself becomes the stream of the first message, and no combined file is kept.
      fCurrentStream = std::move(F);
      fRequest = rqThisFile;
      fCloseKeep = true;
      return true;
    case 2: fRequest = rqMbox; break;
    case 6:
      fRequest = rqHtml;
      fNeedContents = true;
      break;
    default:
      fRequest = rqText;
      fNeedContents = true;
      fTextUTF8 = Index == 5;
      break;
  }
  fCloseKeep = fRequest != rqHtml;
  if (HasContent(*F)) {
    if (Append) {
      // The line break separates the old content from the first message added now.
      F->Seek(0, soEnd);
      WriteCrLf(*F);
    } else {
      F->SetSize(0);
    }
  }
  fComboStream = std::move(F);
  // An mbox message is gathered in memory first, since its lines can be quoted only when it is
  // copied over. Text and HTML need no stream.
  if (!fNeedContents) fCurrentStream = std::make_unique<TMemoryStream>();
  return true;
}

void TMsgSaveAsHooker::TaskRequestStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) {
  if (fCancelled) {
    Cancel(ATask);
    return;
  }
  switch (fRequest) {
    case rqFirst: {
      bool Ok = false;
      // Ok is filled through a reference and read right after the call, so the dialogs must have
      // finished by then. Exceptions are turned into a message box inside the callback and count
      // as a refusal.
      SyncExec(nullptr, [&](TObject *) {
        try {
          Ok = ChooseTarget(AData);
        } catch (const Exception &E) {
          ErrorBox(E.Message(), fOwner);
          Ok = false;
        }
      });
      if (!Ok) {
        Cancel(ATask);
        return;
      }
      // The task is told to deliver content and gets no stream. Writing happens in requests whose
      // AData is a TMsgContent.
      if (fNeedContents) {
        if (auto *T = dynamic_cast<TDataContainer *>(ATask)) T->SetBool(exportv::DeliverContent, true);
        return;
      }
      OutStream = std::move(fCurrentStream);
      return;
    }
    case rqNumbered: OutStream = NumberedFile(); return;
    case rqThisFile: return;  // one file for one message: a second message gets none
    case rqMbox: OutStream = std::make_unique<TMemoryStream>(); return;
    case rqText:
      if (auto *C = dynamic_cast<TMsgContent *>(AData)) {
        auto *X = dynamic_cast<TStdMsgExportAction *>(ATask);
        WriteText(*C, X ? X->fFolder : nullptr);
      }
      return;
    case rqHtml:
      if (auto *C = dynamic_cast<TMsgContent *>(AData)) WriteHtml(*C);
      return;
  }
}

void TMsgSaveAsHooker::TaskGotStream(TObject *, TObject *AData, std::unique_ptr<TStream> &OutStream) {
  // fRequest is already rqMbox when the first message returns, so that message takes the same path
  // as the later ones. In the other modes the stream is only released, which closes a message's
  // file.
  if (fRequest == rqMbox && fComboStream && OutStream) {
    if (auto *M = dynamic_cast<TMailMessage *>(AData)) AppendMboxMessage(*fComboStream, M, *OutStream);
  }
  OutStream.reset();
}

void TMsgSaveAsHooker::WriteText(TMsgContent &C, TMailFolder *F) {
  if (!fComboStream) return;
  TUser *U = F ? F->User : C.AnyUser();
  // The hooker's own template comes first, then the folder's, then the root account's. If all are
  // empty nothing is written for this message.
  std::u16string Tpl = GetWStr(kSaveTemplateValue);
  if (Tpl.empty() && F) Tpl = SaveTemplateW(F);
  if (Tpl.empty() && RootUser()) Tpl = TAccountSettings(*RootUser()).GetSaveTemplateW();
  if (Tpl.empty()) return;
  std::unique_ptr<IAccountTemplate> P = TemplateServices().CreateAccountTemplate();
  if (!P) return;
  P->SetAccountData(U, F);
  P->AssignMsg(&C, false);
  const std::u16string Text = P->Parse(Tpl);
  // A break before the entry and one after it put an empty line between two messages.
  if (HasContent(*fComboStream)) WriteCrLf(*fComboStream);
  fComboStream->WriteString(fTextUTF8 ? Utf16ToUtf8(Text) : ContainerWideToAnsi(Text));
  WriteCrLf(*fComboStream);
}

void TMsgSaveAsHooker::WriteHtml(TMsgContent &C) {
  if (!fComboStream) return;
  std::u16string D, N, E;
  SplitFileNameW(fCurFName, D, N, E);
  // Saving to "Plans.html" puts the images in "Plans.files" beside it.
  const std::u16string LinkDir = N + u".files";
  THtmlExport H = MessageAsHtml(C, LinkDir);
  // Written before the image folder is made, so the page is kept even when that folder cannot be
  // created.
  fComboStream->WriteString(H.Html);
  if (H.Files.empty()) return;
  const std::u16string FilesDir = AppendPathW(D, LinkDir);
  if (!ForceDirectoriesLogged(FilesDir)) return;
  for (const auto &[Name, Data] : H.Files) {
    if (fHtmlNames.count(Name)) continue;  // an earlier message of this file gave that name
    fHtmlNames.insert(Name);
    TBufStream Out(AppendPathW(FilesDir, Name), foWrite | foNew, emAfterCreation, 16384);
    if (Out.Status() == 0) Out.WriteString(Data);
  }
}

// ---- MIME forward

namespace {

// Carries the collected messages from the hooker to the main form, where it opens the forward
// editor and attaches them. It owns the streams and flag actions until the editor takes them.
class TMimeFwdTask : public TSmallTask {
public:
  const char *ClassName() const override { return "TMimeFwdTask"; }
  void MainAction() override {
    TUser *U = fUser;
    if (!U && fMsgFolder) U = fMsgFolder->User;
    if (!U) U = DefaultUser();
    IMsgEditor *E = MsgEditorHooks().OpenEditor(U, cemForward);
    // Without an editor the streams and flag actions are freed along with the task.
    if (!E) return;
    E->SetUser(U);
    TMsgEditOptions O = MeoBit(meoIsForward);
    if (fKludges) O |= MeoBit(meoKludges);
    E->ForwardFromBase(U, fMsgFolder, fMsgBaseIndex, fMsgBaseUID, O, fTemplate);
    std::vector<std::unique_ptr<TAttach>> Parts;
    int N = 0;
    for (auto &S : fStreams) {
      char Name[32];
      std::snprintf(Name, sizeof Name, "Message%2.2d.eml", ++N);
      S->SetPosition(0);
      // Releasing leaves the list entry empty, so clearing the list below frees nothing the
      // attachment still uses. The attachments are named "Message01.eml", "Message02.eml" and so
      // on.
      auto A = std::make_unique<TAttachRawStream>(S.release(), true);
      A->SetBasicsW(Utf8ToUtf16(Name), u"message/rfc822", dteBase64);
      Parts.push_back(std::move(A));
    }
    fStreams.clear();
    E->AddAttachments(std::move(Parts));
    E->SetSentActions(std::move(fFlagActions));
    E->Show();
  }
  std::vector<std::unique_ptr<TMemoryStream>> fStreams;
  std::vector<std::unique_ptr<TMailMessageAction>> fFlagActions;
  TMailFolder *fMsgFolder = nullptr;
  std::int32_t fMsgBaseIndex = -1;
  std::uint32_t fMsgBaseUID = 0;
  std::u16string fTemplate;
  bool fKludges = false;
  TUser *fUser = nullptr;
};

}  // namespace

void TMsgMimeForwardHooker::TaskRequestStream(TObject *, TObject *AData, std::unique_ptr<TStream> &OutStream) {
  if (fCancelled) return;
  auto S = std::make_unique<TMemoryStream>();
  // Kept as a bare pointer to recognise the stream when it comes back. Ownership goes to the
  // caller.
  fPending = S.get();
  OutStream = std::move(S);
  auto *M = dynamic_cast<TMailMessage *>(AData);
  if (!M) return;
  // A message joins the first flag action that accepts it. Only when none does is a new one made
  // from the message's own folder.
  for (auto &A : fFlagActions)
    if (A->AddMsg(M)) return;
  if (!M->Folder) return;
  if (std::unique_ptr<TMailMessageAction> A = M->Folder->GetMessageAction(u"flag")) {
    A->SetDword(stdv::FlagsOn, 0x80);
    A->AddMsg(M);
    fFlagActions.push_back(std::move(A));
  }
}

void TMsgMimeForwardHooker::TaskGotStream(TObject *, TObject *, std::unique_ptr<TStream> &OutStream) {
  // The comparison is what makes the cast valid, because the pending stream was created as a
  // TMemoryStream. Any other stream stays with the caller.
  if (OutStream && OutStream.get() == fPending) {
    fStreams.emplace_back(static_cast<TMemoryStream *>(OutStream.release()));
    fPending = nullptr;
  }
}

void TMsgMimeForwardHooker::ExecFinished() {
  TMsgMultiTaskHooker::ExecFinished();
  // A cancelled run opens no editor, and what was collected is freed with the hooker.
  if (fCancelled) return;
  auto T = std::make_unique<TMimeFwdTask>();
  T->fStreams = std::move(fStreams);
  T->fFlagActions = std::move(fFlagActions);
  T->fUser = static_cast<TUser *>(GetPtr(mimefwdv::Account));
  T->fMsgFolder = static_cast<TMailFolder *>(GetPtr(mimefwdv::Folder));
  // Index 0 is a real message, so a missing value must become -1 and not 0.
  T->fMsgBaseIndex = HasIndex(mimefwdv::Index) ? GetInt(mimefwdv::Index) : -1;
  T->fMsgBaseUID = GetDword(mimefwdv::BaseUID);
  T->fTemplate = GetWStr(mimefwdv::Template);
  T->fKludges = GetBool(mimefwdv::Kludges);
  AutoMakerServices().AddSmallTaskToMainForm(std::move(T));
}
