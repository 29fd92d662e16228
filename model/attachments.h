#pragma once
// The tree of a loaded message: TTreeDataContainer is a typed value container
// with child parts and the security objects found in it; TAttach is one part
// (a file to send, a MIME part, a remote part, ...). Where a part's bytes live
// is fixed by the descendants; this base knows names, types, encodings, sizes
// and identifiers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/data_container.h"
#include "foundation/streams.h"
#include "model/security_objects.h"
#include "msgformat/part_items.h"
#include "platform/message_loop.h"

class TAttach;
class TDecryptor;
class TAbstractXLAT;

using TAttachList = std::vector<std::unique_ptr<TAttach>>;
using TSecurityObjectList = std::vector<std::unique_ptr<TMailSecurityObject>>;

class TTreeDataContainer : public TDataContainer {
public:
  TTreeDataContainer();
  ~TTreeDataContainer() override;
  const char *ClassName() const override { return "TTreeDataContainer"; }

  // The child at Idx, nullptr outside 0 .. PartCount - 1.
  virtual TAttach *GetPart(int Idx);
  // Appends A (owned from now on), makes this node its owner; answers its index.
  virtual int AddPart(std::unique_ptr<TAttach> A);
  // Inserts A at Idx clamped to 0 .. PartCount; answers the index taken.
  virtual int InsertPart(int Idx, std::unique_ptr<TAttach> A);
  // Takes A out of the children. With LeaveToDel the node keeps it alive until
  // it is destroyed and nullptr is answered; otherwise the caller gets it.
  virtual std::unique_ptr<TAttach> DeletePart(TAttach *A, bool LeaveToDel);
  virtual int PartCount();
  // The node's character table; never nullptr.
  virtual TAbstractXLAT *XTable();
  // Without AllowRecursion the neutral table; else the first child's table,
  // or the neutral table without children.
  virtual TAbstractXLAT *GetDefaultXTable(bool AllowRecursion);

  // Appends M to SecurityData; the node owns it.
  void AddSecurityObject(std::unique_ptr<TMailSecurityObject> M);
  // Runs Command on Part's objects, or, without Part, on the top-level parts
  // of Content in order and then on Content's own objects. Decryptor may be
  // nullptr. Content is the loaded message.
  static bool ExecSecurityCommand(TAttach *Part, TTreeDataContainer *Content, TVFSecurityCommand Command, bool Silent,
                                  TDecryptor *Decryptor);

  TSecurityObjectList SecurityData;

protected:
  TAttachList fParts;
  TAttachList fDeletedParts;
};

// Transfer encoding of a part's stored form.
enum TDataEncoding : std::int32_t {
  dteNone = 0,
  dteBinary = 1,
  dte7Bit = 2,
  dteQuoted = 3,
  dteBase64 = 4,
  dteBinHex = 5,
  dteUUE = 6,
  dteYenc = 7,
};

// The encoding of a transfer-encoding name hash when writing (unknown names: binary).
TDataEncoding UpdateEncodingOfHash(std::uint32_t ACRC);
// The encoding the message loader takes for a name hash (unknown names: dteNone).
TDataEncoding DataEncodingOfHash(std::uint32_t ACRC);
// The name hash of an encoding, for writing.
std::uint32_t EncodingNameHashOf(TDataEncoding E);

// Value identifiers of an attachment; its string items are those of the part
// it was made from (part_item).
namespace attach_id {
constexpr std::int32_t DecodedSize = 3003;
constexpr std::int32_t Encoding = 3004;
constexpr std::int32_t EncodedOffset = 3005;
constexpr std::int32_t ContentType = 3006;
constexpr std::int32_t TypeHash = 3007;
constexpr std::int32_t SubTypeHash = 3008;
constexpr std::int32_t CharsetName = 3009;
constexpr std::int32_t ContentID = 3010;
constexpr std::int32_t EncodedLength = 3012;
constexpr std::int32_t ContentLocation = 3014;
constexpr std::int32_t IsMessagePart = 3017;
constexpr std::int32_t Icon = 3022;
constexpr std::int32_t Inline = 3025;
constexpr std::int32_t Deletable = 3034;
constexpr std::int32_t XTableIndex = 3035;
constexpr std::int32_t InlineBlocksSearched = 3041;
constexpr std::int32_t SourcePosition = 3046;
constexpr std::int32_t SourceEncrypted = 3063;
constexpr std::int32_t FileTime = 3067;
constexpr std::int32_t FileName = 3070;
constexpr std::int32_t TabName = 3071;
constexpr std::int32_t SourceFile = 3072;
}  // namespace attach_id

