#pragma once
// One untagged FETCH answer as a message record: UID, size, flags and
// keywords, envelope and the MIME body structure as a tree of numbered parts
// (each part's values live at part number x 400 plus an offset). It turns into
// a local message record whose content stays on the server, tells which parts
// a partial download may leave on the server, and writes the MIME header
// skeleton of a partly downloaded message.

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>

#include "foundation/date_time.h"
#include "foundation/streams.h"
#include "imap/imap_responses.h"

class TMailFolder;
class TMailMessage;

enum TIMAPMsgValidFlag : std::uint32_t {
  imvEnvelope, imvStructure, imvFlags, imvUID, imvSize, imvInternalDate, imvEnvelopeDate, imvAttachments,
  imvSigned, imvBaseID, imvColour, imvPartial, imvBodyData
};

// Per-part value offsets.
namespace imsp {
constexpr int Specifier = 101, Children = 102, Parent = 103, TypeHash = 104, SubTypeHash = 105, Charset = 106,
              ContentID = 107, ContentMD5 = 108, FullType = 109, Name = 110, FileName = 111, Description = 112,
              EncodingHash = 113, Size = 114, Lines = 115, Encoding = 117, FirstChild = 118, NextSibling = 119,
              LastChild = 120, Disposition = 121, DispositionHash = 122, Boundary = 123, Required = 124,
              HeaderStream = 125, BodyStream = 126, LangCount = 159, LangFirst = 160, LocCount = 179,
              LocFirst = 180, ParamCount = 299, ParamFirst = 300;
constexpr int PartBlock = 400;
constexpr int MaxLanguages = 19;
// Further parameters fit between 300 and the next part's block.
constexpr int MaxFurtherParams = 50;
}  // namespace imsp

// Bounds of the structure parser; a structure beyond them is kept as one
// opaque required part, so that the message is downloaded whole.
constexpr int kMaxImapStructDepth = 32;
constexpr int kMaxImapStructParts = 1000;

// Colour groups as server keywords: "CG" and eight hexadecimal digits.
std::string ImapColourKeyword(std::uint32_t AGroup);
// True and the group when K is exactly "CG" and 8 hexadecimal digits.
bool ParseImapColourKeyword(const std::string &K, std::uint32_t &AGroup);

class TImapMessage {
public:
  TImapMessage() = default;
  TImapMessage(const TImapMessage &) = delete;
  TImapMessage &operator=(const TImapMessage &) = delete;

  // Building, one FETCH attribute at a time.
  void AddEnvelope(const TImapAnswerToken &L, bool IsRoot = true);
  void AddFlags(const TImapAnswerToken &L);
  void AddStructure(const TImapAnswerToken &L);
  void SetUID(std::uint32_t U);
  void SetSize(std::int64_t S);
  // The server's INTERNALDATE ("17-Jul-1996 02:44:25 -0700"): when the message arrived there.
  void SetInternalDate(const std::string &S);
  void SetBodyData(std::unique_ptr<TStream> S);
  std::unique_ptr<TStream> GetBodyDataAndRelease();
  TStream *BodyData() const { return fBodyData.get(); }

  bool Has(TIMAPMsgValidFlag F) const { return (fValidFlags >> F) & 1u; }
  std::uint32_t ServerUID() const { return fServerUID; }
  std::int64_t Size() const { return fSize; }
  std::uint32_t Colour() const { return fColour; }
  const TDateTimeEx &EnvelopeDate() const { return fDateEx; }
  const TDateTimeEx &InternalDate() const { return fInternalDate; }
  std::uint32_t StdFlagsValue() const { return fStdFlagsValue; }
  std::uint32_t StdFlagsMask() const { return fStdFlagsMask; }
  bool IsDeleted() const { return fStdFlagsValue & 0x1; }
  bool IsSeen() const { return fStdFlagsValue & 0x2; }
  bool IsAnswered() const { return fStdFlagsValue & 0x4; }
  bool IsDraft() const { return fStdFlagsValue & 0x8; }
  bool IsFlagged() const { return fStdFlagsValue & 0x40; }
  // Message-level values (2 keywords, 10-20 envelope, 40-46 display, 70-76 bare).
  std::string Value(int Id) const;
  void SetValue(int Id, std::string V);

