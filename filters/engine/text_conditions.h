#pragma once
// Text conditions: a pattern compared with texts of the message (sender,
// recipients, subject, comment, body, header, source, memo or one header
// field) in one of sixteen ways: substring, regular expression, equality,
// start, end and word lists, each with its negation. TMsgTextFilter owns the
// comparisons and the IMAP criteria; each kind names its texts and where an
// IMAP server searches.

#include <memory>
#include <string>
#include <vector>

#include "filters/engine/filter_conditions.h"
#include "filters/engine/msg_source.h"
#include "foundation/ansi_strings.h"

class TPcre;


enum TMsgTextFilterSearch : std::uint8_t {
  tfsContain, tfsNotContain, tfsMatch, tfsNotMatch, tfsIs, tfsNotIs, tfsStart, tfsNotStart, tfsEnd, tfsNotEnd,
  tfsContainAny, tfsContainAll, tfsContainNone, tfsOneNot, tfsAnyRE, tfsAllRE
};
constexpr int kTextFilterSearchCount = 16;

class TMsgTextFilter : public TBasicMsgFilter {
public:
  TMsgTextFilter();
  ~TMsgTextFilter() override;

  TMsgTextFilterSearch SearchType() const { return fSearchType; }
  void SetSearchType(TMsgTextFilterSearch Value);
  const std::u16string &MatchTextW() const { return fMatchTextW; }
  void SetMatchTextW(const std::u16string &Value);

  // "presence": the search type; "text": the pattern.
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  // "type`pattern" with the pattern escaped.
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  // The negative search types hold when every target passes, the others
  // when one does. Sets Result0 (and the groups of a regular expression).
  bool Test(TMsgSource &AMsg) override;
  TFilterMessageParts MsgPartsRequired() override;
  std::string GetIMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals) override;
  // Compiles the expressions of the regular-expression search types.
  bool IsValid(std::u16string &ErrorMsg) override;

  // How many texts of the message the pattern is compared with, and the N-th.
  virtual int GetCount(TMsgSource &) { return 1; }
  virtual std::u16string GetTargetTextW(TMsgSource &AMsg, int N) = 0;
  // The SEARCH key names; several separated by CR.
  virtual std::string IMAPLocationPrefix() { return "BODY"; }

protected:
  // What the kind needs beyond what the search type needs.
  virtual TFilterMessageParts KindParts() { return {}; }
  void DropCompiled();

private:
  bool EvaluateTarget(TMsgSource &AMsg, const std::u16string &T, const std::u16string &U);
  bool MatchRegExp(TMsgSource &AMsg, const std::u16string &T);
  bool MatchRegExpList(TMsgSource &AMsg, const std::u16string &T);
  // The word list: the lines of the pattern and the strings of the source's context.
  void PrepareList(TMsgSource &AMsg);
  void StoreGroups(TMsgSource &AMsg, const TPcre &R);

protected:
  // Runs a match; a match that hits a limit of the engine is logged once
  // and counts as none. Virtual so that tests can make a match fail.
  virtual bool RunMatch(TMsgSource &AMsg, TPcre &R, const std::string &Subject);

private:

  TMsgTextFilterSearch fSearchType = tfsContain;
  std::u16string fMatchTextW;
  std::u16string fMatchUpperW;
  std::unique_ptr<TPcre> RE;
  std::unique_ptr<TStringList> MatchList;
  bool fLimitLogged = false;
};

// Sender and recipients: the whole text, and when it holds one address with
// a name, that address and that name as well.
class TMsgAddressFilter : public TMsgTextFilter {
public:
  virtual TMsgSrcFieldID MsgSrcFieldID() const = 0;
  int GetCount(TMsgSource &AMsg) override;
  std::u16string GetTargetTextW(TMsgSource &AMsg, int N) override;
};

class TMsgSenderFilter : public TMsgAddressFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  TMsgSrcFieldID MsgSrcFieldID() const override { return sfiSender; }
  std::string IMAPLocationPrefix() override { return "FROM"; }
};

class TMsgRecipientFilter : public TMsgAddressFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  TMsgSrcFieldID MsgSrcFieldID() const override { return sfiRecipient; }
  std::string IMAPLocationPrefix() override { return "TO\rCC\rBCC"; }
};

// A kind that compares one text of the message source.
class TMsgSourceTextFilter : public TMsgTextFilter {
public:
  std::u16string GetTargetTextW(TMsgSource &AMsg, int N) override;

protected:
  virtual TMsgSrcFieldID TextID() const = 0;
};

class TMsgSubjectFilter : public TMsgSourceTextFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::string IMAPLocationPrefix() override { return "SUBJECT"; }

protected:
  TMsgSrcFieldID TextID() const override { return sfiSubject; }
};

class TMsgCommentFilter : public TMsgSourceTextFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  // The field the comment text comes from.
  std::string IMAPLocationPrefix() override { return "HEADER \"COMMENTS\""; }

protected:
  TMsgSrcFieldID TextID() const override { return sfiComment; }
};

class TMsgBodyFilter : public TMsgSourceTextFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }

protected:
  TMsgSrcFieldID TextID() const override { return sfiBody; }
  TFilterMessageParts KindParts() override { return {fmpBody}; }
};

// The whole header; an IMAP server cannot search it as one text.
class TMsgHeaderFilter : public TMsgSourceTextFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }
  std::string IMAPLocationPrefix() override { return {}; }

protected:
  TMsgSrcFieldID TextID() const override { return sfiHeader; }
  TFilterMessageParts KindParts() override { return {fmpNoImap, fmpRfcHeader}; }
};

// The message's source as stored, encoded parts and header words as they
// are: an IMAP server's TEXT key searches the decoded text instead, so the
// test is made locally.
class TMsgEntireMessageFilter : public TMsgSourceTextFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }

protected:
  TMsgSrcFieldID TextID() const override { return sfiMessage; }
  TFilterMessageParts KindParts() override { return {fmpNoImap, fmpBody}; }
};

class TMsgMemoFilter : public TMsgSourceTextFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }

protected:
  TMsgSrcFieldID TextID() const override { return sfiMemo; }
};

// Every occurrence of one named header field.
class TMsgHeaderFieldFilter : public TMsgTextFilter {
public:
  static const TMsgFilterClass &StaticClass();
  const TMsgFilterClass &Class() const override { return StaticClass(); }

  const std::u16string &Header() const { return fHeader; }
  void SetHeader(const std::u16string &Value);

  // "field": the header name; the other fields as for every text kind.
  std::u16string GetFieldText(std::uint32_t AFieldID) override;
  bool SetFieldText(std::uint32_t AFieldID, const std::u16string &V) override;
  // The header name escaped with backslashes, a grave accent, the text form.
  std::u16string GetText() override;
  void SetText(const std::u16string &AText) override;
  int GetCount(TMsgSource &AMsg) override;
  std::u16string GetTargetTextW(TMsgSource &AMsg, int N) override;
  std::string IMAPLocationPrefix() override;

protected:
  TFilterMessageParts KindParts() override;

private:
  std::u16string fHeader, fHeaderUpper;
};
