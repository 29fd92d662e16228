/*
 * Compiles the built-in interface texts into the shared property manager, then the user's own file
 * on top of them, and turns the user-scope part of that model back into text of the same language.
 * At start the built-in compile must succeed and its objects be locked before the user's file is
 * read. The way back collects lines in a writer class, joins them and stores them through the
 * store cipher. Source folder, cipher switch and message receiver are set outside the compile
 * call, so each compile sets them first. The theme in use is kept separately under a mutex.
 */
#include "uidef/lang/ui_definitions.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "config/settings_services.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/name_hashes.h"
#include "foundation/program_resources.h"
#include "foundation/neighbour_services.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "foundation/system_info.h"
#include "platform/utf.h"
#include "uidef/lang/def_apply.h"
#include "uidef/lang/def_compile.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/layout_mods.h"
#include "uidef/model/property_manager.h"
#include "uidef/model/shortcut_texts.h"
#include "uidef/model/toolbar_placements.h"

// The old count is tested before it grows, so only the first message reaches FFirst. After "a" and
// then "b", FFirst is "a", FLastStr is "b" and the count is 2.
void TLogger::LogProc(const std::string &S) {
  FLastStr = S;
  if (FCount++ == 0) FFirst = S;
  if (FMode == 0) WriteExLog(u"GUIDEF Compiler", Utf8ToUtf16(S));
}

namespace {

// Guards the two variables below, which have to change and be read as a pair.
std::mutex gThemeLock;
std::u16string gAppliedTheme;
// A separate flag is needed because an empty theme can be applied too; emptiness of the text alone
// could not tell that from "none applied yet".
bool gThemeApplied = false;

// Installs the logger as the receiver of the compiler's messages while it lives.
class TLoggerScope {
public:
  explicit TLoggerScope(TLogger &Logger) {
    // The receiver holds a reference to the logger, so the logger must outlive the scope. Both
    // users declare the logger first for that reason.
    SetDefErrorReceiver([&Logger](const std::string &M) { Logger.LogProc(M); });
  }
  // Clears the receiver instead of restoring an earlier one, so these scopes must not be nested:
  // the end of an inner one would silence the outer one.
  ~TLoggerScope() { SetDefErrorReceiver(nullptr); }
  TLoggerScope(const TLoggerScope &) = delete;
  TLoggerScope &operator=(const TLoggerScope &) = delete;
};

[[noreturn]] void FailStart() {
  const std::u16string text = u"There were errors while parsing UI definitions. Check except.log for details";
  if (FoundationServices().ErrorBox)
    FoundationServices().ErrorBox(text);
  else
    ErrorBox(text);
  // std::_Exit runs no static destructors or exit handlers and need not write out buffered C
  // streams, so they are flushed by hand.
  std::fflush(nullptr);
  std::_Exit(1);
}

std::u16string WorkFolder() { return SettingsWorkingDir(); }

// Takes the user-scope layouts, modifications and layout collections out of the model.
void UnloadUserScope(TPropertyManager &Pm) {
  // Layouts marked as duplicates are passed over, by the same test that BuildUserUIDefinitionLines
  // makes before it writes a layout.
  for (TPropertyLayout *l : Pm.GetPropertyLayouts(kUserConfigScope))
    if (!l->IsDup()) Pm.DeletePropertyLayout(l->Id());
  for (TPropertyLayoutMod *m : Pm.GetPropertyLayoutMods(kUserConfigScope))
    Pm.RemovePropertyLayoutMod(m->Id(), kUserConfigScope, true);
  Pm.UnloadUserObjects();
}

// ---- Writing the user's file ----

std::string Name(std::uint32_t Id) { return Utf16ToUtf8(GetCRC32Name(Id)); }

// A collection id of 0 means the item stands alone: "[Exit]" instead of "[MailerForm].[Exit]".
std::string Ref(std::uint32_t ColId, std::uint32_t ItemId) {
  return ColId ? "[" + Name(ColId) + "].[" + Name(ItemId) + "]" : "[" + Name(ItemId) + "]";
}

// The escaping comes first, so that a quote inside the text does not end the literal.
std::string Quoted(const std::string &Utf8) { return "\"" + EscapeDefString(Utf8) + "\""; }

// KEYWORD VALUE of a string link; empty for an unknown or empty link.
std::string CaptionClause(const char *Keyword, const TStringLink &L) {
  std::string value;
  switch (L.StrFunction) {
    case sfUTF8Constant:
      if (!L.Str.empty()) value = Quoted(L.Str);
      break;
    case sfWideString:
      if (!L.WStr.empty()) value = Quoted(Utf16ToUtf8(L.WStr));
      break;
    case sfLngFunc: value = "lng([" + Name(L.StrId) + "])"; break;
    case sfStrFunc:
      if (!L.Str.empty()) value = "str([" + L.Str + "])";
      break;
    default: break;
  }
  // The keyword is added only to an existing value, so callers can test the result for emptiness
  // and drop the whole clause.
  return value.empty() ? value : std::string(Keyword) + " " + value;
}

const char *FormatKeyword(std::uint32_t Kind) {
  switch (Kind) {
    case 2: return "<tab>";
    case 3: return "<br>";
    case 4: return "<nobr>";
    default: return "<hr>";
  }
}

// Collects the text as lines without line ends; WriteUserUIDefinitions adds those. Nesting is
// shown by passing a larger indent down.
class TUserDefWriter {
public:
  std::vector<std::string> Lines;

