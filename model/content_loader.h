#pragma once
// The message content loader: turns one stored message (a stream or a file)
// into a TMsgContent, the flat list of parts in display order with the
// message's header values and the choice of the body text. The parser builds
// the part tree; the loader decides what each part of it becomes. Security
// parts (S/MIME, OpenPGP) go through TSecureContentHooks, filled by the
// secure-content code; the viewer, tag and preference sides it needs are
// reached through TMsgLoaderServices.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "model/attachment_storage.h"
#include "model/attachments.h"

class TRFCMessage;
class TRFCMessagePart;
class TAbstractXLAT;
class TFolderBase;
class TStringContainer;
class TUser;
class TMailFolder;
class TMsgContent;
class TMsgContentLoader;

// Loader options, bit by bit.
using TMsgLoadOptions = std::uint32_t;
constexpr TMsgLoadOptions mloDetachSignatures = 1;
constexpr TMsgLoadOptions mloTextAttachmentsOnly = 2;
constexpr TMsgLoadOptions mloOptVerify = 4;
constexpr TMsgLoadOptions mloForceHTML = 8;
constexpr TMsgLoadOptions mloForceText = 16;
constexpr TMsgLoadOptions mloHTMLAsAttach = 32;
constexpr TMsgLoadOptions mloForceDecryption = 64;
constexpr TMsgLoadOptions mloShowRFC822Header = 128;

enum TMessageSecurityFlag : std::uint32_t {
  msgsfSigned = 1,
  msgsfEncrypted = 2,
  msgsfUsesPGP = 4,
  msgsfUsesSMIME = 8,
};

using TMsgCopyHeaderOptions = std::uint32_t;
constexpr TMsgCopyHeaderOptions choNoContent = 1;
constexpr TMsgCopyHeaderOptions choSubjectOnly = 2;
constexpr TMsgCopyHeaderOptions choAddEmptyLine = 4;

// Values of a loaded message and of its parts.
namespace content_id {
constexpr std::int32_t RawHeader = 3026;
constexpr std::int32_t UnparsedCount = 3027;
constexpr std::int32_t Account = 3038;
constexpr std::int32_t LoadTime = 3048;
constexpr std::int32_t MessageDate = 3049;
constexpr std::int32_t Priority = 3056;
constexpr std::int32_t HasBodyText = 3062;
constexpr std::int32_t TagText = 3078;
constexpr std::int32_t IsBodyText = 3036;
constexpr std::int32_t IsAlternative = 3045;
constexpr std::int32_t SourceSize = 3061;
constexpr std::int32_t PartNumber = 3064;
constexpr std::int32_t SecondXTable = 3066;
constexpr std::int32_t CharsetFixed = 3076;
constexpr std::int32_t UnparsedName = 220000;
constexpr std::int32_t UnparsedValue = 320000;
}  // namespace content_id

// Alternative display modes: 0 HTML only, 1 HTML then plain text, 2 plain
// text then HTML, 3 plain text only.
enum THtmlViewMode : int { hvmHtmlOnly = 0, hvmHtmlAndText = 1, hvmTextAndHtml = 2, hvmTextOnly = 3 };

// What the loader needs of the preferences, the folders, the viewer and the
// tag manager; the owning subsystems fill the hooks when they start.
struct TMsgLoaderServices {
  // Preferences: the mode for messages whose only body is HTML, and for
  // messages with both an HTML and a plain body.
  std::function<int()> HtmlViewMode = [] { return int(hvmHtmlAndText); };
  std::function<int()> TextHtmlViewMode = [] { return int(hvmHtmlAndText); };
  // The folder lies on an IMAP server.
  std::function<bool(TMailFolder *)> IsImapFolder = [](TMailFolder *) { return false; };
  // The folder's unique id (two 32-bit halves) and full searchable name.
  std::function<std::uint64_t(TMailFolder *)> FolderUniqueID = [](TMailFolder *) { return std::uint64_t(0); };
  std::function<std::u16string(TMailFolder *)> FolderFullName = [](TMailFolder *) { return std::u16string(); };
  // A named user-interface text ("RSSSummary").
  std::function<std::u16string(const std::string &)> NamedUIString = [](const std::string &N) {
    return std::u16string(N.begin(), N.end());
  };
  // Tag manager: whether a tag text carries any (or, with AllOf, all) of the tag ids.
  std::function<bool(const std::u16string &TagText, const std::vector<std::u16string> &TagIDs, bool AllOf)>
      HasTags = [](const std::u16string &, const std::vector<std::u16string> &, bool) { return false; };
  // The folder's default view charset (a charset name, empty for none).
  std::function<std::string(TMailFolder *)> FolderViewCharset = [](TMailFolder *) { return std::string(); };
  // Save templates: the folder's (empty for none) and the account's.
  std::function<std::u16string(TMailFolder *)> FolderSaveTemplate = [](TMailFolder *) { return std::u16string(); };
  std::function<std::u16string(TUser *)> AccountSaveTemplate;  // default: the account's settings
  // The configuration's header definition of the name marks it as an address list.
  std::function<bool(const std::string &Name)> HeaderIsAddressList;  // default: the configuration database
  // The full text of a message link made of the values of Url (29 folder,
  // 30 Message-ID, 21 base UID, 44 base index, 28 From, 17 Subject, 14 To,
  // 34 date, 31 size); the link subsystem fills it, empty until then.
  std::function<std::u16string(TDataContainer &Url)> CompileMsgIDURL = [](TDataContainer &) {
    return std::u16string();
  };
};
TMsgLoaderServices &MsgLoaderServices();

