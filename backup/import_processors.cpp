#include "backup/import_processors.h"

#include <filesystem>
#include <functional>

#include "backup/eudora_sources.h"
#include "backup/msim_sources.h"
#include "backup/oe5_store.h"
#include "backup/pegasus_sources.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"
#include "platform/utf.h"

namespace fs = std::filesystem;

namespace {

// Asks for the source's folder (caption and prompt messages) until Read finds
// mailboxes in it; for a folder without any, Missing answers whether to ask again.
bool AskUntilFound(const TAskDir &AskDir, int Caption, int Prompt,
                   const std::function<TImportFolderList(const std::u16string &)> &Read,
                   const std::function<bool(const std::u16string &)> &Missing, TImportFolderList &L) {
  for (;;) {
    const std::u16string dir = AskDir ? AskDir(GetLngString(Caption), GetLngString(Prompt)) : u"";
    if (dir.empty()) return false;
    TImportFolderList found = Read(dir);
    if (!found.empty()) {
      for (auto &F : found) L.push_back(std::move(F));
      return true;
    }
    if (!Missing(dir)) return false;
  }
}

class TThunderbirdImportProcessor : public TMailboxImportProcessor {
public:
  explicit TThunderbirdImportProcessor(std::u16string H) : fHome(std::move(H)) {}
  std::u16string Caption() const override { return u"Mozilla Thunderbird"; }
  bool GetFolders(const TAskDir &AskDir, TImportFolderList &L) override {
    TImportFolderList found =
        FindThunderbirdMailboxes(ThunderbirdBaseDirs(fHome), [&] { return AskDir ? AskDir(u"", u"") : u""; });
    for (auto &F : found) L.push_back(std::move(F));
    return !L.empty();
  }

private:
  std::u16string fHome;
};

// Eudora names its folder in a registry value that this system has none
// of: the user names the folder, and is asked again while it lists no mailbox.
class TEudoraImportProcessor : public TMailboxImportProcessor {
public:
  std::u16string Caption() const override { return u"Eudora Lite/Pro"; }
  bool GetFolders(const TAskDir &AskDir, TImportFolderList &L) override {
    return AskUntilFound(
        AskDir, 521, 522, [](const std::u16string &Dir) { return ReadEudoraDescMap(Dir, EudoraAttachDir(Dir)); },
        [](const std::u16string &Dir) {
          ErrorBox(FormatW(GetLngString(527), {Dir}));
          return true;
        },
        L);
  }
};

// Pegasus Mail names its folder in a registry value that this system has
// none of: the user names the mail directory, and is asked again while it
// holds no folder.
class TPegasImportProcessor : public TMailboxImportProcessor {
public:
  std::u16string Caption() const override { return u"Pegasus Mail"; }
  bool GetFolders(const TAskDir &AskDir, TImportFolderList &L) override {
    return AskUntilFound(AskDir, 523, 524, ReadPegasusMailDir, [](const std::u16string &) { return true; }, L);
  }
};

// Netscape 2 and 3 keep the mail folder in a registry value that this
// system has none of: the user names the folder.
class TNetscapeImportProcessor : public TMailboxImportProcessor {
public:
  std::u16string Caption() const override { return u"Netscape Mail v2.xx / v3.xx"; }
  bool GetFolders(const TAskDir &AskDir, TImportFolderList &L) override {
    const std::u16string dir = AskDir ? AskDir(GetLngString(519), GetLngString(520)) : u"";
    if (dir.empty()) return false;
    for (auto &F : ReadNetscapeDir(dir, u".snm")) L.push_back(std::move(F));
    return !L.empty();
  }
};

class TNetscapeMessenger4ImportProcessor : public TNetscapeImportProcessor {
public:
  std::u16string Caption() const override { return u"Netscape Messenger v4.xx"; }
};

// Netscape 6 lists its profiles in "registry.dat" of the folder the user names.
class TNetscape6ImportProcessor : public TMailboxImportProcessor {
public:
  std::u16string Caption() const override { return u"Netscape 6"; }
  bool GetFolders(const TAskDir &AskDir, TImportFolderList &L) override {
    for (;;) {
      const std::u16string dir = AskDir ? AskDir(GetLngString(519), GetLngString(520)) : u"";
      if (dir.empty()) return !L.empty();
      const std::vector<std::u16string> profiles =
          ScanMozillaRegistryDat(Utf8ToUtf16((fs::path(Utf16ToUtf8(dir)) / "registry.dat").string()));
      for (std::size_t i = 0; i < profiles.size(); ++i) {
        // A profile is named after the folder above its own.
        std::string name = fs::path(Utf16ToUtf8(profiles[i])).parent_path().filename().string();
        const std::u16string display =
            name.empty() ? FormatW(u"User %d", {static_cast<int>(i + 1)}) : Utf8ToUtf16(name);
        NetscapeRecursion(display, profiles[i], u".msf", L);
      }
      if (!profiles.empty()) return !L.empty();
    }
  }
};

// The store directory of Outlook Express: its registry values are empty on
// this system, so it is the directory the user named, kept while the
// program runs.
std::u16string &OEStoreRoot() {
  static std::u16string Root;
  return Root;
}

class TOE5ImportProcessor : public TMailboxImportProcessor {
public:
  std::u16string Caption() const override { return u"Microsoft Outlook Express 5.x / 6.x"; }
  TContactsOffer ContactsOffer() const override { return TContactsOffer::OutlookExpress; }
  bool GetFolders(const TAskDir &AskDir, TImportFolderList &L) override {
    bool found = false;
    if (!OEStoreRoot().empty()) found = Open(OEStoreRoot(), L);
    while (!found) {
      const std::u16string dir = AskDir ? AskDir(GetLngString(942), GetLngString(943)) : u"";
      if (dir.empty()) break;
      found = Open(dir, L);
      if (found) {
        OEStoreRoot() = dir;
      } else if (MessageBoxCaption(GetLngString(1617), MB_OKCANCEL | MB_ICONERROR, 0, Caption()) != IDOK) {
        break;
      }
    }
    return found;
  }

private:
  static bool Open(const std::u16string &Dir, TImportFolderList &L) {
    bool found = false;
    TImportFolderList tree = ReadOEStore(Dir, found);
    for (auto &F : tree) L.push_back(std::move(F));
    return found;
  }
};

// Outlook's automation objects and its messaging library do not exist on
// this system: the source says so and finds nothing.
class TOutlookImportProcessor : public TMailboxImportProcessor {
public:
  std::u16string Caption() const override { return u"Microsoft Office Outlook"; }
  TContactsOffer ContactsOffer() const override { return TContactsOffer::Outlook; }
  bool GetFolders(const TAskDir &, TImportFolderList &) override {
    ErrorBox(GetLngString(1616));
    return false;
  }
};

// The Internet Mail program keeps its store root in a registry value that
// this system has none of: the user names the folder of its ".MBX" files.
class TMSIMImportProcessor : public TMailboxImportProcessor {
public:
  std::u16string Caption() const override { return u"MS Outlook Express 4 / MS Mail & News"; }
  bool GetFolders(const TAskDir &AskDir, TImportFolderList &L) override {
    return AskUntilFound(
        AskDir, 525, 526, ReadMsimDir,
        [this](const std::u16string &Dir) {
          return MessageBoxCaption(FormatW(GetLngString(528), {Dir}), MB_OKCANCEL | MB_ICONERROR, 0, Caption()) == IDOK;
        },
        L);
  }
};

}  // namespace

std::vector<std::unique_ptr<TMailboxImportProcessor>> RegisterImportProcessors(const std::u16string &Home) {
  std::vector<std::unique_ptr<TMailboxImportProcessor>> P;
  P.push_back(std::make_unique<TThunderbirdImportProcessor>(Home));
  P.push_back(std::make_unique<TEudoraImportProcessor>());
  P.push_back(std::make_unique<TPegasImportProcessor>());
  P.push_back(std::make_unique<TNetscape6ImportProcessor>());
  P.push_back(std::make_unique<TNetscapeMessenger4ImportProcessor>());
  P.push_back(std::make_unique<TNetscapeImportProcessor>());
  P.push_back(std::make_unique<TOE5ImportProcessor>());
  P.push_back(std::make_unique<TOutlookImportProcessor>());
  P.push_back(std::make_unique<TMSIMImportProcessor>());
  return P;
}
