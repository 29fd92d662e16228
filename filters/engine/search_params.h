#pragma once
// The queries of the message finder: a query typed the way one types into a
// web search engine (alternatives separated by "|" or "OR", each a list of
// words and quoted phrases that must occur, "-" before those that must not,
// "*" for any run of characters), and a search parameter of one line
// ("WH:text": where to search, how, and the text). Both test a message
// source, tell which message parts they need and give the IMAP SEARCH
// criteria that let a server do the search.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filters/engine/filter_conditions.h"

class TMsgSource;
class TPcre;

// Criteria that hold a CR go to the server as literals: their lines are
// moved into LongLiterals and the answer is empty; other criteria stay as
// they are (LongLiterals empty).
std::string ImapCriteriaPieces(std::string Criteria, std::vector<std::string> &LongLiterals);

// One alternative of a web-like query: terms that must all hold.
class TAdvWebLikeSet {
public:
  struct TTerm {
    std::u16string Text;          // upper-cased with case ignored, unless a pattern
    bool Excluded = false;        // must not occur
    std::unique_ptr<TPcre> RE;    // the term is a pattern
  };

  TAdvWebLikeSet();
  ~TAdvWebLikeSet();
  TAdvWebLikeSet(TAdvWebLikeSet &&) noexcept;
  TAdvWebLikeSet &operator=(TAdvWebLikeSet &&) noexcept;

  // AText is the searched text, already upper-cased when case is ignored.
  bool Test(const std::u16string &AText);
  bool HasRegExp() const;
  // The criteria of the plain terms in the places Keys ("FROM " ...).
  std::string IMAPText(bool &MultiArg, const std::vector<std::string> &Keys) const;

  std::vector<TTerm> Terms;
};

class TAdvWebLikeParams {
public:
  // An optional hexadecimal scope and a colon, then the query.
  TAdvWebLikeParams(const std::u16string &AText, bool AIgnoreCase, bool AIsRegExp, bool AWholeWords);
  ~TAdvWebLikeParams();

  bool Test(TMsgSource &M);
  TFilterMessageParts MsgPartsRequired() const;
  // The criteria; when a term needs a literal, the criteria are empty and
  // LongLiterals holds the command pieces.
  std::string ImapSearchText(bool &MultiArg, std::vector<std::string> &LongLiterals) const;

  std::vector<TAdvWebLikeSet> Sets;
  std::uint32_t Scope = 0xFFFF;  // bit 0 body, 1 sender, 2 recipients, 3 subject, 4 header, 5 memo, 6 attachment names, 7 tags
  bool IgnoreCase = false;
  bool IsRegExp = false;
  bool WholeWords = false;

private:
  void Parse(const std::u16string &AText, std::size_t Pos);
  void AddTerm(std::u16string Term, bool Excluded, bool IsPattern, bool IsPhrase);
  void CloseSet();
  std::unique_ptr<TPcre> Compile(const std::u16string &Pattern) const;

  bool fSetOpen = false;
};

// One search parameter: "W:text" or "WH:text", W where to search (0 body,
// 1 sender, 2 recipients, 3 subject, 4 header, 5 memo, 6 attachments,
// 7 tags, else sender, recipients, subject, header, memo, comment, body and
// the whole message) and H how (0 contains, 1 does not contain, 2 matches
// the expression, 3 does not match).
class TAdvSearchParam {
public:
  TAdvSearchParam(const std::u16string &AText, bool AIgnoreCase, bool AWholeWords);
  ~TAdvSearchParam();

  bool Test(TMsgSource &M);
  TFilterMessageParts MsgPartsRequired() const;
  std::string IMAPText(bool &MultiArg, std::vector<std::string> &LongLiterals) const;

  std::u16string Text;
  bool IgnoreCase = false;
  bool WholeWords = false;
  int Where = 0;
  int How = 0;
  std::unique_ptr<TPcre> RE;

private:
  bool TestField(TMsgSource &M, int AWhere);
};