class TAttach : public TTreeDataContainer {
public:
  TAttach();
  ~TAttach() override;
  const char *ClassName() const override { return "TAttach"; }

  virtual TDataEncoding GetEncoding();
  virtual void SetEncoding(TDataEncoding V);
  // Content-ID: value 3010, else item 12, without angle brackets.
  virtual std::u16string GetCID();
  virtual void SetCID(const std::u16string &V);
  // Content-Location: value 3014, else item 16, without angle brackets.
  virtual std::u16string GetCLID();
  virtual void SetCLID(const std::u16string &V);
  virtual std::u16string GetFileNameW();
  virtual void SetFileNameW(const std::u16string &V);
  // Name, original name when it differs, and size text.
  virtual std::u16string GetDisplayNameW();
  virtual std::int32_t GetIcon();
  // The position of the icon of FileNameW's extension in the shared icon
  // lists; -1 when the shell has none.
  virtual int GetIconIndex();
  virtual std::u16string GetOriginalNameW();
  // The byte size text, or "~" and the rounded text of an estimate.
  virtual std::u16string GetSizeStrW();
  virtual std::uint32_t EncodingNameHash();
  // The decoded data appended to AStream.
  virtual bool WriteToStream(TStream &AStream) = 0;
  // The body in its transfer encoding, CR LF after it when AddCR.
  virtual bool WriteEncoded(TStream &AStream, bool AddCR) = 0;
  virtual std::int64_t Size();
  virtual bool SizeIsExact() { return false; }
  virtual bool CanChangeEncoding() { return false; }
  // A stream on the stored form; every caller hands it back to FinalizeStream.
  virtual TStream *OpenStream() = 0;
  virtual void FinalizeStream(TStream *AStream) = 0;
  virtual bool HasCustomData() { return fCustomSize > 0; }
  // False when no block is held; else the block (owned by the part) and its size.
  virtual bool GetCustomData(const void *&AData, std::int32_t &ASize);
  // Keeps a copy of ASize bytes; ASize 0 or less changes nothing and answers False.
  virtual bool SetCustomData(const void *AData, std::int32_t ASize);
  // The decoded data in a new raw-stream attachment with all values; no owner,
  // part id, custom data, children or security objects.
  virtual std::unique_ptr<TAttach> GetCopy();
  virtual bool IsSMimeAttachment() { return false; }
  virtual bool IsMessage();
  virtual std::u16string GetTabNameW();
  // The part may be taken out of its stored message.
  virtual bool CanBeDeleted();
  // A file-name mask for a part without a name; "%" marks the number's place.
  virtual std::u16string GetDefaultNameMaskW();
  virtual void SetBasicsW(const std::u16string &ANameW, const std::u16string &AType, TDataEncoding AEncoding);
  // The "Content-transfer-encoding" line, choosing an encoding when none is set.
  virtual std::string GetMIMEEncodingStr();
  // The part's header lines for writing it: Content-Type with the encoded
  // name, Content-ID/-Location, transfer encoding and disposition. Raises
  // Exception when no charset can carry the name.
  virtual std::string GetMIMEHeader(const std::string &DefCharSet, TUser *AUser);
  // The decoded data (M when given, else GetMemStream) searched for inline
  // blocks and converted into DestCharset ("utf-8" when empty).
  virtual void FillTextStream(std::unique_ptr<TMemoryStream> &M, const std::string &DestCharset);
  // The part's text as UTF-16 (HTML reduced to text), computed once.
  virtual std::u16string TextW();
  virtual bool IsRemote();
  // Value 3067 (a file time) as the short date and the time of day of the
  // user's locale, shown as stored; empty when it is 1 or less.
  virtual std::u16string TimeStrW();
  // Parts have no viewer of their own here.
  virtual bool HasViewer() { return false; }
  virtual TObject *CreateViewer() { return nullptr; }
  virtual void ReleaseViewer(TObject *AViewer) { delete AViewer; }
  virtual void DeleteSourceFile(const std::u16string &) {}

