#pragma once
// Mail URL containers: one URL of a scheme the client understands (mailto,
// msgid, mid, pop, pops, imap, imaps, file, pladdr, combinemsg) parsed into
// numbered values, composed back from them, titled for display, and able to
// hand out what it points to as a stream. CreateURLContainer picks the class
// by the scheme; anything else is a TURLGeneric that keeps the text whole.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/data_container.h"
#include "foundation/streams.h"

class TMailFolder;

enum TUrlProtocol : std::uint8_t {
  upUnknown = 0,
  upMailTo,
  upHttp,
  upHttps,
  upFtp,
  upFtps,
  upPop,
  upPops,
  upMsgId,
  upMid,
  upPLAddr,
  upImap,
  upImaps,
  upLdap,
  upLdaps,
  upFile,
  upNews,
  upNNTP,
  upCombineMsg,
};

// Value numbers of a URL container (one meaning within a class).
namespace urlv {
constexpr std::int32_t Rest = 2;
constexpr std::int32_t Host = 5;
constexpr std::int32_t User = 6;  // display name for the address book
constexpr std::int32_t Port = 8;
constexpr std::int32_t FileDir = 9;
constexpr std::int32_t FileName = 10;
constexpr std::int32_t Body = 11;
constexpr std::int32_t CC = 12;
constexpr std::int32_t BCC = 13;
constexpr std::int32_t To = 14;  // e-mail address for the address book
constexpr std::int32_t AddrBook = 15;
constexpr std::int32_t EntryID = 16;
constexpr std::int32_t Subject = 17;
constexpr std::int32_t Path = 21;  // POP path; message UID (int32, -1 none) elsewhere
constexpr std::int32_t AuthMech = 22;
constexpr std::int32_t AuthChoice = 23;  // 0 any, 1 given with "+", 2 given
constexpr std::int32_t InReplyTo = 24;
constexpr std::int32_t Comment = 25;
constexpr std::int32_t Priority = 26;
constexpr std::int32_t Template = 27;
constexpr std::int32_t Sender = 28;
constexpr std::int32_t Folder = 29;
constexpr std::int32_t MsgID = 30;
constexpr std::int32_t Size = 31;
constexpr std::int32_t Date = 32;  // floating-point day number
constexpr std::int32_t FullPath = 33;
constexpr std::int32_t DateText = 34;
constexpr std::int32_t Group = 35;
constexpr std::int32_t VCard = 36;
constexpr std::int32_t Mailbox = 37;
constexpr std::int32_t Type = 38;
constexpr std::int32_t UIDValidity = 39;
constexpr std::int32_t Section = 40;
constexpr std::int32_t Search = 41;
constexpr std::int32_t Action = 42;
constexpr std::int32_t ContentID = 43;
constexpr std::int32_t BaseIndex = 44;
constexpr std::int32_t ServerUID = 45;
constexpr std::int32_t FolderID = 46;
constexpr std::int32_t Parts = 47;
constexpr std::int32_t PartialID = 48;
}  // namespace urlv

// The name hash of URL schemes and parameter names: CRC-32 steps over the low
// byte of each character, a-z taken as A-Z, no final inversion.
std::uint32_t URLNameHash(std::u16string_view S);

// A query parameter: its name as written, the hash of the upper-cased name,
// the value it fills.
struct TUrlParamRec {
  const char16_t *N;
  std::uint32_t C;
  std::int32_t I;
};

// A set of 8-bit characters to escape besides the standard ones.
using TUnsafeChars = std::string_view;

// The escaping of URL parts: UTF-8 bytes 0..32, '%', 127..255 and every
// byte of Extra become "%XX"; unescaping reads UTF-8, else the ANSI code page.
std::u16string URLEscapeW(std::u16string_view S, std::string_view Extra = {});
std::u16string URLUnescapeW(std::u16string_view S);

class TURLContainer : public TDataContainer {
public:
  const char *ClassName() const override { return "TURLContainer"; }

