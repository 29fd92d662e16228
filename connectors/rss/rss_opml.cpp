#include "connectors/rss/rss_opml.h"

#include <cstring>

#include "connectors/rss/rss_parser.h"
#include "connectors/rss/rss_reader.h"
#include "connectors/rss/rss_xml.h"
#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/folder_files.h"
#include "platform/utf.h"
#include "search/virtual/virtual_folders.h"

namespace {

// The characters XML 1.0 cannot hold, and the other C0 and C1 controls,
// which have no place in a folder's name or a URL.
bool IsControl(char16_t C) { return C < 0x20 || (C >= 0x7F && C <= 0x9F) || C == 0xFFFE || C == 0xFFFF; }

std::u16string WithoutControls(const std::u16string &S) {
  std::u16string R;
  R.reserve(S.size());
  for (char16_t C : S)
    if (!IsControl(C)) R += C;
  return R;
}

// Walks the outlines of one element; Depth is the nesting of its children.
// Only the first cut is logged.
void ReadOutlines(const TRssXmlNode &Parent, int Depth, IRssStructureReceiver &R, bool &Cut) {
  for (const auto &C : Parent.Children) {
    if (C->Kind != TRssXmlNode::xnElement || C->NodeName != u"outline") continue;
    if (Depth > kOpmlMaxDepth) {
      if (!Cut) WriteExLog(u"RssOpml", u"outlines nested deeper than 64 levels were left out");
      Cut = true;
      return;
    }
    std::u16string Name = C->Attr(u"text");
    if (Name.empty()) Name = C->Attr(u"title");
    Name = WithoutControls(Name);
    if (C->Attr(u"type") == u"rss") {
      const std::u16string Url = WithoutControls(C->Attr(u"xmlUrl"));
      // A folder needs a name: a feed without one is named by its URL.
      R.AddFeed(Name.empty() ? Url : Name, Url);
    } else if (Name.empty()) {
      // A group without a name groups nothing: its outlines join its parent's.
      ReadOutlines(*C, Depth + 1, R, Cut);
    } else {
      R.BeginFolder(Name);
      ReadOutlines(*C, Depth + 1, R, Cut);
      R.EndFolder();
    }
  }
}

void ReadFolders(TMailFolder *Folder, IRssStructureReceiver &R) {
  TUser *U = Folder->User;
  for (int i = 0; i < Folder->Count(); ++i) {
    TMailFolder *F = Folder->GetSubfolder(i);
    if (!F || F->IsDeleted()) continue;
    if (auto *Feed = dynamic_cast<TRssMailFolder *>(F)) {
      R.AddFeed(Feed->GetSearchableName(), Feed->FeedUrl());
      continue;
    }
    // The account's own folders, and top-level ones of their names, are no subscriptions.
    if ((U && U->IsStdFolder(F)) || (F->Owner == (U ? U->Folders : nullptr) && IsSpecial(F))) continue;
    R.BeginFolder(F->GetSearchableName());
    ReadFolders(F, R);
    R.EndFolder();
  }
}

// The URLs of the feeds under Folder, the subscriptions ReadFolders gives.
void CollectFeedUrls(TMailFolder *Folder, std::set<std::u16string> &Urls) {
  TUser *U = Folder->User;
  for (int i = 0; i < Folder->Count(); ++i) {
    TMailFolder *F = Folder->GetSubfolder(i);
    if (!F || F->IsDeleted()) continue;
    if (auto *Feed = dynamic_cast<TRssMailFolder *>(F)) {
      Urls.insert(Feed->FeedUrl());
      continue;
    }
    if ((U && U->IsStdFolder(F)) || (F->Owner == (U ? U->Folders : nullptr) && IsSpecial(F))) continue;
    CollectFeedUrls(F, Urls);
  }
}

}  // namespace