  // Attachment files (model/attachment_files.cpp). AOwner owns the dialogs
  // and boxes (0: none); AUser is the account whose log and anti-virus
  // report are used (may be nullptr).
  // A new read-only copy of the decoded data in the attachments' temporary
  // folder; empty when no copy could be made.
  virtual std::u16string SaveTempW();
  // Writes the decoded data as the file Path: a new file in its folder,
  // renamed over Path, so that a failed save leaves an old file whole.
  virtual bool SaveToFileW(const std::u16string &Path);
  // Deletes a copy that SaveTempW made; any other path is left alone.
  virtual void DeleteTempFileW(const std::u16string &Path);
  // Saves the data, asking for the path when AOptionalFileName is empty;
  // raises EAttachSaveCancel when the dialog is cancelled.
  virtual bool SaveW(HWND AOwner, TUser *AUser, const std::u16string &AOptionalFileName);
  // Confirms, makes a copy, checks it for viruses and opens or prints it.
  virtual void ShellAction(const std::u16string &Verb, HWND AOwner, TUser *AUser);
  void Open(HWND AOwner, TUser *AUser) { ShellAction(u"open", AOwner, AUser); }
  void Print(HWND AOwner, TUser *AUser) { ShellAction(u"print", AOwner, AUser); }
  // The table of value 3035, of value 3009, of item 18, else the default one
  // (for a text part, UTF-8 when its bytes are valid UTF-8 with 8-bit ones).
  TAbstractXLAT *XTable() override;
  // Falls back to the owner's table when the children give none.
  TAbstractXLAT *GetDefaultXTable(bool AllowRecursion) override;

  void SetTabNameW(const std::u16string &V);
  void SetBasicsExW(const std::u16string &ANameW, const std::u16string &AType, TDataEncoding AEncoding,
                    std::uint32_t ATypeID, std::uint32_t ASubTypeID);
  // Encoding from the name hash of a transfer-encoding name.
  void UpdateEncoding(std::uint32_t ACRC);
  // A new memory stream with the decoded data at position 0, nullptr when
  // there are none.
  std::unique_ptr<TMemoryStream> GetMemStream();
  // The decoded data as bytes.
  std::string RawSourceA();
  // The data as HTML for the viewer (nullptr without data); X receives the
  // table of the result's text, DecodedSize the decoded length.
  std::unique_ptr<TMemoryStream> GetAsHtml(TAbstractXLAT *&X, std::int64_t &DecodedSize);

  TTreeDataContainer *Owner() const { return fOwner; }
  const std::u16string &PartID() const { return fPartID; }
  void SetPartID(const std::u16string &V) { fPartID = V; }
  const std::u16string &TmpFileName() const { return fTmpFileName; }
  void SetTmpFileName(const std::u16string &V) { fTmpFileName = V; }

protected:
  friend class TTreeDataContainer;
  bool fTextWOK = false;
  std::u16string fTextW;
  TAbstractXLAT *fUndeclaredXlat = nullptr;  // the table of a text part's bytes without a charset
  TTreeDataContainer *fOwner = nullptr;
  std::u16string fPartID;
  std::u16string fTmpFileName;
  std::unique_ptr<std::uint8_t[]> fCustomData;
  std::int32_t fCustomSize = 0;
};

// What attachments need of accounts and of the inline-block search; the
// account model and the inline-block search fill the hooks when they start.
struct TAttachServices {
  // The account writes 8-bit names as "Q" words (else "B" words).
  std::function<bool(TUser *)> EightBitAsQuotedPrintable = [](TUser *) { return false; };
  // The account's header encoding mode (THeaderEncodingMode).
  std::function<int(TUser *)> HeaderEncodingMode = [](TUser *) { return 0; };
  // Whether data hold something like an armoured block.
  std::function<bool(const std::string &)> LooseArmourMatches = [](const std::string &) { return false; };
  // Adds the large and small shell icons of an extension (with its dot) to
  // the shared icon lists; false when the shell has no icon for it.
  std::function<bool(const std::u16string &Ext)> AddShellIcons = [](const std::u16string &) { return false; };
  // Searches a part's data for inline blocks; may take blocks out of M.
  std::function<void(TAttach &, TMemoryStream &M)> CheckPGPStuff = [](TAttach &, TMemoryStream &) {};
};
TAttachServices &AttachServices();

// HTML bytes with CR LF inside the first PRE block as "<BR/>" and, when a
// byte is above 127, characters above 126 as "&#x...;" (read with X).
// Answers whether anything changed.
bool HtmlFixPreAndNcr(std::string &Html, TAbstractXLAT *X);

// Flags of AnalyzeTextStream.
constexpr std::uint32_t atsPlainText = 1;
constexpr std::uint32_t atsHeaderLines = 2;
constexpr std::uint32_t atsEightBit = 4;
constexpr std::uint32_t atsLongLine = 8;
constexpr std::uint32_t atsTrailingBlank = 16;
constexpr std::uint32_t atsFromLine = 32;
constexpr std::uint32_t atsEmptyLine = 64;
// Reads Stream from its position and tells what kind of text it holds (flags above).
std::uint32_t AnalyzeTextStream(TStream &Stream, std::int32_t MaxLen);

// The size text of an estimated size: "~" and the rounded byte size text.
std::int64_t RoundEstimatedSize(std::int64_t S);