  virtual std::int32_t GetPort();
  // The standard port is stored as 0.
  virtual void SetPort(std::int32_t V);
  virtual std::uint32_t ProtocolID() const;
  virtual std::u16string ProtocolName() const { return {}; }
  virtual std::u16string ProtocolAdd() const { return u":"; }
  virtual std::u16string DefaultExt() const { return u".url"; }
  virtual std::u16string ContentType() { return u"text/x-url"; }
  // The text shown for the link.
  virtual std::u16string TitleW();
  // Starts from an empty container; value 2 := the text after the scheme.
  virtual void Parse(const std::u16string &AURL);
  virtual void ParseParams(const std::u16string &AParams, const TUrlParamRec *PC, int PCCount, char16_t SepChar,
                           bool IgnoreLastSlash);
  virtual std::u16string EncodeParams(const TUrlParamRec *PC, int PCCount, char16_t SepChar);
  virtual TUnsafeChars ParameterUnsafeChars() const { return {}; }
  virtual void SetParam(std::int32_t AParam, const std::u16string &V);
  // The URL without scheme and separator.
  virtual std::u16string Compile() = 0;
  // Scheme, separator and Compile; empty when Compile is.
  virtual std::u16string FullCompile();
  virtual std::int32_t StdPort() const { return 0; }
  // What the URL points to, at position 0, owned by the caller; nullptr when
  // it cannot be had. UserRequest says that opening it is the user's own
  // request: only then does a file URL open a local file.
  virtual std::unique_ptr<TStream> OpenStream(bool UserRequest);
  virtual void CloseStream(std::unique_ptr<TStream> S) { S.reset(); }

  TUrlProtocol Protocol = upUnknown;
  std::int32_t Port() { return GetPort(); }
};

// Any other URL: value 2 is the whole text.
class TURLGeneric : public TURLContainer {
public:
  const char *ClassName() const override { return "TURLGeneric"; }
  std::u16string Compile() override { return {}; }
  std::u16string FullCompile() override { return GetWStr(urlv::Rest); }
  std::u16string TitleW() override { return GetWStr(urlv::Rest); }
};

class TURLMailTo : public TURLContainer {
public:
  const char *ClassName() const override { return "TURLMailTo"; }
  std::u16string ProtocolName() const override { return u"mailto"; }
  std::u16string TitleW() override;
  void Parse(const std::u16string &AURL) override;
  // Header values lose CR, LF and NUL; the body keeps its line breaks as CR LF.
  void SetParam(std::int32_t AParam, const std::u16string &V) override;
  std::u16string Compile() override;
};

class TURLMsgID : public TURLContainer {
public:
  const char *ClassName() const override { return "TURLMsgID"; }
  std::u16string ProtocolName() const override { return u"msgid"; }
  std::u16string DefaultExt() const override { return u".eml"; }
  std::u16string ContentType() override { return u"message/rfc822"; }
  std::u16string TitleW() override;
  void Parse(const std::u16string &AURL) override;
  std::u16string Compile() override;
  std::unique_ptr<TStream> OpenStream(bool UserRequest) override;
};

class TURLMID : public TURLContainer {
public:
  const char *ClassName() const override { return "TURLMID"; }
  std::u16string ProtocolName() const override { return u"mid"; }
  std::u16string TitleW() override { return u"Message ID"; }
  void Parse(const std::u16string &AURL) override;
  std::u16string Compile() override;
};

class TURLPOPProtocol : public TURLContainer {
public:
  const char *ClassName() const override { return "TURLPOPProtocol"; }
  std::u16string ProtocolName() const override { return u"pop"; }
  std::u16string ProtocolAdd() const override { return u"://"; }
  std::u16string TitleW() override;
  void Parse(const std::u16string &AURL) override;
  std::u16string Compile() override;
  // The part after the first "/" behind the host.
  virtual void ParseNonServer(const std::u16string &R);
  virtual std::u16string GetNonServer();
};