// The HTML part viewer shows a part as HTML: type TEXT or PARTIAL with
// subtype HTML or X-HTML, or a file name ending in .HTML, .HTM or .SHTML.
bool MsgHTMLViewerCanView(TAttach &Part);

// Security parts of the part walk. Each hook answers true when it handled
// the part (adding what it makes through Loader.RegisterPart); false lets
// the loader treat the part as an attachment (leaf types) or walk its
// children (multiparts). Depth is the nesting level of message layers.
struct TSecureContentHooks {
  using THandler = std::function<bool(TMsgContentLoader &Loader, TMsgContent &Content, TRFCMessage &Msg,
                                      TRFCMessagePart &Part, TAttachList *List, int Depth)>;
  THandler SMimeEnvelope;     // application/(x-)pkcs7-mime
  THandler PgpKeys;           // application/pgp-keys
  THandler PgpEncrypted;      // multipart/encrypted
  THandler SignedMultipart;   // multipart/signed
};
TSecureContentHooks &SecureContentHooks();

// Message layers (decrypted or unwrapped messages inside messages) are
// opened at most this deep.
constexpr int kMaxContentLayers = 16;

// A selection of text taken from a message viewer or editor, handed to
// templates and message actions that may outlive the window it came from.
// Holders share it through a use count that any thread may change: IncUse
// when taking it, DecUse when letting go; DecUse frees it at 0. An object
// whose count was never raised is released with Free. The viewer's
// selection derives from it.
class TMsgTextSelection : public TDataContainer {
public:
  // The selection range as two integers.
  struct TSelRange {
    std::int32_t X = 0;
    std::int32_t Y = 0;
  };

  TMsgTextSelection() = default;
  // A selection destroyed while still in use is logged (a destructor cannot raise).
  ~TMsgTextSelection() override;
  const char *ClassName() const override { return "TMsgTextSelection"; }

  void IncUse();
  // Raises "TMsgTextSelection.DecUse negative reference counter" (and keeps
  // the count) when nobody holds the selection.
  void DecUse();
  // Deletes a selection nobody holds; raises "Multi-use selection cannot be
  // destroyed" (and keeps it) while its count is not 0.
  void Free();
  std::int32_t UseCount() const { return fUseCount.load(); }

  // The selected text as 8-bit text in the selection's charset, and as UTF-16.
  virtual std::string GetText() = 0;
  virtual std::u16string GetTextW() = 0;
  // The charset name of GetText.
  virtual std::string GetCharset() = 0;
  virtual TSelRange GetSelection() = 0;
  // The HTML of the selection as UTF-8.
  virtual std::string GetSelectedHtmlA() = 0;
  // Writes the data of the embedded image AImageID into OutStream; true when
  // there is one (the base has none).
  virtual bool GetImageStream(const std::string &AImageID, TStream &OutStream);
  // The URL of the message the text comes from (the base has none).
  virtual std::u16string GetMessageURL();

private:
  std::atomic<std::int32_t> fUseCount{0};
};

// Field kinds of GetFieldListW: the standard headers, or kfkOther for a
// named unrecognised field.
constexpr int kfkOther = -1;

class TMsgContent : public TTreeDataContainer {
public:
  TMsgContent();
  ~TMsgContent() override;
  const char *ClassName() const override { return "TMsgContent"; }

  void IncUse();
  // Frees the content at zero; raises Exception below zero.
  void DecUse();
  std::int32_t UseCount() const { return fUseCount.load(); }

