#pragma once
// The observers of "export" runs that save messages to files and forward
// several messages as attached messages. The save-as hooker asks once for a
// file or folder and writes one of the formats (one file per message, an
// mbox file, text in the ANSI code page or UTF-8, HTML with its images
// beside it); the MIME-forward hooker collects the messages and opens the
// editor with them attached.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/tasks/task_executor.h"

class TDosStream;
class TMailFolder;
class TMailMessage;
class TMsgContent;

// The save dialog's filter (the %d is the ANSI code page) and the default extension of each of its entries.
std::u16string SaveAsFilterText();
std::u16string SaveAsDefaultExt(int FilterIndex);

// The mbox "From " line of a message: its From address and receive date.
std::string MboxFromLine(TMailMessage *M);
// Appends the message in S to Out as an mbox entry: the From line, then each
// line ending in one LF, lines beginning "From " quoted with ">".
void AppendMboxMessage(TStream &Out, TMailMessage *M, TStream &S);

// The HTML of a message for the HTML format: its HTML body with the images it
// names by content ID linked into LinkDir (each image's data in Files under a
// safe, unique name), or its text as preformatted HTML.
struct THtmlExport {
  std::string Html;
  std::vector<std::pair<std::u16string, std::string>> Files;
};
THtmlExport MessageAsHtml(TMsgContent &C, const std::u16string &LinkDir);

class TMsgMultiTaskHooker : public TTaskExecHooker {
public:
  TMsgMultiTaskHooker(std::shared_ptr<TPellamEvent> AStopEvent, const TTaskList &ATasks);
  const char *ClassName() const override { return "TMsgMultiTaskHooker"; }
  void FillTaskList(TTaskList &AList) override;
  void ExecCancelled() override;
  bool StopThreadOnFinish() override { return true; }
  TTaskList fTasks;
  bool fCancelled = false;
};

class TMsgSaveAsHooker : public TMsgMultiTaskHooker {
public:
  TMsgSaveAsHooker(HWND AOwner, std::shared_ptr<TPellamEvent> AStopEvent, const TTaskList &ATasks);
  const char *ClassName() const override { return "TMsgSaveAsHooker"; }
  void TaskRequestStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;
  void TaskGotStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;
  void TaskError(TObject *, std::int32_t, const std::u16string &) override {}

  HWND fOwner = 0;
  // 0 ask with the save dialog, 1 .msg files and 2 .eml files in a folder, 3 the save dialog on mbox.
  int ForceMode = 0;
  std::u16string ForceDir;
  std::string fCharset;

protected:
  ~TMsgSaveAsHooker() override;

private:
  enum TRequestMode { rqFirst, rqNumbered, rqThisFile, rqMbox, rqText, rqHtml };
  bool ChooseTarget(TObject *AData);
  void Cancel(TObject *ATask);
  std::unique_ptr<TStream> NumberedFile();
  void WriteText(TMsgContent &C, TMailFolder *F);
  void WriteHtml(TMsgContent &C);

  TRequestMode fRequest = rqFirst;
  std::unique_ptr<TStream> fCurrentStream;
  std::unique_ptr<TDosStream> fComboStream;
  bool fComboStreamCancelled = false;
  bool fNeedContents = false;
  bool fTextUTF8 = false;
  bool fCloseKeep = true;  // finished streams are closed and kept
  int fFilter = 0;
  std::u16string fCurFName;
  int fNextN = 1;
  std::u16string fExportExt;
  std::set<std::u16string> fHtmlNames;
};

// Values of the MIME-forward hooker.
namespace mimefwdv {
constexpr std::int32_t Folder = 403;
constexpr std::int32_t Template = 409;
constexpr std::int32_t Kludges = 416;
constexpr std::int32_t Index = 432;
constexpr std::int32_t BaseUID = 462;
constexpr std::int32_t Account = 499;
}  // namespace mimefwdv

class TMsgMimeForwardHooker : public TMsgMultiTaskHooker {
public:
  using TMsgMultiTaskHooker::TMsgMultiTaskHooker;
  const char *ClassName() const override { return "TMsgMimeForwardHooker"; }
  void TaskRequestStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;
  void TaskGotStream(TObject *ATask, TObject *AData, std::unique_ptr<TStream> &OutStream) override;
  void ExecFinished() override;

  std::vector<std::unique_ptr<TMemoryStream>> fStreams;
  std::vector<std::unique_ptr<TMailMessageAction>> fFlagActions;

protected:
  ~TMsgMimeForwardHooker() override = default;

private:
  TMemoryStream *fPending = nullptr;
};
