#pragma once
// Feed subscriptions as OPML files. A structure source walks one side (an
// OPML file or a feed account's folder tree) and tells a structure receiver
// of every group and feed it meets; the receiver builds the other side (OPML
// text, or feed folders and the aggregate folders that group them).

#include <set>
#include <string>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"

class TMailFolder;
class TUser;

PELLAM_EXCEPTION_CLASS(EOpmlError, Exception);

// Outlines nested deeper than this are left out of an import (with a log line).
inline constexpr int kOpmlMaxDepth = 64;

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
// group holding its own outlines. Names and URLs lose their control
// characters. A file the XML reader refuses (entity declarations included)
// throws EOpmlError before the receiver hears of anything.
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
  // Writes the text to the file, replacing it whole; throws EOpmlError on failure.
  void SaveToFile(const std::u16string &FileName) const;

private:
  TDateTime FCreated;
  std::string FBodyText;
};

// Walks the sub-folders of a feed account's folder: a feed folder is a feed,
// any other folder a group, the account's standard folders are left out with
// what lies under them.
class TRssStructureSource_Folder : public IRssStructureSource {
public:
  explicit TRssStructureSource_Folder(TMailFolder *ARootFolder) : FRootFolder(ARootFolder) {}
  void GetStructure(IRssStructureReceiver &Receiver) override;

private:
  TMailFolder *FRootFolder;
};

// Makes feed folders and aggregate folders under a folder of a feed account,
// entered in the account's folder store. A feed of the same name and URL is
// there already and is not made again; a name taken by another folder gets
// " 2", " 3", ... appended. A group meets an existing sub-folder of its name.
// The caller writes the account's folders afterwards.
class TRssStructureReceiver_Folder : public IRssStructureReceiver {
public:
  // Throws EOpmlError when the folder has no account or the account no store.
  explicit TRssStructureReceiver_Folder(TMailFolder *ARootFolder);
  void AddFeed(const std::u16string &Name, const std::u16string &Url) override;
  void BeginFolder(const std::u16string &Name) override;
  void EndFolder() override;

private:
  TMailFolder *FRootFolder;
  TMailFolder *FCurFolder;
  TUser *FUser;
  // The URLs of the feeds the tree holds (the standard folders left out),
  // and of those this import added: each feed is subscribed once.
  std::set<std::u16string> FFeedUrls;
};

// The five characters OPML names and URLs escape; control characters, which
// XML cannot hold, are left out; nothing else changes.
std::string OpmlEscape(const std::u16string &Text);

// The feed commands' import and export: the file's subscriptions into Root,
// and Root's tree into the file dated Created.
void ImportOpmlFile(const std::u16string &File, TMailFolder *Root);
void ExportOpmlFile(TMailFolder *Root, const std::u16string &File, TDateTime Created);