std::string OpmlEscape(const std::u16string &Text) {
  std::string out;
  for (char c : Utf16ToUtf8(WithoutControls(Text))) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string TRssStructureSource_Opml::LoadDocument() {
  std::string Data;
  int Error = 0;
  if (ReadFileToStrA(FFileName, Data, Error) != 1)
    throw EOpmlError(u"Cannot read the file \"" + FFileName + u"\". " +
                     Utf8ToUtf16(Error ? std::strerror(Error) : "The file is too large."));
  return Data;
}

void TRssStructureSource_Opml::GetStructure(IRssStructureReceiver &Receiver) {
  // The whole document is loaded before anything is delivered, so that a
  // malformed file creates nothing.
  TRssXmlDocument Doc;
  try {
    Doc = LoadRssXmlFromBytes(LoadDocument());
  } catch (const ERssParserError &E) {
    throw EOpmlError(u"The file \"" + FFileName + u"\" is no OPML file that can be read: " + E.Message());
  }
  if (!Doc.DocumentElement) return;
  for (const auto &C : Doc.DocumentElement->Children)
    if (C->Kind == TRssXmlNode::xnElement && (C->NodeName == u"body" || C->LocalName == u"body")) {
      bool Cut = false;
      ReadOutlines(*C, 1, Receiver, Cut);
      return;
    }
}

void TRssStructureReceiver_Opml::AddFeed(const std::u16string &Name, const std::u16string &Url) {
  FBodyText += "<outline text=\"" + OpmlEscape(Name) + "\" type=\"rss\" xmlUrl=\"" + OpmlEscape(Url) + "\"/>";
}

void TRssStructureReceiver_Opml::BeginFolder(const std::u16string &Name) {
  FBodyText += "<outline text=\"" + OpmlEscape(Name) + "\">";
}

void TRssStructureReceiver_Opml::EndFolder() { FBodyText += "</outline>"; }

std::string TRssStructureReceiver_Opml::GetOpmlText() const {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml version=\"2.0\"><head><title>Pellam - RSS export to "
         "OPML</title><dateCreated>" +
         DateTimeToRfc822Local(FCreated) + "</dateCreated></head><body>" + FBodyText + "</body></opml>";
}

void TRssStructureReceiver_Opml::SaveToFile(const std::u16string &FileName) const {
  int Error = 0;
  if (!WriteFileAtomically(FileName, GetOpmlText(), Error))
    throw EOpmlError(u"Cannot write the file \"" + FileName + u"\". " + Utf8ToUtf16(std::strerror(Error)));
}

void TRssStructureSource_Folder::GetStructure(IRssStructureReceiver &Receiver) {
  if (FRootFolder) ReadFolders(FRootFolder, Receiver);
}

TRssStructureReceiver_Folder::TRssStructureReceiver_Folder(TMailFolder *ARootFolder)
    : FRootFolder(ARootFolder), FCurFolder(ARootFolder), FUser(ARootFolder ? ARootFolder->User : nullptr) {
  if (!FUser || !FUser->FolderDB) throw EOpmlError(u"The feed account's folders cannot be changed.");
  CollectFeedUrls(FRootFolder, FFeedUrls);
}

void TRssStructureReceiver_Folder::AddFeed(const std::u16string &Name, const std::u16string &Url) {
  // A feed the account already has, wherever it sits (an earlier import, a
  // group that lists it again), is not made a second time.
  if (!FFeedUrls.insert(Url).second) return;
  // The first of the name, "name 2", "name 3", ... that no sub-folder has.
  std::u16string Free = Name;
  for (int n = 2;; ++n) {
    if (!FCurFolder->FindSubfolder(std::u16string_view(Free))) break;
    Free = Name + u" " + IntToStrW(n);
  }
  auto *F = dynamic_cast<TRssMailFolder *>(NewStoredFolder(FUser, FCurFolder, kRssFolderFlags, Free, -1));
  if (!F) throw EOpmlError(u"The feed folder \"" + Free + u"\" cannot be made.");
  F->SetFeedUrl(Url);
  F->SetModified(true);
}

void TRssStructureReceiver_Folder::BeginFolder(const std::u16string &Name) {
  if (TMailFolder *Existing = FCurFolder->FindSubfolder(std::u16string_view(Name))) {
    FCurFolder = Existing;
    return;
  }
  TMailFolder *F = NewStoredFolder(FUser, FCurFolder, kAggregateFolderFlags, Name, -1);
  if (!F) throw EOpmlError(u"The folder \"" + Name + u"\" cannot be made.");
  F->SetModified(true);
  FCurFolder->SetModified(true);
  FCurFolder = F;
}

void TRssStructureReceiver_Folder::EndFolder() {
  if (FCurFolder != FRootFolder && FCurFolder->Owner) FCurFolder = FCurFolder->Owner;
}

void ImportOpmlFile(const std::u16string &File, TMailFolder *Root) {
  TRssStructureSource_Opml Source(File);
  TRssStructureReceiver_Folder Receiver(Root);
  Source.GetStructure(Receiver);
}

void ExportOpmlFile(TMailFolder *Root, const std::u16string &File, TDateTime Created) {
  TRssStructureReceiver_Opml Receiver(Created);
  TRssStructureSource_Folder(Root).GetStructure(Receiver);
  Receiver.SaveToFile(File);
}