  void Line(int Indent, const std::string &Text) { Lines.push_back(std::string(static_cast<std::size_t>(Indent), ' ') + Text); }

  // Shared by layout items, inserted items and updates, so all three write the same clauses in the
  // same order. What is not set on the item gives no line.
  void Attributes(const TPropertyLayoutItem &Item, int Indent) {
    if (const std::shared_ptr<TGuiTag> &tag = Item.GuiTagRef()) {
      // The order must match the index given to GetCaptionLink: 0 caption, 1 menu caption, 2 hint.
      static const char *const kKeywords[] = {"caption", "menu caption", "hint"};
      for (int i = 0; i < 3; ++i) {
        const std::string clause = CaptionClause(kKeywords[i], tag->GetCaptionLink(i));
        if (!clause.empty()) Line(Indent, clause);
      }
      // Three cases are kept apart: no image reference writes nothing, an explicit "no image"
      // writes "image none", and any other reference is written by name.
      if (tag->HasImageRef())
        Line(Indent, tag->ImageRef() == kImageRefNone ? std::string("image none") : "image [" + Name(tag->ImageRef()) + "]");
    }
    // An explicit refusal of shortcuts differs from having none listed, which writes no line at
    // all.
    if (Item.NoShortcuts()) {
      Line(Indent, "shortcut none");
    } else {
      for (int i = 0; i < Item.ShortCutCount(); ++i)
        Line(Indent, "shortcut " + Quoted(ShortCutToText(Item.GetShortCut(i))));
    }
    if (Item.IsHidden()) Line(Indent, "hidden");
    if (Item.IsDefault()) Line(Indent, "default");
    if (Item.IsSelectListSingleItem()) Line(Indent, "value " + std::to_string(static_cast<std::int32_t>(Item.SelectListValue())));
  }

  // Walks the siblings in a loop and the children by recursion. A null chain writes nothing, so an
  // empty container still gets its pair of braces.
  void Elements(TPropertyLayout &Layout, TPropertyLayoutElement *E, int Indent) {
    for (; E; E = E->Next.get()) {
      if (E->ElementType == etFormatCmd) {
        // In a format command ColId holds the kind of command, not a collection.
        Line(Indent, FormatKeyword(E->ColId));
        continue;
      }
      TPropertyLayoutItem *item = E->Item();
      // Attributes belong to the layout's own items, not to the collection items it shows.
      const bool own = item && Layout.ItemRef(item) != nullptr;
      if (item && item->ItemType() == itSystemItem) {
        // A system item without a name could not be read back: it is left out.
        if (IdentCache().IsRegistered(item->Id())) Line(Indent, "system item [" + Name(item->Id()) + "]");
        continue;
      }
      // A combo container counts as one only while it has children; without them it is written as
      // a plain item line with no braces.
      const bool container = item && (item->ItemType() == itItemContainer ||
                                      (item->ItemType() == itItemContainerCombo && E->Child));
      if (container) {
        // The new id is stored in the element, so writing changes the model here. Without that,
        // each write would give the same container another name.
        if (E->ItemId == 0) E->ItemId = IdentCache().MakeUniqueId();
        Line(Indent, std::string("container ") + (item->ItemType() == itItemContainer ? "item " : "combo ") +
                         Ref(E->ColId, E->ItemId));
        if (own) Attributes(*item, Indent + 2);
        Line(Indent, "{");
        Elements(Layout, E->Child.get(), Indent + 2);
        Line(Indent, "}");
      } else {
        Line(Indent, "item " + Ref(E->ColId, E->ItemId));
        if (own) Attributes(*item, Indent + 2);
      }
    }
  }

