#pragma once
// Building blocks of IMAP SEARCH criteria shared by the condition kinds: a
// criteria text that turns into command pieces once a search string needs a
// literal, and the search key of one string in one or more places.

#include <string>
#include <string_view>
#include <vector>

struct TImapCriteria {
  std::string Text;                 // the criteria while no literal is needed
  std::vector<std::string> Pieces;  // else the command pieces (see GetIMAPText)
  bool Multi = false;               // several keys

  bool Empty() const { return Text.empty() && Pieces.empty(); }
  void Prepend(std::string_view S);
  void Append(std::string_view S);
  // Appends a key after a blank; the criteria then hold several keys.
  void AppendKey(TImapCriteria Key);
};

// The key that looks for S in the places (SEARCH key names): "PLACE s" for
// one, "(OR P1 s OR P2 s P3 s)" for several; S is quoted when it holds a
// special character and sent as a literal when it holds control or 8-bit
// characters. Negated: "NOT " before it.
TImapCriteria ImapStringKey(const std::vector<std::string> &Places, std::u16string_view S, bool Negated);
