#pragma once
// IMAP server responses as token trees, and the reader that builds them from
// the connection's byte stream. Literals that carry message data go straight
// into a stream the running command task supplies; other literals become
// strings. Everything read from the server is bounded: list nesting, the text
// of a response outside literals, atom and quoted-string length, literal
// lengths and the memory its tokens take; past a bound the reader raises a
// parse error.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "platform/object.h"

enum TTokenType { ttNil, ttNumber, ttAtom, ttString, ttList, ttOptionalList, ttStorage };

enum TIMAPAtom {
  iaUnknown, iaOK, iaNO, iaBAD, iaBye, iaAuth, iaAppend, iaAuthenticate, ia7bit, ia8bit, iaBinary, iaBase64,
  iaQuotedPrintable, iaNIL, iaCapability, iaLogin, iaLogout, iaNoop, iaCheck, iaClose, iaExpunge, iaCopy, iaCreate,
  ia_Jan, ia_Feb, ia_Mar, ia_Apr, ia_May, ia_Jun, ia_Jul, ia_Aug, ia_Sep, ia_Oct, ia_Nov, ia_Dec,
  iaDelete, iaExamine, iaFetch, iaFull, iaFast, iaAll, iaEnvelope, iaFlags, iaIntlDate, iaRfc822, iaRfcHeader,
  iaRfcSize, iaRfcText, iaBody, iaBodyStructure, iaBodyPeek, iaBodyPart, iaUID, iaXAnswered, iaXFlagged, iaXDeleted,
  iaXSeen, iaXDraft, iaXRecent, iaList, iaLSub, iaInbox, iaMailbox, iaSearch, iaStatus, iaXMarked, iaXNoinferiors,
  iaXNoselect, iaXUnmarked, iaMessage, iaApplication, iaAudio, iaImage, iaVideo, iaRename, iaPreauth, iaAlert,
  iaParse, iaPermFlags, iaReadOnly, iaReadWrite, iaTryCreate, iaUIDValidity, iaUnseen, iaSelect, iaMessages,
  iaRecent, iaUIDNext, iaStore, iaExists, iaIMAP4, iaIMAP4r1, iaXNumber, iaParallel, iaPlain, iaRich, iaHtml,
  iaPartial, iaMixed, iaDigest, iaOctetStream, iaAlternative, iaBasic, iaMpeg, iaGif, iaJpeg, iaText, iaMultipart,
  iaCharset, iaName, iaFileName, iaXUUE, iaXBinhex, iaHeaderFields, iaHeaderFieldsNot
};

enum TImapStdResponse {
  isrUserDefined, isrOK, isrNO, isrBad, isrPreauth, isrBye, isrCapability, isrList, isrLSub, isrStatus, isrSearch,
  isrFlags, isrExists, isrRecent, isrExpunge, isrFetch
};

// The member whose word the text is (compared without regard to ASCII case),
// iaUnknown for none.
TIMAPAtom LookupImapAtom(const std::string &Text);
// The response kind of a keyword.
TImapStdResponse ImapStdResponseOf(const std::string &Keyword);

class TImapAnswerToken : public TObject {
public:
  explicit TImapAnswerToken(TTokenType AType) : TokenType(AType) {}
  virtual TImapAnswerToken *GetSubItem(int) const { return nullptr; }
  std::string GetSubStringA(int Idx) const;
  std::int64_t GetSubNumber(int Idx) const;
  virtual int GetCount() const { return 0; }
  virtual std::int64_t GetNumber() const { return 0; }
  virtual std::int32_t GetStart() const { return 0; }
  virtual TStream *GetStream() const { return nullptr; }
  virtual std::string GetTextA() const { return std::string(); }
  std::u16string GetTextW() const;
  virtual TIMAPAtom GetAtom() const { return iaUnknown; }
  virtual std::uint32_t GetCRC() const;
  std::uint32_t GetSubCRC(int Idx) const;
  // The stream, handed to the caller; null when there is none.
  virtual std::unique_ptr<TStream> GetStreamAndRelease() { return nullptr; }
  // The texts of the string sub-items, joined by blanks.
  std::string GetStringPartsConcatenatedA() const;

  const TTokenType TokenType;
};

class TImapTokenList : public TImapAnswerToken {
public:
  explicit TImapTokenList(TTokenType AType = ttList) : TImapAnswerToken(AType) {}
  TImapAnswerToken *GetSubItem(int Idx) const override;
  int GetCount() const override { return static_cast<int>(fTokens.size()); }
  // Every token's text, each after one blank.
  std::string GetTextA() const override;
  void Add(std::unique_ptr<TImapAnswerToken> T) { fTokens.push_back(std::move(T)); }

private:
  std::vector<std::unique_ptr<TImapAnswerToken>> fTokens;
};

class TTokenNumber : public TImapAnswerToken {
public:
  explicit TTokenNumber(std::int64_t AValue) : TImapAnswerToken(ttNumber), fValue(AValue) {}
  std::int64_t GetNumber() const override { return fValue; }
  std::string GetTextA() const override { return std::to_string(fValue); }

private:
  std::int64_t fValue;
};

class TTokenString : public TImapAnswerToken {
public:
  explicit TTokenString(std::string AValue, TTokenType AType = ttString);
  std::string GetTextA() const override { return fValue; }
  std::uint32_t GetCRC() const override { return fCRC; }

protected:
  std::string fValue;
  std::uint32_t fCRC;
};