  static std::string Address(const TPropertyLayoutModItemAddress &Addr) {
    // Written innermost first: "A in B" is A inside the container B.
    std::string out;
    // The address is stored outermost first, hence the reverse walk: mmFile followed by NewMessage
    // becomes "[MailerForm].[NewMessage] in [MailerForm].[mmFile]".
    for (auto n = Addr.rbegin(); n != Addr.rend(); ++n) {
      if (!out.empty()) out += " in ";
      switch (n->AddressType) {
        case atItem:
          out += Ref(n->ColId, n->ItemId);
          if (n->IsSingleValue) out += " value " + std::to_string(static_cast<std::int32_t>(n->Value));
          if (n->Index > 0) out += " " + std::to_string(n->Index);
          break;
        case atFormatCmd:
          out += "<hr>";
          if (n->Index > 0) out += " " + std::to_string(n->Index);
          break;
        // For the remaining address types ItemId is no name but a switch: 0 means the first
        // element, anything else the last.
        default: out += n->ItemId == 0 ? "first" : "last"; break;
      }
    }
    return out;
  }

  // The item meant by the step is taken from the first address node alone; an empty address leaves
  // both ids 0.
  void Parameter(const TPropertyLayoutModItem &M, int Indent) {
    const std::uint32_t col = M.Addr.empty() ? 0 : M.Addr[0].ColId;
    const std::uint32_t id = M.Addr.empty() ? 0 : M.Addr[0].ItemId;
    switch (M.Parm) {
      case plmpFormatCmd: Line(Indent, "<hr>"); break;
      case plmpItemRef: Line(Indent, "item " + Ref(col, id)); break;
      case plmpItemUpdate:
        if (M.Item && M.Item->ItemType() == itItemContainer) {
          Line(Indent, "container item [" + Name(id) + "]");
          Attributes(*M.Item, Indent + 2);
          Line(Indent + 2, "{}");
        } else {
          Line(Indent, "item " + Ref(col, id));
          if (M.Item) Attributes(*M.Item, Indent + 2);
        }
        break;
      case plmpSystemItem: Line(Indent, "system item [" + Name(id) + "]"); break;
      default: break;
    }
  }

  void Modifications(const TPropertyLayoutMod &Mod, int Indent) {
    // Remembers the preceding step so that a run of inserts shares one keyword. Insert item,
    // insert rule gives one "insert" line and two parameters; a select between them starts a
    // second "insert".
    TPropertyLayoutModItemType previous = plmiUnknown;
    for (int i = 0; i < Mod.ItemCount(); ++i) {
      const TPropertyLayoutModItem &m = *Mod.GetItem(i);
      switch (m.ItemType) {
        case plmiSelect: Line(Indent, "select " + Address(m.Addr)); break;
        case plmiInsert:
          if (previous != plmiInsert) Line(Indent, "insert");
          Parameter(m, Indent + 2);
          break;
        case plmiInsertInto:
          // Every "into" step has its own line: after "insert into" only the
          // first parameter goes into the selected container.
          Line(Indent, "insert into");
          Parameter(m, Indent + 2);
          break;
        case plmiDelete: Line(Indent, "delete"); break;
        case plmiUpdate:
          Line(Indent, "update");
          if (m.Item) Attributes(*m.Item, Indent + 2);
          break;
        // Tag holds the signed distance, so -2 is written as "move -2".
        case plmiMove: Line(Indent, "move " + std::to_string(m.Tag)); break;
        default: break;
      }
      previous = m.ItemType;
    }
  }
};

// Used for the version and theme values, which are written in the legacy ANSI code page, while
// captions stay UTF-8.
std::string AnsiQuoted(const std::u16string &Text) {
  return Quoted(UnicodeToCodePage(Text, LegacyAnsiCodePage()));
}

}  // namespace

std::u16string CurrentToolbarTheme() {
  std::lock_guard<std::mutex> guard(gThemeLock);
  return gThemeApplied ? gAppliedTheme : DefUserContexts().Theme;
}

