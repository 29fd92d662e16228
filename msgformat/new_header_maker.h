#pragma once
// TMsgHeaderMaker: the header block of a message written by the message
// editor, built line by line. Each value is encoded for the message's charset
// and the account's header encoding, long lines are folded, and Has8 records
// whether any value held a character above 127. The editor calls
// AddMessageKEx, AddMessageId, Add_RCR_RRQ and AddMessageF in that order and
// writes the list out.
//
// CR, LF and NUL never reach a written line from a value: they are removed
// from every value before it is encoded, so no value can add a header line of
// its own.

#include <functional>
#include <string>
#include <string_view>

#include "foundation/ansi_strings.h"
#include "msgformat/charset_converters.h"
#include "msgformat/header_encoding.h"
#include "platform/object.h"

// What the header maker needs of the configuration and the account model.
// The owning subsystems fill the hooks when they initialise; until then the
// neutral defaults answer (automatic header encoding, no message id), and
// tests put fakes in. Accounts pass as opaque objects; their From and
// Reply-To addresses come from TemplateServices (mail_services.h).
struct THeaderMakerServices {
  // The account's header encoding setting.
  std::function<THeaderEncodingMode(TObject *Account)> AccountHeaderEncoding = [](TObject *) {
    return hemAuto;
  };
  // A new Message-ID in angle brackets for the account.
  std::function<std::string(TObject *Account)> MakeMessageID = [](TObject *) { return std::string(); };
};
THeaderMakerServices &HeaderMakerServices();

// Priorities of AddMessageKEx.
enum : int { kMsgPriorityHigh = 0, kMsgPriorityNormal = 1, kMsgPriorityLow = 2 };

class TMsgHeaderMaker : public TAnsiStringList {
public:
  // The converter of AXLatIndex, or UTF-8 when the index is 0 or has no
  // converter of its own.
  TMsgHeaderMaker(TObject *AUser, std::uint32_t AXLatIndex);

  // One header line; AHeaderName includes its ": ". An empty value adds nothing.
  void AddHeader(std::string_view AHeaderName, std::u16string_view AHeader);
  // One address-list header line. An empty value adds nothing.
  void AddAddress(std::string_view AHeaderName, std::u16string_view AHeader);
  // Return-Path, Date, From, X-Mailer, Reply-To, Organization, X-Priority.
  // APty is kMsgPriorityHigh, kMsgPriorityNormal or kMsgPriorityLow; any
  // other value is read as normal.
  void AddMessageKEx(std::u16string_view AReply, std::u16string_view AReturn, std::u16string_view AFrom,
                     std::u16string_view ARegName, std::u16string_view AOrg, int APty);
  // Message-ID, made once per maker.
  void AddMessageId();
  // The read and receipt confirmation requests.
  void Add_RCR_RRQ(std::u16string_view AReply, std::u16string_view AFrom, bool mReadConfirm, bool mRcptConfirm);
  // To, CC, BCC, Subject, Comments, In-Reply-To and References.
  void AddMessageF(std::u16string_view ATo, std::u16string_view ACC, std::u16string_view ABCC,
                   std::u16string_view ASubj, std::u16string_view AFollow, std::u16string_view AComment);

  TAbstractXLAT *XTable = nullptr;
  bool AutoXlat = false;
  TObject *User = nullptr;
  THeaderEncodingMode Encoding = hemAuto;
  bool Has8 = false;
  bool UseXMailer = false;
  std::string MsgID;
};

// S without CR, LF and NUL, then trimmed.
std::u16string CleanHeaderValueW(std::u16string_view S);
// The address-list text again with every plain display name that holds a
// special character as a quoted string, so that a name like "Public, John Q."
// reads back as one name. Names with 8-bit characters become encoded words
// when the list is encoded.
std::u16string QuoteDisplayNames(const std::u16string &Value);
