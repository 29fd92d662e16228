#pragma once
// RSS and Atom feed parsing: a feed's bytes loaded into an XML document, the
// parser of its format (RSS 2.0 with 0.91 and 0.92, Atom 1.0, RSS 1.0)
// picked, and its items reported to an item receiver one after another.
// Also the parser of W3C date-times that feed dates use. Parsers keep no
// state between feeds and share nothing, so each reader thread has its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "connectors/rss/rss_xml.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"

class ERssException : public Exception {
public:
  using Exception::Exception;
  const char *ClassName() const override { return "ERssException"; }
};
class ERssParserError : public ERssException {
public:
  using ERssException::ERssException;
  const char *ClassName() const override { return "ERssParserError"; }
};
class ERssParserEmptyXml : public ERssParserError {
public:
  using ERssParserError::ERssParserError;
  const char *ClassName() const override { return "ERssParserEmptyXml"; }
};
class ERssParserUnsupportedFormat : public ERssParserError {
public:
  using ERssParserError::ERssParserError;
  const char *ClassName() const override { return "ERssParserUnsupportedFormat"; }
};
class ERssParserInvalidXml : public ERssParserError {
public:
  using ERssParserError::ERssParserError;
  const char *ClassName() const override { return "ERssParserInvalidXml"; }
};

// The current time in UTC; tests pass a fixed one.
using TRssClock = std::function<TDateTime()>;
TRssClock RssSystemClock();

enum TRssTextType { rttSummary, rttContent };

// What a parser reports of each item, in the order of the item's elements;
// CommitItem closes the item.
class IRssItemReceiver {
public:
  virtual ~IRssItemReceiver() = default;
  virtual void SetAuthor(const std::u16string &Name, const std::u16string &EMail, const std::u16string &URI) = 0;
  // An RFC 822 date text. Unread: the feed's own text when it could not be
  // read, Date being the current time then; empty otherwise.
  virtual void SetDate(const std::u16string &Date, const std::u16string &Unread) = 0;
  virtual void SetTitle(const std::u16string &Title) = 0;
  virtual void SetId(const std::u16string &Id) = 0;
  virtual void SetLink(const std::u16string &Link) = 0;
  virtual void SetText(const std::u16string &Text, TRssTextType Type) = 0;
  virtual void CommitItem() = 0;
};

class IRssParser {
public:
  virtual ~IRssParser() = default;
  virtual std::u16string GetFeedName() = 0;
  virtual void GetItems(IRssItemReceiver &Receiver) = 0;
};

// Loads a feed and picks its parser. Charset is what the server declared
// (may be empty). Raises ERssParserInvalidXml, ERssParserEmptyXml or
// ERssParserUnsupportedFormat.
std::unique_ptr<IRssParser> CreateRssParser(const std::string &Bytes, const std::string &Charset,
                                            TRssClock Clock = RssSystemClock());

struct TW3CDateTime {
  std::uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
  bool OffsetPositive = true;
  std::uint16_t OffsetHours = 0, OffsetMinutes = 0;
};

// The W3C / RFC 3339 grammar: YYYY-MM-DDTHH:MM:SS, an optional fraction of
// one to three digits, and Z or +HH:MM / -HH:MM. Values are not range-checked.
bool ParseW3CDateTime(const std::string &S, TW3CDateTime &D);
// The same, where SeparatorsOptional lets each "-" and ":" be left out.
bool ParseW3CDateTimeEx(const std::string &S, TW3CDateTime &D, bool SeparatorsOptional);
// A W3C date-time as an RFC 822 date with the feed's own offset. A text that
// does not fit the grammar, or whose fields are out of range, gives the
// clock's time (UTC) and Readable false.
std::u16string W3CDateToRfc822(const std::u16string &S, const TRssClock &Clock, bool *Readable = nullptr);
