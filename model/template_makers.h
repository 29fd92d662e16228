#pragma once
// Template-driven message makers: the root maker whose first part is the
// text a template produces, and the reply, forward and read-report makers
// built on it. The template language itself lives in its own subsystem and is
// reached through IAccountTemplate (TemplateServices().CreateAccountTemplate);
// the template folders whose pictures an HTML template may embed come through
// THtmlTemplateServices, filled by the template subsystem.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/message_maker.h"
#include "model/part_savers.h"
#include "msgformat/html_text_utils.h"

class TUser;
class IAccountTemplate;

// ---- Subjects, recipients and references

// "Re: " + the subject without its reply prefixes; with CountPrefixes and a
// prefix found, "Re[n]: " with n the prefixes' count plus one.
std::u16string ReplySubjectText(const std::u16string &Subject, bool CountPrefixes);
// "Fwd: " + the subject without any leading "Fwd:" prefixes (of any case).
std::u16string ForwardSubjectText(const std::u16string &Subject);

// True for the program's own pseudo-addresses (address part "FILE" or
// "LIST", any case): they name address files and groups of the local address
// book and are never taken over from a received message.
bool IsPseudoRecipient(const std::u16string &Address);
// The addresses of a list without the pseudo-addresses (the list unchanged
// when it holds none).
std::u16string DropPseudoRecipients(const std::u16string &List);

// Reply to all: the addresses of From, Reply-To and To (into To), of CC and
// of BCC, each address once over all three results and none of LeaveOut
// (the account's own addresses), joined by ", ".
struct TReplyAllRecipients {
  std::u16string To, CC, BCC;
};
TReplyAllRecipients ReplyAllRecipients(const std::vector<std::u16string> &LeaveOut, const std::u16string &From,
                                       const std::u16string &ReplyTo, const std::u16string &To,
                                       const std::u16string &CC, const std::u16string &BCC);

// The recipient of a plain reply. ReplyAddress (the reply address asked for,
// else the original's Reply-To) when not blank: given the From display name
// when WithFromName and it has no name of its own and a single address;
// otherwise the original's From, else its Return-Path, else its Sender.
std::u16string ReplyRecipientText(const std::u16string &ReplyAddress, bool WithFromName, const std::u16string &From,
                                  const std::u16string &ReturnPath, const std::u16string &Sender);

// The References of a reply: the original's References (else its
// In-Reply-To) followed directly by its Message-ID.
std::u16string ReplyReferences(const std::u16string &References, const std::u16string &InReplyTo,
                               const std::u16string &MessageID);

// ---- HTML template results

// What the makers use of the template subsystem; neutral until it fills it.
struct THtmlTemplateServices {
  // The folders whose pictures a template of the account may embed, besides
  // the working directory.
  std::function<std::vector<std::u16string>(TUser *Account)> TemplateFolders = [](TUser *) {
    return std::vector<std::u16string>();
  };
};
THtmlTemplateServices &HtmlTemplateServices();

// The file a template's picture reference names, for embedding: the
// reference with entities decoded, made absolute against the working
// directory and resolved (symbolic links and "..") must be an existing
// regular file under one of Roots (themselves resolved). Empty otherwise.
std::u16string ResolveTemplateImageFile(const std::u16string &Reference, const std::vector<std::u16string> &Roots);

// A new content id for an embedded picture: "%8.8x.%16.16x@%8.8x.cid".
std::u16string MakeEmbeddedImageCID();

// ---- The template processor of a part maker

// Identifiers of the template processor's values that the makers fill and read back.
namespace tplv {
constexpr std::int32_t SignCompleted = 204;
constexpr std::int32_t EncryptCompleted = 205;
constexpr std::int32_t UseSMIME = 206;
constexpr std::int32_t UsePGP = 207;
constexpr std::int32_t Charset = 211;
constexpr std::int32_t From = 215;
constexpr std::int32_t ReplyTo = 216;
constexpr std::int32_t ReturnPath = 217;
constexpr std::int32_t To = 218;
constexpr std::int32_t CC = 219;
constexpr std::int32_t BCC = 220;
constexpr std::int32_t Organization = 221;
constexpr std::int32_t Subject = 223;
constexpr std::int32_t Comments = 224;
constexpr std::int32_t ExtraHeaderCount = 253;
constexpr std::int32_t References = 265;
constexpr std::int32_t IncludeOriginal = 277;
constexpr std::int32_t SkipOriginalAttachments = 278;
constexpr std::int32_t OriginalAttachMask = 279;
constexpr std::int32_t IncludeOriginalHeader = 280;
constexpr std::int32_t OriginalBaseIndex = 287;
constexpr std::int32_t ExtraHeaderName = 400000;   // + i
constexpr std::int32_t ExtraHeaderValue = 500000;  // + i
}  // namespace tplv

// At most this many extra headers are taken back from a template.
constexpr int kMaxTemplateExtraHeaders = 1000;

// Runs a template for a part maker over the template subsystem's processor.
class TMsgMakerTemplate {
public:
  explicit TMsgMakerTemplate(std::unique_ptr<IAccountTemplate> AProcessor);
  ~TMsgMakerTemplate();
  // Hands the part's headers, options and original to the processor, parses
  // the template and takes back what the template changed; answers the text.
  // Without a processor the template text stands as it is.
  std::u16string Execute(const std::u16string &ATemplate, TMsgMakerPart &APart);
  IAccountTemplate *Processor() const { return fProcessor.get(); }

private:
  std::unique_ptr<IAccountTemplate> fProcessor;
};

