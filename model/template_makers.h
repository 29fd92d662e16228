#pragma once
// Template-driven message makers: the root maker whose first part is the
// text a template produces, and the reply, forward and read-report makers
// built on it. The template language itself lives in its own subsystem and is
// reached through IAccountTemplate (TemplateServices().CreateAccountTemplate);
// the HTML services these makers need (image references, entities) come
// through THtmlTemplateServices, filled by the HTML subsystem.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TUser;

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

// True when the text begins, case-insensitively, with "<!DOCTYPE HTML PUBLIC" or "<HTML>".
bool IsHtmlText(const std::u16string &Text);

// What the makers use of the HTML subsystem; neutral until it fills them.
struct THtmlTemplateServices {
  // The SRC and BACKGROUND attribute values of an HTML text, in order.
  std::function<std::vector<std::u16string>(const std::u16string &Html)> ExtractHtmlImageRefs =
      [](const std::u16string &) { return std::vector<std::u16string>(); };
  // The text with its HTML character references decoded.
  std::function<std::u16string(const std::u16string &Text)> DecodeHtmlEntities = [](const std::u16string &T) {
    return T;
  };
  // The text with each reference replaced by its replacement (matched in
  // upper case), pairs up to the shorter list.
  std::function<std::u16string(const std::u16string &Html, const std::vector<std::u16string> &Refs,
                               const std::vector<std::u16string> &Replacements)>
      ReplaceHtmlRefs = [](const std::u16string &H, const std::vector<std::u16string> &,
                           const std::vector<std::u16string> &) { return H; };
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
