#pragma once
// Link detection over plain text, shared by the HTML editors: which words
// are URLs or e-mail addresses, the word that ends at the caret with its
// enclosing punctuation stripped, and the cleaning of link targets.

#include <string>
#include <string_view>

// The text, lower-cased, starts with one of the link prefixes ("http://",
// "www.", "mailto:", ...).
bool HasLinkPrefix(std::u16string_view Text);
// The text holds "@" and its last "." lies after the first "@".
bool LooksLikeEmail(std::u16string_view Text);
// The editor's test whether a text is a URL: lower-cased, it is longer than
// and starts with a link prefix other than "tel:+".
bool IsUrlText(std::u16string_view Text);
// The target with every CR and LF removed.
std::u16string CleanLinkTarget(std::u16string_view Target);
// The target a detected word links to: "mailto:" is put before an e-mail
// address that has no link prefix and does not start with "_".
std::u16string LinkTargetFor(const std::u16string &Target);

// The word before the caret in the text of one run.
struct TLinkWord {
  int Start = 0;        // offset of the word in the run, after a dropped first character
  int Length = 0;       // its length, without a dropped last character
  bool DroppedLast = false;  // the caret must pass the dropped last character
  std::u16string Word;
};
// Finds the word that ends at Caret (an offset in Text): it runs from after
// the last blank before the caret; an opening quote or bracket at its start
// and a closing one or a comma, colon or semicolon at its end are left out.
// True when the caret lies past the run's second character and the word is
// an e-mail address or starts with a link prefix.
bool FindLinkWord(std::u16string_view Text, int Caret, TLinkWord &Out);