// Makes the part's template processor and runs the template for the part.
std::u16string ExecuteTemplate(TMsgMakerPart &APart, const std::u16string &ATemplate);

// ---- Makers

// The root maker whose first part is the text of a template.
class TMessageMakerTpl : public TMessageMaker {
public:
  // CreateW.
  TMessageMakerTpl(TUser *AUser, std::unique_ptr<TMessageMakerSource> ASource, const std::u16string &ATemplate);
  // CreateA: an 8-bit template in the ANSI code page.
  static std::unique_ptr<TMessageMakerTpl> CreateA(TUser *AUser, std::unique_ptr<TMessageMakerSource> ASource,
                                                   const std::string &ATemplate);

  std::u16string GetTemplate() override { return fTemplate; }
  void SetTemplate(const std::u16string &V) override { fTemplate = V; }
  // The root's content, then the text part made and put first.
  void PrepareContent() override;
  // The text part (or the multipart/related that holds it), once.
  virtual void MakeTextPart();
  // The text part, or the multipart/related around it; nullptr before it is made.
  TMsgMakerPart *TextPart() const { return fText; }

protected:
  TMsgMakerPart *fText = nullptr;  // owned by the children list
  std::u16string fTemplate;
  bool fPreparingText = false;
};

// A reply: References, "Re:" subject and the recipients of the original.
class TMsgReplyMaker : public TMessageMakerTpl {
public:
  using TMessageMakerTpl::TMessageMakerTpl;
  void MakeTextPart() override;
  // The subject of the made message from the original's subject.
  virtual std::u16string MakeSubject(const std::u16string &OSubj);
  // The To of the made message (reply to all also sets CC and BCC).
  virtual std::u16string PrepareRecipients();
  // The maker's charset becomes the original's, when it has one.
  virtual void AdoptOriginalCharset();

protected:
  // A header field (string item) of the original, decoded as the loaded
  // message decodes its standard fields, trimmed.
  std::u16string OriginalField(std::int32_t ID);
};

// A forward: "Fwd:" subject and the recipient given at creation.
class TMsgForwardMaker : public TMsgReplyMaker {
public:
  TMsgForwardMaker(TUser *AUser, std::unique_ptr<TMessageMakerSource> ASource, const std::u16string &ATemplate,
                   const std::u16string &ARcpt);
  std::u16string MakeSubject(const std::u16string &OSubj) override;
  std::u16string PrepareRecipients() override { return fRcpt; }
  const std::u16string &Rcpt() const { return fRcpt; }

protected:
  std::u16string fRcpt;
};

// The body part of a read confirmation: message/disposition-notification,
// written by the receipt sender.
class TMsgMakerReporter : public TMsgMakerSimplePart {
public:
  explicit TMsgMakerReporter(TMessageReadConfirmationSender *ASaver) : fSaver(ASaver) {}
  std::string MIMEHeader() override { return "Content-type: message/disposition-notification\r\n"; }
  void SaveToStream(TStream &AStream) override;

private:
  TMessageReadConfirmationSender *fSaver;  // owned by the report maker
};

// A read confirmation: multipart/report with the template's text, the
// disposition notification and the original's header.
class TMsgReportMaker : public TMsgReplyMaker {
public:
  using TMsgReplyMaker::TMsgReplyMaker;
  ~TMsgReportMaker() override;
  std::string GetSubTypeText() override { return "report"; }
  // The multipart/report header names the kind of report it carries.
  std::string ContentHeader() override;
  // The notification part, then the original-message parts.
  void AddOriginalParts() override;
  // "Reading confirmation receipt"; the original's header goes along.
  std::u16string MakeSubject(const std::u16string &OSubj) override;
  // Disposition-Notification-To, else Reply-To, else From of the original.
  std::u16string PrepareRecipients() override;

  // The receipt sender over the maker's source, made on first use.
  TMessageReadConfirmationSender &Saver();

  std::uint32_t Status() { return Saver().Status(); }
  void SetStatus(std::uint32_t V) { Saver().SetStatus(V); }
  bool AutoCreation() { return Saver().AutoCreation(); }
  void SetAutoCreation(bool V) { Saver().SetAutoCreation(V); }
  bool AutoSend() { return Saver().AutoSend(); }
  void SetAutoSend(bool V) { Saver().SetAutoSend(V); }
  std::u16string FinalRcpt() { return Saver().FinalRcpt(); }
  void SetFinalRcpt(const std::u16string &V) { Saver().SetFinalRcpt(V); }
  std::u16string SenderAddr() { return Saver().SenderAddr(); }
  void SetSenderAddr(const std::u16string &V) { Saver().SetSenderAddr(V); }
  TMDNModifiers Modifiers() { return Saver().Modifiers(); }
  void SetModifiers(const TMDNModifiers &V) { Saver().SetModifiers(V); }
  std::u16string XModifiers() { return Saver().XModifiers(); }
  void SetXModifiers(const std::u16string &V) { Saver().SetXModifiers(V); }

private:
  std::unique_ptr<TMessageReadConfirmationSender> fSaver;
  bool fReportAdded = false;
};

// The subject of a read confirmation.
inline constexpr const char16_t *kReadConfirmationSubject = u"Reading confirmation receipt";