  // Cursor over the parts.
  void StructRoot() { SetCurrent(0); }
  bool StructNext();
  bool StructChild();
  bool StructSibling();
  bool StructParent();
  bool SeekPart(const std::string &APart);
  int CurrentPart() const { return fCurrentPart; }
  int TopPart() const { return fTopPart; }
  std::string GetStructStr(int Off) const { return Value(fCurrentBase + Off); }
  void SetStructStr(int Off, std::string V) { SetValue(fCurrentBase + Off, std::move(V)); }
  std::int64_t GetStructInt(int Off) const;
  std::uint32_t GetStructDWord(int Off) const { return static_cast<std::uint32_t>(GetStructInt(Off)); }
  bool GetStructBool(int Off) const { return GetStructInt(Off) != 0; }
  TStream *GetStructPtr(int Off) const;
  void SetStructPtr(int Off, std::shared_ptr<TStream> S);
  std::string StructCTypeParamByName(const std::string &Name) const;

  std::string FindCharset() const;
  // Some part may be left on the server; PartialSize is the size less the
  // optional leaf parts (the full size when that would be negative).
  bool HasOptionalParts(std::int64_t &PartialSize);
  bool StructureTooComplex() const { return fTooComplex; }

  // The local record for AFolder (content marked as on the server).
  TMailMessage *MakeMailMessage(TMailFolder *AFolder);
  // The MIME header skeleton of a partly downloaded message (after
  // HasOptionalParts, which decides the "X-IMAP-Size" lines).
  void WriteSkeleton(TStream &S);

  std::int32_t BaseID = -1;

private:
  void SetCurrent(int P);
  std::int64_t PartInt(int P, int Off) const;
  std::string PartStr(int P, int Off) const { return Value(P * imsp::PartBlock + Off); }
  void SetPartInt(int P, int Off, std::int64_t V) { SetValue(P * imsp::PartBlock + Off, std::to_string(V)); }
  void AddParam(const std::string &AName, const std::string &AValue, bool IsCD);
  void AddParams(const TImapAnswerToken *L, bool IsCD);
  void AddDisposition(const TImapAnswerToken *L);
  void AddStrings(const TImapAnswerToken *L, int CountOff, int FirstOff);
  bool AddChild();
  bool AddSibling();
  void Close() { StructParent(); }
  void SetBasicParams(const std::string &AType, const std::string &ASubType, std::int64_t ASize,
                      const std::string &AEncoding);
  bool ParsePart(const TImapAnswerToken &L, int Depth, bool InDigest);
  void MakeOpaque();
  bool ClassifyRequired(int P, std::int64_t &PartialSize);
  void WritePartLines(TStream &S, int P);
  void WriteChildren(TStream &S, int P);
  void AddressList(const TImapAnswerToken *L, int FullId);

  std::map<int, std::string> fValues;
  std::map<int, std::shared_ptr<TStream>> fStreams;
  int fCurrentPart = 0, fCurrentParent = 0, fTopPart = 0, fCurrentBase = 0;
  std::uint32_t fValidFlags = 0;
  std::uint32_t fStdFlagsValue = 0, fStdFlagsMask = 0;
  std::uint32_t fServerUID = 0;
  std::int64_t fSize = 0;
  std::uint32_t fColour = 0;
  bool fTooComplex = false;
  std::set<int> fDispParams;  // further parameters that came with the disposition
  TDateTimeEx fDateEx;
  TDateTimeEx fInternalDate;
  std::unique_ptr<TStream> fBodyData;
};