  // Fills the charset from the message, sets the table and body-text flags
  // of TEXT parts, then appends.
  int AddPart(std::unique_ptr<TAttach> A) override;
  // By a "cid:" reference to its content id (exact, else ignoring case) or by
  // its exact content location; nullptr when none.
  TAttach *FindPart(const std::u16string &ID);
  // Header lines of value 3026 as choosen by Options, each with CR LF.
  void CopyHeaders(TStream &OutStream, TMsgCopyHeaderOptions Options);
  // The text of the first TEXT part, cached.
  std::u16string TextW();
  // Puts the parts in display order, picks the body and names the parts.
  void Normalise(TMsgLoadOptions Options);
  // Message flag bits found in the parts (signed, encrypted, attachment).
  std::uint32_t CheckAttrs();
  std::int64_t MaxPartPos();
  bool IsRSSItem();
  bool HasTags(const std::vector<std::u16string> &ATagIDs, bool AllOf);
  TUser *AnyUser();
  // Stores the normalised table index as 3035 and hands it to every body
  // text part whose charset was not fixed.
  void SetDefCharset(std::uint32_t NewXlat);
  // The parts' table unless it is the neutral one; then the folder's default view charset.
  TAbstractXLAT *GetDefaultXTable(bool AllowRecursion) override;
  // Value ID decoded in the message's table (address fields as addresses).
  std::u16string GetStdFieldW(std::int32_t ID);
  // The values of a header by name, decoded, joined by ASeparator.
  std::u16string GetFieldW(const std::u16string &AField, const std::u16string &ASeparator);
  // Appends the values of a field kind (kfkOther: the unrecognised fields
  // named AField) to L, trimmed, empty ones skipped; with Decode they are
  // decoded in the message's table. True when any value was found.
  bool GetFieldListW(const std::u16string &AField, int Kind, std::vector<std::u16string> &L, bool Decode);
  // The raw values of the named standard fields, trimmed, joined by ", ".
  std::u16string GetAddressList(const std::vector<std::u16string> &F);
  // Joins each inline group of TEXT parts of the subtype into one combined part.
  void CombineTextParts(std::uint32_t SubType);
  // The message link of the message; with GetBaseIndex it names the base index too.
  std::u16string MsgIDURL(bool GetBaseIndex);
  // Holds S (with a use count) instead of the previous selection.
  void SetSelection(TMsgTextSelection *S);
  TMsgTextSelection *Selection() const { return fSelection; }
  // Security of the loaded message (secure_content.cpp): TMessageSecurityFlag
  // bits over the content's and the parts' objects.
  std::uint32_t SecurityFlags();
  // Checks the first signature object of each part; SignedOK only when every
  // part has one and every check passed.
  void Verify(bool &HasSignature, bool &SignedOK);
  // The first signature object, in part order, that exports in the format.
  bool ExportSignatureEx(std::int32_t AExportFormat, TStream *ExportOutStream);
  // Decrypts the first part that can be decrypted into OutStream; raises
  // EMS_CannotDecrypt when an object offered decryption and none succeeded,
  // EMS_NotEncrypted when nothing could be decrypted.
  void Decrypt(TStream &OutStream, bool VerifySignature, bool &HasSignature, bool &SignedOK);
  // The message rebuilt around decrypted data: its headers (merged with the
  // data's own, or with a new content type), " (decrypted)" after the
  // Subject, then the body. Written to OutStream (left at 0) or a stream of
  // its own; stored into DestFolder when given.
  void SaveDecrypted(TStream &InStream, TMailFolder *DestFolder, TStream *OutStream);
  // Takes a part out of the list, handing it to the caller.
  std::unique_ptr<TAttach> TakePart(int Idx);

  bool fForceTextDecryption = false;
  TUser *User = nullptr;
  TMailFolder *Folder = nullptr;
  std::u16string SourceFileW;
  std::int32_t BaseIndex = -1;
  std::uint32_t BaseUID = 0;
  std::uint32_t ServerUID = 0;
  std::uint32_t BaseFlags = 0;
  std::uint64_t BaseUserFlags = 0;
  // For callers that need the message's source again, and its release.
  std::function<void(TMsgContent &Sender, TStream *&SourceStream)> OnRequestSourceStream;
  std::function<void(TMsgContent &Sender, TStream *SourceStream)> OnReleaseSourceStream;

private:
  std::atomic<std::int32_t> fUseCount{0};
  std::u16string xfTextW;
  TMsgTextSelection *fSelection = nullptr;
};

