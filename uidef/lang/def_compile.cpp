#include "uidef/lang/def_compile.h"

#include "foundation/charsets.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_format.h"
#include "platform/utf.h"
#include "uidef/lang/def_apply.h"
#include "uidef/model/property_manager.h"

std::uint32_t TIdentCRC32Cache::RegisterIdent(std::intptr_t Ident) {
  auto known = FByIdents.find(Ident);
  if (known != FByIdents.end()) return FRecs[known->second].Crc32;
  const std::string &text = FIdents.Text(Ident);
  const std::uint32_t id = Crc32OfAnsiCI(text);
  auto byId = FByCRC32.find(id);
  if (byId != FByCRC32.end()) {
    // The same name in another spelling (or another name of the same hash).
    FRecs[byId->second].Ident = Ident;
    FByIdents[Ident] = byId->second;
    return id;
  }
  return AddRecord(id, Utf8ToUtf16(text), Ident);
}

namespace {

struct TDefModule {
  std::unique_ptr<TDefIdentTable> Idents;
  std::vector<std::unique_ptr<TDefTree>> Trees;  // their nodes live until FinalizeParserScope
  TIdentCRC32Cache *Cache = nullptr;             // owned by the program's cache slot
  std::intptr_t Instance = 0;
  std::u16string Folder;
  bool Decrypt = false;
  std::function<void(const std::string &)> Receiver;
  TDefDeclarationHandler Handler;
};

TDefModule &Module() {
  static TDefModule module;
  return module;
}

// "<source>(<line>): <message>", or "(<line>) : <message>" outside every source; at most 1024 characters.
std::string FormatDefMessage(const TDefSources &Sources, const std::string &Message) {
  const int line = const_cast<TDefSources &>(Sources).Line();
  std::u16string text = Sources.Depth() > 0
                            ? FormatW(u"%s(%d): %s", {Utf8ToUtf16(Sources.CurrentName()), line, Utf8ToUtf16(Message)})
                            : FormatW(u"(%d) : %s", {line, Utf8ToUtf16(Message)});
  if (text.size() > 1024) text.resize(1024);
  return Utf16ToUtf8(text);
}

// The text of a source: the name as UTF-8, then as ANSI text; empty when
// neither exists; nothing when a source that exists cannot be read.
std::optional<std::string> LoadSource(const std::string &Name) {
  const TDefModule &m = Module();
  std::string text;
  try {
    LoadDefinitionText(Utf8ToUtf16(Name), m.Folder, m.Instance, text, m.Decrypt);
    if (text.empty()) LoadDefinitionText(CodePageToUnicode(Name, LegacyAnsiCodePage()), m.Folder, m.Instance, text, m.Decrypt);
  } catch (const std::exception &e) {
    WriteExLog(u"GUIDEF", u"LoadSource " + Utf8ToUtf16(Name), &e);
    return std::nullopt;
  }
  return text;
}

}  // namespace

void InitParser() {
  TDefModule &m = Module();
  if (m.Cache) return;
  m.Idents = std::make_unique<TDefIdentTable>();
  auto cache = std::make_unique<TIdentCRC32Cache>(*m.Idents);
  m.Cache = cache.get();
  SetIdentCache(std::move(cache));
  if (TPropertyManager *pm = PropertyManager()) pm->RemovePropertyLayouts();
}

void FinalizeParserScope() {
  TDefModule &m = Module();
  if (m.Cache) SetIdentCache(nullptr);
  m.Cache = nullptr;
  m.Trees.clear();
  m.Idents.reset();
}

TIdentCRC32Cache &DefIdentCache() {
  InitParser();
  return *Module().Cache;
}

void SetDefSource(std::intptr_t Instance, const std::u16string &Folder) {
  Module().Instance = Instance;
  Module().Folder = Folder;
}

void SetDefCipher(bool Decrypt) { Module().Decrypt = Decrypt; }

void SetDefErrorReceiver(std::function<void(const std::string &Message)> Receiver) {
  Module().Receiver = std::move(Receiver);
}

void SetDefDeclarationHandler(TDefDeclarationHandler Handler) { Module().Handler = std::move(Handler); }

int CompileDefFile(const std::u16string &FileName, std::uint32_t ObjectScope) {
  InitParser();
  InitializePropertyManager();
  TDefModule &m = Module();
  TPropertyManager &pm = *PropertyManager();
  pm.SetObjectScope(ObjectScope);

  TDefSources *sources = nullptr;
  auto report = [&](const std::string &Message) {
    if (m.Receiver) m.Receiver(FormatDefMessage(*sources, Message));
  };
  TDefSources stack(LoadSource, report);
  sources = &stack;
  auto tree = std::make_unique<TDefTree>(*m.Idents);
  int result;
  try {
    result = stack.Open(Utf16ToUtf8(FileName)) ? ParseDefinitions(stack, *tree, report) : kDefSyntaxError;
  } catch (const std::exception &e) {
    WriteExLog(u"GUIDEF", u"CompileDefFile " + FileName, &e);
    result = kDefApplyFailed;
    tree->Declarations.clear();
  }
  stack.PopAll();
  if (result == kDefCompiled) {
    for (const TDefNode *d : tree->Declarations) {
      try {
        if (m.Handler)
          m.Handler(*tree, *d);
        else
          ApplyDefDeclaration(*tree, *d);
      } catch (const std::exception &e) {
        WriteExLog(u"GUIDEF", u"CompileDefFile " + FileName, &e);
        result = kDefApplyFailed;
        break;
      }
    }
  }
  if (result == kDefCompiled || result == kDefApplyFailed) pm.ResolveObjectLinks();
  m.Trees.push_back(std::move(tree));
  return result;
}

namespace {
TStartupRegistration gInitParser(InitParser, slmStartImmediately, 30, u"InitParser");
TStartupRegistration gFinalizeParserScope(FinalizeParserScope, slmShutdown, 19890, u"FinalizeParserScope");
}  // namespace