// An atom classified by its word: NIL has an empty text, AUTH=X is iaAuth
// with the text X, BODY[s] is iaBodyPart and BODY[s]<n> iaBodyPeek with the
// upper-cased section s ("0" reads HEADER) and the number n.
class TTokenAtom : public TTokenString {
public:
  explicit TTokenAtom(std::string AText);
  TIMAPAtom GetAtom() const override { return fAtom; }
  std::int64_t GetNumber() const override { return fNumber; }
  std::int32_t GetStart() const override { return fStart; }

private:
  TIMAPAtom fAtom = iaUnknown;
  std::int64_t fNumber = 0;
  std::int32_t fStart = 0;
};

class TTokenStorage : public TImapAnswerToken {
public:
  explicit TTokenStorage(std::unique_ptr<TStream> AStream) : TImapAnswerToken(ttStorage), fStream(std::move(AStream)) {}
  TStream *GetStream() const override { return fStream.get(); }
  std::unique_ptr<TStream> GetStreamAndRelease() override { return std::move(fStream); }

private:
  std::unique_ptr<TStream> fStream;
};

// The response kind of a whole response: its keyword is the first token, or
// the second when the first is a number (a tag or a message number).
TImapStdResponse ResponseKindOf(const TImapAnswerToken &Response);

// The running command task as the reader sees it: where message data go.
// ACommand: 1 RFC822 / RFC822.TEXT, 2 BODY[section], 3 BODY[section]<origin>,
// 4 RFC822.HEADER.
class IImapDataStreamSink {
public:
  virtual ~IImapDataStreamSink() = default;
  // The stream to receive the literal's bytes, or null. The task owns it
  // until DataStreamComplete (so also when the literal is cut short).
  virtual TStream *GetDataStream(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                                 std::int64_t ASize) = 0;
  virtual void GetDataStreamProgress(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                                     TStream *&AStream, std::int64_t AReceived, std::int64_t ASize) = 0;
  // After the literal; a stream left in AStream goes into the response and
  // the response owns it from then on.
  virtual void DataStreamComplete(int ACommand, std::uint32_t AMsgUID, const std::string &APartID,
                                  TStream *&AStream) = 0;
};

// Where the reader's bytes come from. ReadChar and ReadRaw raise the
// connection's exceptions on a closed socket, an error or termination.
class IImapCharSource {
public:
  virtual ~IImapCharSource() = default;
  virtual char ReadChar() = 0;
  // Puts C back before the read position.
  virtual void UngetChar(char C) = 0;
  // Up to Count bytes (at least one) of literal data: first what is buffered,
  // then straight from the socket, traced as server output.
  virtual std::int64_t ReadRaw(void *Buffer, std::int64_t Count) = 0;
};

// Bounds of the reader.
constexpr int kMaxImapListDepth = 100;
constexpr std::int64_t kMaxImapResponseText = 16 * 1024 * 1024;  // outside literals
constexpr std::int64_t kMaxImapWordLength = 1024 * 1024;         // atom or quoted string
constexpr std::int64_t kMaxImapKeptLiteral = 0x3200000;          // 50 MiB of one string literal
constexpr std::int64_t kMaxImapKeptLiterals = 0x6400000;         // 100 MiB of strings in one response
// The tokens of one response outside the literals' texts (a million UIDs of
// a SEARCH take about 48 MiB).
constexpr std::int64_t kMaxImapResponseMemory = 64 * 1024 * 1024;

class TImapResponseReader {
public:
  explicit TImapResponseReader(IImapCharSource &ASource) : fSource(ASource) {}
  // The tokens of one response line, or null when the line yields no token or
  // cannot be parsed. A bound passed raises
  // EImapUnexpectedImapIrrecoverableErrorParsing.
  std::unique_ptr<TImapTokenList> ReadResponse(IImapDataStreamSink *ATask);
  // Frees the literal buffer (at the end of the connection).
  void FreeLiteralBuffer() { fLiteralBuf = std::string(); }

private:
  struct TParseState;
  bool ParseList(TParseState &St, char T, TImapTokenList &List, int Depth);
  bool ParseQuoted(TParseState &St, std::string &Out);
  bool ParseLiteral(TParseState &St, TImapTokenList &List, bool AsData);
  void ReadRestOfLine(TParseState &St, TImapTokenList &List);
  // Adds T to List, counting ACost against the response's memory bound.
  void Keep(TParseState &St, TImapTokenList &List, std::unique_ptr<TImapAnswerToken> T, std::int64_t ACost);
  char Next(TParseState &St);

  IImapCharSource &fSource;
  std::string fLiteralBuf;
};

// A server's text in an answer (its string parts joined): UTF-8 when it is
// valid UTF-8, else modified UTF-7.
std::u16string ImapServerText(const TImapAnswerToken &R);

// A character source over bytes already in memory (a transcript); the end
// of the bytes reads as a closed connection.
class TImapBufferSource : public IImapCharSource {
public:
  explicit TImapBufferSource(std::string AData) : fData(std::move(AData)) {}
  char ReadChar() override;
  void UngetChar(char C) override;
  std::int64_t ReadRaw(void *Buffer, std::int64_t Count) override;
  bool AtEnd() const { return fPos >= fData.size(); }

private:
  std::string fData;
  std::size_t fPos = 0;
};