// Writes a loaded message as text through a save template (the given one,
// else the folder's, else the account's): 8-bit in the named charset, or
// FF FE and UTF-16 when there is no such table (or the name is "*").
void SaveMsgContentAsTextEx(TMsgContent *Content, TStream *Stream, TUser *User, const std::string &CharsetName,
                            const std::u16string &Template, TMailFolder *Folder);
void SaveMsgContentAsText(TMsgContent *Content, TStream *Stream, TUser *User, const std::u16string &Template,
                          TMailFolder *Folder);

// Offers a part object for a parsed part; leaving Attach empty lets the loader make its own.
using TMCLCreateAttachEvent = std::function<void(TMsgContentLoader &Loader, TMsgContent &Content,
                                                 TRFCMessagePart &Part, std::unique_ptr<TAttach> &Attach)>;

class TMsgContentLoader : public TDataContainer {
public:
  TMsgContentLoader() = default;
  explicit TMsgContentLoader(TMsgLoadOptions AOptions) : Options(AOptions) {}
  const char *ClassName() const override { return "TMsgContentLoader"; }

  // The loaded message, nullptr without a stream or a message. The caller owns it.
  std::unique_ptr<TMsgContent> LoadFromStream(TStream *AStream);
  // The loader's own values still load from their stream form.
  using TDataContainer::LoadFromStream;
  std::unique_ptr<TMsgContent> LoadFromFileW(const std::u16string &AFileW);
  // The message at AMsgIndex of the folder's base, with the index values;
  // nullptr without a folder or when the message cannot be read.
  std::unique_ptr<TMsgContent> LoadFromFolderByIndex(TMailFolder *AFolder, std::int32_t AMsgIndex);
  // The message at AMsgIndex of a message base, with the index values and
  // the attribute check; nullptr when the message cannot be read.
  std::unique_ptr<TMsgContent> LoadFromMsgBaseByIndex(TFolderBase *MB, std::int32_t AMsgIndex);
  // The part objects of a message read from a base: remote parts, else
  // encoded windows of the base file.
  void OnCreateBaseAttach(TMsgContentLoader &Loader, TMsgContent &Content, TRFCMessagePart &Part,
                          std::unique_ptr<TAttach> &Attach);
  virtual bool CanBeProcessed(TRFCMessage &) { return true; }
  // A new memory stream with the decoded body at 0; nullptr on any failure.
  virtual std::unique_ptr<TMemoryStream> GetPartStream(TRFCMessagePart &APart, TRFCMessage &Msg);
  virtual bool LoadContent(TRFCMessage &RfcMsg, TMsgContent &AContent);

  // Walks one part: what it becomes goes to List when given, else to Content.
  void WalkPart(TMsgContent &Content, TRFCMessage &Msg, TRFCMessagePart &Part, TAttachList *List, int Depth);
  // Sets the position, size, deletable flag and file name of A, then adds it
  // to List or to the content.
  void RegisterPart(TMsgContent &Content, TRFCMessagePart &Part, std::unique_ptr<TAttach> A, TAttachList *List);
  // The attachment object of a leaf part.
  std::unique_ptr<TAttach> MakeAttachment(TMsgContent &Content, TRFCMessage &Msg, TRFCMessagePart &Part);

  static void SCtoDC(TStringContainer &SC, TDataContainer &DC);
  static void StoreUnparsed(TRFCMessagePart &P, TDataContainer &D);
  TUser *AnyUserNotNil();

  bool Encrypted = false;
  std::u16string SourceFileW;
  std::int64_t SourceFileOffset = 0;
  std::int32_t fMsgIndex = -1;
  TUser *User = nullptr;
  TMailFolder *Folder = nullptr;
  std::uint32_t ServerUID = 0;
  TMCLCreateAttachEvent OnCreate;
  TMsgLoadOptions Options = 0;
  // Parent window for security prompts (opaque here).
  TForm *Form = nullptr;
  // Message layers above this loader (0 for a stored message); nested
  // loaders of decrypted or unwrapped data count one more.
  int Layer = 0;

private:
  void WalkAlternative(TMsgContent &Content, TRFCMessage &Msg, TRFCMessagePart &Part, TAttachList *List, int Depth);
  void AddPartialNotice(TMsgContent &Content, TRFCMessage &Msg, TRFCMessagePart &Part, TAttachList *List);
  void CheckTNEF(TMsgContent &Content, TRFCMessage &Msg);
  void MarkInlineGroups(TRFCMessagePart &P, const std::string &Path, int Depth);
};