void SetCurrentToolbarTheme(const std::u16string &Theme) {
  std::lock_guard<std::mutex> guard(gThemeLock);
  gAppliedTheme = Theme;
  // From now on a reload of the user's file no longer changes what CurrentToolbarTheme answers.
  gThemeApplied = true;
}

// The parts are simply joined, so the working directory has to end with a separator.
std::u16string UserUIDefFileName() { return WorkFolder() + GetUserUIDefFileName(); }

// Without a property manager only the user contexts are returned. The call may also give ids to
// unnamed containers, see Elements.
std::vector<std::string> BuildUserUIDefinitionLines() {
  TUserDefWriter w;
  const TDefUserContexts &u = DefUserContexts();
  w.Line(0, "user context crc32(\"version\") " + AnsiQuoted(GetFileVersionText()));
  w.Line(0, "user context crc32(\"theme\") " + AnsiQuoted(CurrentToolbarTheme()));
  if (u.ToolbarCaptionMode == 1) w.Line(0, "user context crc32(\"ToolbarCaptionMode\") \"1\"");
  if (u.SimpleShortcutAssign == 1) w.Line(0, "user context crc32(\"SimpleShortcutAssign\") \"1\"");
  if (u.SimpleToolbarIcons == 1) w.Line(0, "user context crc32(\"SimpleToolbarIcons\") \"1\"");
  TPropertyManager *pm = PropertyManager();
  if (!pm) return w.Lines;

  for (TPropertyLayout *l : pm->GetPropertyLayouts(kUserConfigScope)) {
    if (l->Id() == 0 || l->IsDup()) continue;
    std::string head = "property layout [" + Name(l->Id()) + "] type crc32(\"" + LayoutTypeName(l->TypeId()) + "\")";
    const std::string caption = CaptionClause("caption", l->CaptionLink);
    if (!caption.empty()) head += " " + caption;
    w.Line(0, head);
    w.Line(0, "{");
    w.Elements(*l, l->RootElement(), 2);
    w.Line(0, "}");
  }
  for (TPropertyLayoutMod *m : pm->GetPropertyLayoutMods(kUserConfigScope)) {
    w.Line(0, "update property layout [" + Name(m->Id()) + "]");
    w.Line(0, "{");
    w.Modifications(*m, 2);
    w.Line(0, "}");
  }
  for (int i = 0; i < pm->GetUserLayoutCollectionCount(); ++i) {
    const TLayoutCollection *lc = pm->GetUserLayoutCollection(i);
    // The built-in collection of the same id, or null if there is none; then each menu bar and
    // toolbar placement below counts as changed.
    const TLayoutCollection *def = pm->FindLayoutCollection(lc->Id(), true);
    // The head is written before the items are compared, so a collection whose placements all
    // match the defaults appears with an empty body.
    w.Line(0, "layout collection [" + Name(lc->Id()) + "]");
    w.Line(0, "{");
    for (int k = 0; k < lc->ItemCount(); ++k) {
      const TLayoutCollectionItem *item = lc->GetItem(k);
      if (item->TypeId != LayoutTypeMenuBar() && item->TypeId != LayoutTypeToolbar()) continue;
      // Placements are compared by their fields: "TopDock;;0" and
      // "TopDock;0;0;;;;100;100" are the same place.
      const TLayoutCollectionItem *was = def ? def->FindItem(item->TypeId, item->ItemId) : nullptr;
      if (was && ParseToolbarPlacement(was->Control) == ParseToolbarPlacement(item->Control)) continue;
      w.Line(2, "crc32(\"" + LayoutTypeName(item->TypeId) + "\") [" + Name(item->ItemId) + "] linked to " +
                    Quoted(item->Control));
    }
    w.Line(0, "}");
  }
  return w.Lines;
}

// The text is complete before the store is touched. Only exceptions from storing are logged and
// turned into false.
bool WriteUserUIDefinitions() {
  std::string text;
  for (const std::string &line : BuildUserUIDefinitionLines()) text += line + "\r\n";
  const std::u16string file = UserUIDefFileName();
  try {
    TMemoryStream data;
    data.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    SaveStreamToStoreFile(file, data);
    return true;
  } catch (const std::exception &e) {
    WriteExLog(u"GUIDEF", u"WriteUserUIDefinitions " + file, &e);
    return false;
  }
}

