#pragma once
// The rules by which the message editor fills its header fields from a
// replied, forwarded or reopened message: reply prefixes of the subject, the
// decrypted-subject endings, the reply recipient, reply to all, References,
// the names of unnamed parts taken over as attachments, the recipient
// template and the template cookies. The window (composer/ui) applies them.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

class TAttach;
class TMsgContent;

// Flag action value: sets flag 0x1000000 (being replied) on the source.
constexpr int kFlagSetBeingReplied = 422;

// The count of the reply prefixes ("Re:", "AW:", "Re[n]:", any case) at the
// start of Subject, summed over a run of them; Rest receives the text after
// the last one, trimmed. 0 (Rest the whole subject trimmed) when there is
// none; a bracket that holds no number counts -1.
int ReplyPrefixCount(const std::u16string &Subject, std::u16string &Rest);
// The subject of a reply: "Re[n+1]: rest" (or "Re: rest" with SingleRe) when
// prefixes with a count above 0 were found, else "Re: " and the subject.
std::u16string EditorReplySubject(const std::u16string &Subject, bool SingleRe);

// Takes the endings "(Decrypted)", "(PGP Decrypted)" and "(S/MIME Decrypted)"
// off Subject (trimmed); PGP or SMIME tells which turned the security on.
// False when the subject has none of them.
bool TakeDecryptedEnding(std::u16string &Subject, bool &PGP, bool &SMIME);

// The source's header values that the reply addressing reads.
struct TReplySource {
  std::u16string From, ReturnPath, ReplyTo, Sender, To, CC, BCC;
};

// The To of a plain reply: the first non-blank of From, Return-path,
// Reply-to and the further sender field when the source has no Reply-to or
// ToSender; else the Reply-to, given the From's display name ("%s <%s>")
// when AllowFromName, the Reply-to has no name of its own and holds one
// address, and the From's name differs from its address.
std::u16string EditorReplyRecipient(const TReplySource &S, bool ToSender, bool AllowFromName);

// Reply to all: the addresses of From, Reply-to and To become To, those of CC
// and BCC become CC; none of Own (upper-cased addresses compared) and none
// twice, joined by ", ".
struct TReplyAllText {
  std::u16string To, CC;
};
TReplyAllText EditorReplyAll(const std::vector<std::u16string> &Own, const TReplySource &S);

// The References of a reply or forward: the source's References (or its
// In-Reply-To when they are empty), a space when not empty, its Message-ID.
std::u16string EditorReferences(const std::u16string &References, const std::u16string &InReplyTo,
                                const std::u16string &MessageID);

// The parts of a loaded message that become the editor's attachments, in
// order: the inline body text parts and the parts the body editor shows
// (EditorContentIDs) are skipped; a part without a file name is named
// "Part<n>" with ".rtf", ".html", ".txt", ".eml" or ".att" (inline text of
// another subtype is skipped and takes no number). Copies, owned by the caller.
std::vector<std::unique_ptr<TAttach>> CopyMessagePartsForEditor(TMsgContent &C,
                                                                const std::set<std::u16string> &EditorContentIDs);

// Whether a part is HTML text (subtype "HTML" or "X-HTML"), and any text.
bool IsHtmlTextPart(TAttach &A);
bool IsTextPart(TAttach &A);
// A text that begins (after blanks) with "<" and "HTML>", "X-HTML>" or
// "!DOCTYPE", in any case.
bool LooksLikeHtmlText(const std::u16string &Text);

// The header fields the editor fills itself (To, From, Reply-to, CC,
// Subject, BCC, References, Organization, Return-path, Comments, Newsgroups
// and the tags field), compared without regard to case.
bool IsStandardEditorField(const std::u16string &Name);
// A further header value added to a field's text: after ", " for an address
// list, after a space otherwise; the value alone into an empty field.
std::u16string AppendFieldValue(const std::u16string &Present, const std::u16string &Value, bool AddressList);
// The "action" key of a stored message's link to its replied message: 1
// "reply", 2 "forward", 0 none or another.
int ReferredMessageAction(const std::u16string &Url);

// The recipient template found for the To field applied to the current
// template: a "%CHARSET=" entry of at most one line break is appended unless
// the template holds it already; any other entry replaces a different
// template, and ClearModifiedHeaders is then set. True when Template changed.
bool ApplyRecipientTemplate(std::u16string &Template, const std::u16string &Found, bool &ClearModifiedHeaders);

// A template cookie from the account's cookie text: a line chosen
// uniformly with Random; "##..." loses one "#", "#name" draws a line from the
// file through FromFile; then "\\" stands for a backslash and "\n" or "\N"
// for a line break. Empty without cookies.
std::u16string ChooseTemplateCookie(const std::u16string &Cookies, std::mt19937 &Random,
                                    const std::function<std::u16string(const std::u16string &File)> &FromFile);
// The escapes of a chosen cookie text (as above).
std::u16string ExpandCookieEscapes(const std::u16string &Text);

// The account's postponed sendings as pairs of caption and delay text, from
// the alternating list of the account settings (an odd last caption is dropped).
std::vector<std::pair<std::u16string, std::u16string>> PostponedSendingPairs(const std::vector<std::u16string> &List);
// The choice a delay text stands for: kDelayNone (-2) for an empty text, the
// index of the pair whose delay text equals it (trimmed, without regard to
// case), else kDelayUser (-1), a delay of the user's own.
constexpr int kDelayNone = -2, kDelayUser = -1, kDelayUserRestore = -3;
int SendDelayChoice(const std::vector<std::pair<std::u16string, std::u16string>> &Pairs, const std::u16string &Delay);