class TURLPOPSProtocol : public TURLPOPProtocol {
public:
  const char *ClassName() const override { return "TURLPOPSProtocol"; }
  std::u16string ProtocolName() const override { return u"pops"; }
};

class TURLImap : public TURLPOPProtocol {
public:
  const char *ClassName() const override { return "TURLImap"; }
  std::u16string ProtocolName() const override { return u"imap"; }
  void Parse(const std::u16string &AURL) override;
  void ParseNonServer(const std::u16string &R) override;
  std::u16string GetNonServer() override;
};

class TURLImapS : public TURLImap {
public:
  const char *ClassName() const override { return "TURLImapS"; }
  std::u16string ProtocolName() const override { return u"imaps"; }
};

// A local file. Values written by this system hold POSIX paths
// (file:///home/u/a%20b.txt); values stored by Windows ("C|/a%20b.txt")
// are read as drive paths.
class TURLFile : public TURLContainer {
public:
  const char *ClassName() const override { return "TURLFile"; }
  std::u16string ProtocolName() const override { return u"file"; }
  std::u16string ProtocolAdd() const override { return u":///"; }
  std::u16string DefaultExt() const override { return u"."; }
  std::u16string ContentType() override;
  std::u16string TitleW() override;
  void Parse(const std::u16string &AURL) override;
  std::u16string Compile() override;
  // Opens the file only on the user's own request.
  std::unique_ptr<TStream> OpenStream(bool UserRequest) override;
};

class TURLAddrBook : public TURLContainer {
public:
  const char *ClassName() const override { return "TURLAddrBook"; }
  std::u16string ProtocolName() const override { return u"pladdr"; }
  std::u16string DefaultExt() const override { return u".vcf"; }
  std::u16string ContentType() override { return u"text/vcard"; }
  std::u16string TitleW() override;
  void Parse(const std::u16string &AURL) override;
  std::u16string Compile() override;
  // The entry's card; without an entry, value 36 or a small card made from
  // the name and the address (values escaped), as UTF-16 code units.
  std::unique_ptr<TStream> OpenStream(bool UserRequest) override;
};

class TURLCombineMsg : public TURLContainer {
public:
  const char *ClassName() const override { return "TURLCombineMsg"; }
  std::u16string ProtocolName() const override { return u"combinemsg"; }
  std::u16string DefaultExt() const override { return u".msgpart"; }
  std::u16string ContentType() override { return u"message/partial"; }
  std::u16string TitleW() override { return u"combine message"; }
  void Parse(const std::u16string &AURL) override;
  std::u16string Compile() override;
  std::unique_ptr<TStream> OpenStream(bool) override { return nullptr; }
};

// The container of a URL by its scheme; never nullptr.
std::unique_ptr<TURLContainer> CreateURLContainer(const std::u16string &AURL);

// The stored message a msgid link names: its folder (the link's folder
// parameter, from the root account) and the base index of the message with
// the link's uid, else with its Message-ID; false when there is none.
bool FindMessageFromURL(TURLContainer &Link, TMailFolder *&Folder, std::int32_t &Index);

// The full text of a message link ("msgid:<id>?from=…&folder=…") made of
// the link values of Values (by their urlv numbers).
std::u16string CompileMsgIDURL(const TDataContainer &Values);
// Lets the message loader write a message's link (the link a reply or a
// forward carries to its original) through CompileMsgIDURL.
void InstallMessageLinkHooks();

// What the containers need of the address-book windows: the entries, as
// contact card bytes. The defaults find nothing.
struct TURLContainerServices {
  // The card of the entry an address-book URL names; nullopt when none.
  std::function<std::optional<std::string>(const std::u16string &URL)> FindItemByURL =
      [](const std::u16string &) { return std::optional<std::string>(); };
  // The card of the entry with an e-mail address; nullopt when none.
  std::function<std::optional<std::string>(const std::u16string &Address)> FindAddress =
      [](const std::u16string &) { return std::optional<std::string>(); };
};
TURLContainerServices &URLContainerServices();