bool LoadUserConfig() {
  InitializePropertyManager();
  TPropertyManager &pm = *PropertyManager();
  UnloadUserScope(pm);
  TLogger logger(1);
  // Starts as failed, so an exception out of the compile cannot pass for success.
  int result = kDefApplyFailed;
  const std::u16string folder = WorkFolder();
  const std::u16string plain = folder + u"pluser.DEF";
  // All three must hold. As soon as the store's own file exists, a plain file beside it is
  // ignored.
  const bool migrate = IsStoreEncrypted() && IsExistingFile(plain) && !IsExistingFile(UserUIDefFileName());
  {
    TLoggerScope scope(logger);
    SetDefSource(0, folder);
    // The plain file of a plain store is plain text; the store's own file is enciphered.
    SetDefCipher(!migrate);
    try {
      result = CompileDefFile(migrate ? u"pluser.DEF" : GetUserUIDefFileName(), kUserConfigScope);
    } catch (const std::exception &e) {
      WriteExLog(u"GUIDEF", u"LoadUserConfig", &e);
    }
    // Placed after the catch, so the cipher is switched off again after an exception too.
    SetDefCipher(false);
  }
  // A compile that succeeded but left a message does not count as clean, and so does not start the
  // migration.
  const bool clean = result == kDefCompiled && logger.LogCount() == 0;
  // The user is not told; the first message goes to the log once.
  if (logger.LogCount() > 0) WriteExLog(u"GUIDEF Compiler", Utf8ToUtf16(logger.FirstLogged()));
  if (migrate && clean && WriteUserUIDefinitions()) {
    std::string written, expected;
    // The lines are built a second time for the comparison. They agree with the written ones
    // because container ids given out by the first build stay in the model. The version and theme
    // lines are always there, so an empty read cannot match.
    for (const std::string &line : BuildUserUIDefinitionLines()) expected += line + "\r\n";
    try {
      LoadStoreFileToAnsiString(UserUIDefFileName(), written);
    } catch (const std::exception &e) {
      WriteExLog(u"GUIDEF", u"LoadUserConfig", &e);
    }
    if (written == expected) FileDelete(plain);
  }
  return clean;
}

// Unlike the user's file, each message is logged as it comes, since the logger runs in mode 0.
int CompileBuiltInDefinitions(const std::u16string &Root, const std::u16string &Folder) {
  TLogger logger(0);
  TLoggerScope scope(logger);
  InitParser();
  SetDefSource(Folder.empty() ? 1 : 0, Folder);
  SetDefCipher(false);
  // A root that is not there is an error here, not an empty text.
  if (Folder.empty() && !FindProgramResource(DefinitionResourceName(Root))) {
    WriteExLog(u"GUIDEF Compiler", u"Cannot open source file " + Root + u".");
    return kDefSyntaxError;
  }
  return CompileDefFile(Root, kBuiltInDefScope);
}

void CompileUIDefinitions(const std::u16string &Folder) {
  static std::atomic<bool> done{false};
  // The exchange lets exactly one caller through. Later callers return at once, even while the
  // first is still compiling.
  if (done.exchange(true)) return;
  if (CompileBuiltInDefinitions(u"plmain.def", Folder) != kDefCompiled) FailStart();
  // Locking has to come between the two compiles, so that the user's objects are not among the
  // locked defaults.
  PropertyManager()->LockDefaultObjects();
  // The answer is not used: errors in the user's file do not stop the start.
  LoadUserConfig();
}

namespace {

// The start-up compiles the interface on its interface-scripts thread and
// applies the user's theme once that thread is done.
struct TUIDefinitionHooks {
  // Runs during static initialisation through the object below, which fills the service tables
  // without a call from elsewhere.
  TUIDefinitionHooks() {
    // The lambda is needed because a default argument is not part of a function's type; it
    // supplies the empty folder.
    InterfaceServices().CompileUIDefinitions = [] { CompileUIDefinitions(); };
    InterfaceServices().ApplyToolbarTheme = SetCurrentToolbarTheme;
    // Answers the theme read from the user's file, not the one applied through
    // SetCurrentToolbarTheme.
    ConfigServices().ToolbarThemeName = [] { return DefUserContexts().Theme; };
  }
} gUIDefinitionHooks;

}  // namespace
