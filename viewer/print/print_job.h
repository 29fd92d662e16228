#pragma once
// A print job: one message, one part of it, a selection, a note or a
// picture on its way to the printer, with its own copy of the print
// settings, its options and its page range. Reading the job turns the
// message into one printable HTML document in memory: an HTML part gets a
// header block from the print template, a plain-text part becomes styled
// HTML with quote levels, rules and the signature block, a picture an image
// page, anything else escaped raw text.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/config_db_items.h"
#include "foundation/streams.h"
#include "model/folder_settings.h"

class TAttach;
class TMsgContent;
class TUser;

namespace viewer {

// The options of a job, one bit each (member n is bit n).
enum TPrintMsgOption : int {
  pimManual,        // interactive: the print dialog, and a second copy of the document for after it
  pimNoPrintDlg,    // with pimManual: print at once
  pimPreview,       // into the print preview instead of the printer
  pimCancelled,     // dropped with any job whose print dialog is cancelled
  pimPrintDelFile,  // the job's file is deleted when the job is freed
  pimTextOnly,      // carried with the job
};
using TPrintMsgOptions = std::uint8_t;
constexpr TPrintMsgOptions PrintOption(TPrintMsgOption O) { return static_cast<TPrintMsgOptions>(1u << O); }

// The value of a part that holds its tab among the parts the view shows.
constexpr std::int32_t kPartViewTab = 3077;
// The viewer profile of a caller that has none.
constexpr std::int32_t kNoViewerProfile = -2;

using TNotifyEvent = std::function<void(TObject *Sender)>;
using TPrnPageEdit = std::function<void(void *aSaveObj)>;

class TPrintMsgData : public TObject {
public:
  // A job for the message at APos of AFolder's base, or in the file AFName
  // (a name that refers to an open stream by number is refused: a job takes
  // its stream through SetSourceStream).
  TPrintMsgData(std::int32_t APos, TMailFolder *AFolder, const std::u16string &AFName, std::int32_t ATab,
                bool AKludges, TUser *AFUser, std::int32_t AVProfileID);
  // A job for a loaded message (one use of it held), account and folder its own.
  static std::unique_ptr<TPrintMsgData> CreateFromContent(TMsgContent *AContent, std::int32_t ATab, bool AKludges);
  // A job sharing pmd's message, with its tab, account and folder.
  static std::unique_ptr<TPrintMsgData> CreateFromPrintMsgData(TPrintMsgData &pmd);
  // Deletes the job's file with pimPrintDelFile (only inside the program's
  // temporary folder) and drops the job's use of its message.
  ~TPrintMsgData() override;
  TPrintMsgData(const TPrintMsgData &) = delete;
  TPrintMsgData &operator=(const TPrintMsgData &) = delete;

  // The job's own print settings; setting copies them (nil is ignored).
  TMsgPrintControl &PrintControl() { return *fCtl; }
  void SetCtl(TMsgPrintControl *V);
  // The message is read from this stream when the job has none loaded.
  void SetSourceStream(std::unique_ptr<TStream> S) { fSourceStream = std::move(S); }

  // The viewer settings of the printout: the profile the print settings
  // name, the caller's (-1), the program's (0), or the one of the message's
  // charset.
  TMsgViewerSettings FillViewSettings();
  // Builds fText; false when no message could be loaded or no document made
  // (then the job holds no message either).
  bool ReadData();

  TMsgContent *M = nullptr;
  std::int32_t fPos = -1;
  TMailFolder *fFolder = nullptr;
  TUser *fUser = nullptr;
  std::int32_t fStartPage = 1, fLastPage = 2147483647;
  std::u16string fFName;
  std::int32_t fTab = 0;
  bool fKludges = false;
  std::unique_ptr<TMemoryStream> fText;
  std::u16string fSelectionW;
  std::string fCharsetStr;
  std::int32_t fVProfileID = kNoViewerProfile;
  TPrintMsgOptions Options = 0;
  TNotifyEvent PrnSetup;
  TPrnPageEdit PageSetup;
  std::int32_t PrnGroup = 0;

private:
  TPrintMsgData();
  void UseMessage(TMsgContent *AContent);
  void DropMessage();
  // Writes one part in the first form that takes it; false when none made a document.
  bool WritePart(TAttach &Part);
  // The job's print template run over the message, with Body as its text;
  // in HTML mode the raw header lines come through "%HEADERS".
  std::u16string ApplyPrintTemplate(const std::u16string &Body, bool Html);
  void WritePlainDocument(const std::u16string &Body);
  void WriteHtmlDocument(TAttach &Part);
  bool WriteRawDocument(TAttach &Part);
  std::u16string RawHeaderW();

  std::unique_ptr<TMsgPrintControl> fCtl;
  std::unique_ptr<TStream> fSourceStream;
};

// A line of at least ten "-" and "=" whose balance, counted from its end
// ("=" up, "-" down), stays within two: printed as a rule.
bool IsRuleLine(std::u16string_view Line);
// A plain-text line as pure ASCII HTML: leading blanks as "&nbsp;", runs of
// blanks kept, addresses in anchors, characters above 127 as references.
std::string WriteTextLine(std::u16string_view Line);

}  // namespace viewer
