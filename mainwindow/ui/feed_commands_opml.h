#pragma once
// Feed subscriptions as OPML files. A structure source walks one side (an
// OPML file) and tells a structure receiver of every group and feed it meets;
// the OPML receiver collects them as OPML text and saves it. The feed
// account's folder tree is the other side's source and receiver, reached
// through the feed commands' hooks.

#include <string>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"

PELLAM_EXCEPTION_CLASS(EOpmlError, Exception);

class IRssStructureReceiver {
public:
  virtual ~IRssStructureReceiver() = default;
  virtual void AddFeed(const std::u16string &Name, const std::u16string &Url) = 0;
  virtual void BeginFolder(const std::u16string &Name) = 0;
  virtual void EndFolder() = 0;
};

class IRssStructureSource {
public:
  virtual ~IRssStructureSource() = default;
  virtual void GetStructure(IRssStructureReceiver &Receiver) = 0;
};

// Reads an OPML file: the outlines under "body", an outline of type "rss" a
// feed (name from "text", else "title"; URL from "xmlUrl"), any other outline a
// group holding its own outlines. A file the XML reader refuses throws
// EOpmlError before the receiver hears of anything.
class TRssStructureSource_Opml : public IRssStructureSource {
public:
  explicit TRssStructureSource_Opml(std::u16string FileName) : FFileName(std::move(FileName)) {}
  void GetStructure(IRssStructureReceiver &Receiver) override;

protected:
  // The file's bytes; throws EOpmlError when it cannot be read.
  virtual std::string LoadDocument();

private:
  std::u16string FFileName;
};

// Collects the outlines as OPML 2.0 text: UTF-8 without a byte-order mark,
// one line, the head's creation date taken from Created.
class TRssStructureReceiver_Opml : public IRssStructureReceiver {
public:
  explicit TRssStructureReceiver_Opml(TDateTime Created) : FCreated(Created) {}
  void AddFeed(const std::u16string &Name, const std::u16string &Url) override;
  void BeginFolder(const std::u16string &Name) override;
  void EndFolder() override;
  std::string GetOpmlText() const;
  // Writes the text to the file, replacing it; throws EOpmlError on failure.
  void SaveToFile(const std::u16string &FileName) const;

private:
  TDateTime FCreated;
  std::string FBodyText;
};

// The five characters OPML names and URLs escape; nothing else changes.
std::string OpmlEscape(const std::u16string &Text);
