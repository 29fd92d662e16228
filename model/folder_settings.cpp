#include "model/folder_settings.h"

#include "foundation/hook_tables.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/store_files.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/shell_exec.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "msgformat/mail_text_helpers.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"

namespace {

bool Personal(TMailFolder *F) { return F->GetBool(fldv::ConfirmPersonal); }

void ClearTriple(TDataContainer &DC, const std::int32_t (&Ids)[3]) {
  DC.SetAStr(Ids[0], "");
  DC.SetAStr(Ids[1], "");
  DC.SetWStr(Ids[2], u"");
}

// Whether the minute of the day lies in [Start, End); a range over midnight wraps.
bool InRange(int Now, int Start, int End) {
  if (Start <= End) return Now >= Start && Now < End;
  return Now >= Start || Now < End;
}

}  // namespace

// ---- Templates

std::u16string ReadTemplateTriple(TDataContainer &DC, const std::int32_t (&Ids)[3]) {
  std::u16string w = DC.GetWStr(Ids[2]);
  if (!w.empty()) return w;
  std::string m = DC.GetAStr(Ids[1]);
  if (m.empty()) m = DC.GetAStr(Ids[0]);
  return m.empty() ? std::u16string() : MarkedUtf8ToWide(m);
}

void WriteTemplateTriple(TDataContainer &DC, const std::int32_t (&Ids)[3], const std::u16string &V) {
  DC.SetAStr(Ids[0], UnicodeToCodePage(V, LegacyAnsiCodePage()));
  DC.SetAStr(Ids[1], WideToMarkedUtf8(V));
  DC.SetWStr(Ids[2], V);
}

std::u16string TemplateW(TMailFolder *F) { return ReadTemplateTriple(*F, fldv::NewTemplate); }
void SetTemplateW(TMailFolder *F, const std::u16string &V) { WriteTemplateTriple(*F, fldv::NewTemplate, V); }
std::u16string ReplyTemplateW(TMailFolder *F) { return ReadTemplateTriple(*F, fldv::ReplyTemplate); }
void SetReplyTemplateW(TMailFolder *F, const std::u16string &V) { WriteTemplateTriple(*F, fldv::ReplyTemplate, V); }
std::u16string FwdTemplateW(TMailFolder *F) { return ReadTemplateTriple(*F, fldv::FwdTemplate); }
void SetFwdTemplateW(TMailFolder *F, const std::u16string &V) { WriteTemplateTriple(*F, fldv::FwdTemplate, V); }

std::u16string ConfirmTemplateW(TMailFolder *F) {
  const std::u16string own = ReadTemplateTriple(*F, fldv::ConfirmTemplate);
  if (!own.empty() && Personal(F)) return own;
  return F->User ? TAccountSettings(*F->User).GetConfirmTemplateW() : own;
}

void SetConfirmTemplateW(TMailFolder *F, const std::u16string &V) {
  if (F->User && V == TAccountSettings(*F->User).GetConfirmTemplateW()) ClearTriple(*F, fldv::ConfirmTemplate);
  else WriteTemplateTriple(*F, fldv::ConfirmTemplate, V);
}

std::u16string SaveTemplateW(TMailFolder *F) {
  const std::u16string own = ReadTemplateTriple(*F, fldv::SaveTemplate);
  if (!own.empty() || !F->User) return own;
  return TAccountSettings(*F->User).GetSaveTemplateW();
}

void SetSaveTemplateW(TMailFolder *F, const std::u16string &V) {
  if (F->User && V == TAccountSettings(*F->User).GetSaveTemplateW()) ClearTriple(*F, fldv::SaveTemplate);
  else WriteTemplateTriple(*F, fldv::SaveTemplate, V);
}

std::u16string QReplyTemplateW(TMailFolder *F) {
  const std::u16string own = F->TDataContainer::GetWStr(fldv::QReplyTemplateW);
  if (!own.empty() || !F->User) return own;
  return TAccountSettings(*F->User).GetQReplyTemplateW();
}

void SetQReplyTemplateW(TMailFolder *F, const std::u16string &V) {
  const bool same = F->User && V == TAccountSettings(*F->User).GetQReplyTemplateW();
  F->TDataContainer::SetWStr(fldv::QReplyTemplateW, same ? std::u16string() : V);
}

std::u16string GetNewTemplateW(TMailFolder *F) {
  const std::u16string own = TemplateW(F);
  if (!own.empty() || !F->User) return own;
  return TAccountSettings(*F->User).GetTemplateW();
}

std::u16string GetFwdTemplateW(TMailFolder *F) {
  const std::u16string own = FwdTemplateW(F);
  if (!own.empty() || !F->User) return own;
  return TAccountSettings(*F->User).GetFwdTemplateW();
}

std::u16string GetConfirmTemplateW(TMailFolder *F) { return ConfirmTemplateW(F); }

// ---- Read confirmations

TRCRAction GetRCRAction(TMailFolder *F) {
  if (Personal(F) || !F->User) return static_cast<TRCRAction>(F->GetInt(fldv::ConfirmAction));
  return TAccountSettings(*F->User).Get_RCRAction();
}

bool GetRCRAsk(TMailFolder *F) {
  if (Personal(F) || !F->User) return F->GetBool(fldv::ConfirmAsk);
  return TAccountSettings(*F->User).Get_RCRAsk();
}

// ---- Addresses

void GetMessageAddrsW(TMailFolder *F, std::u16string &From, std::u16string &Reply) {
  auto pick = [F](std::int32_t Own, std::u16string (TAccountSettings::*Acc)()) {
    std::u16string v = F->TDataContainer::GetWStr(Own);
    if (v.empty() && F->User) {
      TAccountSettings s(*F->User);
      v = (s.*Acc)();
    }
    return v;
  };
  From = FormatNameAddr(pick(fldv::FromName, &TAccountSettings::GetFromName),
                        pick(fldv::FromAddr, &TAccountSettings::GetFromAddr));
  Reply = FormatNameAddr(pick(fldv::ReplyName, &TAccountSettings::GetReplyName),
                         pick(fldv::ReplyAddr, &TAccountSettings::GetReplyAddr));
}

void GetForceAddrs(TMailFolder *F, std::u16string &From, std::u16string &Reply) {
  auto force = [F](std::int32_t NameId, std::int32_t AddrId, std::u16string (TAccountSettings::*AccName)(),
                   std::u16string (TAccountSettings::*AccAddr)()) {
    std::u16string name = F->TDataContainer::GetWStr(NameId), addr = F->TDataContainer::GetWStr(AddrId);
    if (name.empty() && addr.empty()) return std::u16string();
    if (F->User) {
      TAccountSettings s(*F->User);
      if (name.empty()) name = (s.*AccName)();
      if (addr.empty()) addr = (s.*AccAddr)();
    }
    return FormatNameAddr(name, addr);
  };
  From = force(fldv::FromName, fldv::FromAddr, &TAccountSettings::GetFromName, &TAccountSettings::GetFromAddr);
  Reply = force(fldv::ReplyName, fldv::ReplyAddr, &TAccountSettings::GetReplyName, &TAccountSettings::GetReplyAddr);
}

// ---- Sound

std::int32_t PackTimeInterval(const TTimeInterval &T) {
  return T.SH * 1000000 + T.SM * 10000 + T.EH * 100 + T.EM;
}

TTimeInterval UnpackTimeInterval(std::int32_t V) {
  TTimeInterval t;
  if (V < 0) return t;
  t.SH = static_cast<std::uint16_t>(V / 1000000 % 100);
  t.SM = static_cast<std::uint16_t>(V / 10000 % 100);
  t.EH = static_cast<std::uint16_t>(V / 100 % 100);
  t.EM = static_cast<std::uint16_t>(V % 100);
  return t;
}

TTimeInterval SoundTime(TMailFolder *F) { return UnpackTimeInterval(F->GetInt(fldv::SoundTime)); }
void SetSoundTime(TMailFolder *F, const TTimeInterval &T) { F->SetInt(fldv::SoundTime, PackTimeInterval(T)); }

TFolderSoundHooks &FolderSoundHooks() {
  static auto *table = [] {
    auto *t = new TFolderSoundHooks(hook_tables::RegisteredTable<TFolderSoundHooks>("FolderSoundHooks", &FolderSoundHooks));
    // The unit fills its own slots; tests put others in their place.
    *t = TFolderSoundHooks{
        // The player is started and not waited for: a store thread never blocks on a sound.
        [](const std::u16string &File) { PlaySoundDyn(File, 0); },
        [] {
          std::time_t now = std::time(nullptr);
          std::tm tm{};
          localtime_r(&now, &tm);
          return tm.tm_hour * 60 + tm.tm_min;
        },
    };
    return t;
  }();
  return *table;
}
PL_REGISTER_HOOK_TABLE(FolderSoundHooks)

void PlayFolderSoundEx(TMailFolder *F, bool &SkipUserSound) {
  if (!F) return;
  const std::int32_t mode = F->GetInt(fldv::PlaySound);
  const int now = FolderSoundHooks().LocalMinuteOfDay();
  auto inAccountRange = [F, now] {
    if (!F->User) return true;
    const TTimeRange r = TAccountSettings(*F->User).GetSoundTime();
    return InRange(now, r.StartMin, r.EndMin);
  };
  switch (mode & 3) {
    case 1: {
      bool in;
      if (mode & 4) {
        const TTimeInterval t = SoundTime(F);
        in = InRange(now, t.SH * 60 + t.SM, t.EH * 60 + t.EM);
      } else {
        in = inAccountRange();
      }
      const std::u16string file = TrimW(F->TDataContainer::GetWStr(fldv::InSound));
      if (in && !file.empty()) FolderSoundHooks().PlaySoundFile(file);
      break;
    }
    case 0: {
      if (SkipUserSound || !F->User) break;
      SkipUserSound = true;
      TAccountSettings s(*F->User);
      const std::u16string file = TrimW(s.GetInSound());
      if (inAccountRange() && !file.empty() && s.GetPlaySound()) FolderSoundHooks().PlaySoundFile(file);
      break;
    }
    default: break;
  }
}

// ---- Character table

std::string DefaultViewXLT(TMailFolder *F) { return F->GetAStr(fldv::DefaultViewXLT); }
void SetDefaultViewXLT(TMailFolder *F, const std::string &V) { F->SetAStr(fldv::DefaultViewXLT, V); }
std::uint32_t DefaultCharsetIdx(TMailFolder *F) { return XlatIndexByName(DefaultViewXLT(F)); }

// ---- Print settings

namespace {

// Copies the values From..To of Src into Dst under the same identifiers.
void CopyValueRange(TDataContainer &Src, TDataContainer &Dst, std::int32_t From, std::int32_t To) {
  for (std::int32_t id = From; id <= To; ++id) {
    switch (Src.FindType(id)) {
      case dvtInteger: Dst.SetInt(id, Src.GetInt(id)); break;
      case dvtInt64: Dst.SetInt64(id, Src.GetInt64(id)); break;
      case dvtBoolean: Dst.SetBool(id, Src.GetBool(id)); break;
      case dvtFloat: Dst.SetFloat(id, Src.GetFloat(id)); break;
      case dvtAnsiString: Dst.SetAStr(id, Src.GetAStr(id)); break;
      case dvtWideString: Dst.SetWStr(id, Src.TDataContainer::GetWStr(id)); break;
      case dvtBinary: {
        const std::int32_t n = Src.GetBinaryDataSize(id);
        std::vector<std::uint8_t> b(static_cast<std::size_t>(n > 0 ? n : 0));
        if (n > 0) Src.GetBinaryData(id, b.data(), n);
        Dst.SetBinaryData(id, b.data(), n > 0 ? n : 0);
        break;
      }
      default: break;
    }
  }
}

std::unique_ptr<TMsgPrintControl> &GlobalPrintSlot() {
  static std::unique_ptr<TMsgPrintControl> p;
  return p;
}

}  // namespace

void TMsgPrintControl::AssignPrintValues(TDataContainer &Src) { CopyValueRange(Src, *this, kFirst, kLast); }

bool TMsgPrintControl::LoadFromIniFile(const std::u16string &FileName) { return PrintControlLoader()(*this, FileName); }

std::function<bool(TMsgPrintControl &, const std::u16string &)> &PrintControlLoader() {
  static std::function<bool(TMsgPrintControl &, const std::u16string &)> f = [](TMsgPrintControl &,
                                                                                const std::u16string &) {
    return false;
  };
  return f;
}

std::function<void(TMsgPrintControl &, const std::u16string &)> &PrintControlSaver() {
  static std::function<void(TMsgPrintControl &, const std::u16string &)> f;
  return f;
}

TMsgPrintControl &GlobalPrintControl() {
  std::unique_ptr<TMsgPrintControl> &p = GlobalPrintSlot();
  if (!p) {
    p = std::make_unique<TMsgPrintControl>();
    p->LoadFromIniFile(AppendPathW(GetDefaultMailDir(), u"PRINT" + GetIniExt()));
  }
  return *p;
}

void FreeGlobalPrintControl() { GlobalPrintSlot().reset(); }

// Without a folder (a printout of a file, of the source window) the global print settings hold.
bool UsePrnCtl(TMailFolder *F) { return F && F->GetBool(fldv::UsePrnCtl); }

void SetUsePrnCtl(TMailFolder *F, bool V) {
  if (UsePrnCtl(F) == V) return;
  F->SetBool(fldv::UsePrnCtl, V);
  F->fPrnCtl.reset();
}

TMsgPrintControl &PrintControl(TMailFolder *F) {
  if (!UsePrnCtl(F)) return GlobalPrintControl();
  if (!F->fPrnCtl) {
    F->fPrnCtl = std::make_unique<TMsgPrintControl>();
    F->fPrnCtl->AssignPrintValues(*F);
  }
  return *F->fPrnCtl;
}

void SetPrintControl(TMailFolder *F, TMsgPrintControl &V) {
  if (!UsePrnCtl(F)) {
    GlobalPrintControl().AssignPrintValues(V);
    return;
  }
  TMsgPrintControl &own = PrintControl(F);
  own.AssignPrintValues(V);
  CopyValueRange(own, *F, TMsgPrintControl::kFirst, TMsgPrintControl::kLast);
}

void StorePrintControlValues(TMailFolder *F) {
  if (F && F->fPrnCtl && UsePrnCtl(F)) CopyValueRange(*F->fPrnCtl, *F, TMsgPrintControl::kFirst, TMsgPrintControl::kLast);
}

// ---- View modes and column records

PL_HOOK_TABLE(TMLVRecServices, MLVRecServices)

TFolderColumnsType ColumnsType(TMailFolder *F) {
  return static_cast<TFolderColumnsType>(F->GetInt(fldv::ColumnsType));
}

void SetColumnsType(TMailFolder *F, TFolderColumnsType V) { F->SetInt(fldv::ColumnsType, V); }

std::u16string ViewModeID(TMailFolder *F) { return F->TDataContainer::GetWStr(fldv::ViewModeID); }

void SetViewModeID(TMailFolder *F, const std::u16string &V) {
  F->TDataContainer::SetWStr(fldv::ViewModeID, V);
  TConfigDB *db = GetConfigDB();
  F->fVM = db && !V.empty() ? db->GetViewModeById(Utf16ToUtf8(V)) : nullptr;
}

namespace {

constexpr std::int32_t RecordIdOfTag(int Tag) { return Tag == 0 ? fldv::ColumnsRecM : fldv::ColumnsRecV; }

// ReadMLVRec has put every set-up right; a thread-by mode beyond 9 is damage too.
bool RecordSane(const std::uint8_t *Rec) { return Rec[0] <= 9; }

// The view mode the configuration store names for the folder: ViewModeID,
// else its default view mode of the message list.
TViewMode *NamedViewMode(TMailFolder *F) {
  TConfigDB *db = GetConfigDB();
  if (!db) return F->fVM = nullptr;
  const std::u16string id = ViewModeID(F);
  TViewMode *vm = id.empty() ? nullptr : db->GetViewModeById(Utf16ToUtf8(id));
  return F->fVM = vm ? vm : db->GetDefViewMode(0);
}

TViewMode *OwnViewMode(TMailFolder *F, int Tag) {
  std::unique_ptr<TViewMode> &vm = F->fOwnVM[Tag];
  if (vm) return vm.get();
  vm = std::make_unique<TViewMode>();
  const std::int32_t base = 10000 * (Tag + 1);
  if (F->FindType(base + 3) < 0) {
    TMLVRec rec;
    if (F->GetBool(fldv::UseDefColumns) && F->User &&
        MLVRecServices().AccountColumnsRec(*F->User, Tag, rec)) {
      SetColumnsType(F, mlvfctAccount);
    } else {
      ReadColumnsRec(F, RecordIdOfTag(Tag), rec);
    }
    LoadViewModeFromMLVRec(rec, *vm);
    return vm.get();
  }
  F->LoadDC(vm.get(), base, base + 10000);
  bool bad = vm->ThreadBy() >= 10;
  // Only threadings whose values fit the embedded range can be checked (the
  // tenth one's column count lies beyond it).
  for (int t = 0; t < 10 && !bad; ++t)
    if (TViewMode::ThreadingBase(t) + 2 < 10000) bad = vm->ColCount(t) <= 0;
  if (bad) {
    TConfigDB *db = GetConfigDB();
    if (TViewMode *def = db ? db->GetDefViewMode(Tag) : nullptr) vm->Assign(def);
  }
  return vm.get();
}

TViewMode &MakeOwnViewMode(TMailFolder *F, int Tag) {
  if (!F->fOwnVM[Tag]) OwnViewMode(F, Tag);
  return *F->fOwnVM[Tag];
}

// The own view mode of a tag into the folder's values and its fixed record.
void StoreOwnViewMode(TMailFolder *F, int Tag) {
  TViewMode &vm = MakeOwnViewMode(F, Tag);
  const std::int32_t base = 10000 * (Tag + 1);
  F->SaveDC(&vm, base, base + 9999);
  TMLVRec rec{};
  SaveToMLVRec(vm, rec);
  WriteColumnsRec(F, RecordIdOfTag(Tag), rec);
}

void AccountChanged(TUser &U) { U.SetChanges(uchSettings, true); }

}  // namespace

void SetFolderViewMode(TMailFolder *F, int Tag, TViewMode &V) {
  if (!F || Tag < 0 || Tag > 1) return;
  switch (ColumnsType(F)) {
    case mlvfctOwnSettings:
      MakeOwnViewMode(F, Tag).Assign(&V);
      StoreOwnViewMode(F, Tag);
      break;
    case mlvfctParentFolder:
      if (F->Owner && F->Owner != F) SetFolderViewMode(F->Owner, Tag, V);
      break;
    case mlvfctAccount:
      if (F->User) {
        MLVRecServices().SetAccountViewMode(*F->User, Tag, V);
        AccountChanged(*F->User);
      }
      break;
    case mlvfctViewMode:
      if (TViewMode *vm = NamedViewMode(F)) {
        vm->Assign(&V);
        vm->SaveChanges();
      }
      break;
    default: break;
  }
}

void GetVColumnsRec(TMailFolder *F, std::uint8_t *Out) {
  switch (ColumnsType(F)) {
    case mlvfctOwnSettings: SaveToMLVRec(MakeOwnViewMode(F, 1), Out); break;
    case mlvfctAccount:
      if (F->User) MLVRecServices().AccountColumnsRec(*F->User, 1, Out);
      break;
    case mlvfctViewMode:
      if (TViewMode *vm = NamedViewMode(F)) SaveToMLVRec(*vm, Out);
      break;
    default: break;
  }
}

void GetDefColumnsRec(TMailFolder *F, std::uint8_t *Out) {
  if (F->GetBool(fldv::UseDefColumns) && F->User && MLVRecServices().AccountColumnsRec(*F->User, 2, Out)) return;
  ReadColumnsRec(F, fldv::ColumnsRecDef, Out);
}

void SetVColumnsRec(TMailFolder *F, const std::uint8_t *Rec) {
  switch (ColumnsType(F)) {
    case mlvfctOwnSettings:
      LoadViewModeFromMLVRec(Rec, MakeOwnViewMode(F, 1));
      StoreOwnViewMode(F, 1);
      break;
    case mlvfctAccount:
      if (F->User) {
        MLVRecServices().SetAccountColumnsRec(*F->User, 1, Rec);
        AccountChanged(*F->User);
      }
      break;
    case mlvfctViewMode:
      // The resolved view mode only; the configuration store is not written.
      if (F->fVM) LoadViewModeFromMLVRec(Rec, *F->fVM);
      break;
    default: break;
  }
}

void SetDefColumnsRec(TMailFolder *F, const std::uint8_t *Rec) {
  if (F->GetBool(fldv::UseDefColumns) && F->User) {
    MLVRecServices().SetAccountColumnsRec(*F->User, 2, Rec);
    AccountChanged(*F->User);
    return;
  }
  WriteColumnsRec(F, fldv::ColumnsRecDef, Rec);
}

void SetMColumnsRec(TMailFolder *F, const std::uint8_t *Rec) {
  switch (ColumnsType(F)) {
    case mlvfctOwnSettings:
      LoadViewModeFromMLVRec(Rec, MakeOwnViewMode(F, 0));
      StoreOwnViewMode(F, 0);
      break;
    case mlvfctAccount:
      if (F->User) {
        MLVRecServices().SetAccountColumnsRec(*F->User, 0, Rec);
        AccountChanged(*F->User);
      }
      break;
    case mlvfctViewMode:
      if (TViewMode *vm = NamedViewMode(F)) {
        LoadViewModeFromMLVRec(Rec, *vm);
        vm->SaveChanges();
      }
      break;
    default: break;
  }
}

TViewMode *GetFolderViewMode(TMailFolder *F, int Tag) {
  if (!F || Tag < 0 || Tag > 1) return nullptr;
  switch (ColumnsType(F)) {
    case mlvfctOwnSettings: return OwnViewMode(F, Tag);
    case mlvfctParentFolder: return F->Owner && F->Owner != F ? GetFolderViewMode(F->Owner, Tag) : nullptr;
    case mlvfctAccount: return F->User ? MLVRecServices().AccountViewMode(*F->User, Tag) : nullptr;
    case mlvfctViewMode: return NamedViewMode(F);
    default: {
      TConfigDB *db = GetConfigDB();
      return db ? db->GetDefViewMode(Tag) : nullptr;
    }
  }
}

void DistributeColumns(TMailFolder *F, TObject *Obj) {
  if (!F || !Obj || Obj == F) return;
  const TFolderColumnsType type = ColumnsType(F);
  if (type == mlvfctFolder) return;
  auto *target = dynamic_cast<TMailFolder *>(Obj);
  auto *account = dynamic_cast<TUser *>(Obj);
  auto toAccount = [account](TViewMode *M, TViewMode *V) {
    TMLVRec rec{};
    if (M) {
      SaveToMLVRec(*M, rec);
      MLVRecServices().SetAccountColumnsRec(*account, 0, rec);
    }
    if (V) {
      std::memset(rec, 0, sizeof rec);
      SaveToMLVRec(*V, rec);
      MLVRecServices().SetAccountColumnsRec(*account, 1, rec);
    }
    account->SetChanges(uchSettings, true);
  };
  if (type == mlvfctViewMode) {
    if (target) {
      SetColumnsType(target, mlvfctViewMode);
      SetViewModeID(target, ViewModeID(F));
    } else if (account) {
      TViewMode *vm = NamedViewMode(F);
      toAccount(vm, vm);
    }
    return;
  }
  if (target) {
    SetColumnsType(target, type);
    if (type == mlvfctOwnSettings) {
      if (TViewMode *m = MViewMode(F)) SetMViewMode(target, *m);
      if (TViewMode *v = VViewMode(F)) SetVViewMode(target, *v);
    }
  } else if (account) {
    toAccount(MViewMode(F), VViewMode(F));
  }
}

void DistributeColumns(TMailFolder *F, const std::vector<TObject *> &List) {
  for (TObject *O : List) DistributeColumns(F, O);
}

void UseViewMode(TMailFolder *F, TViewMode *VM) {
  if (VM) {
    SetColumnsType(F, mlvfctViewMode);
    SetViewModeID(F, Utf8ToUtf16(VM->UniqueID()));
  } else {
    SetColumnsType(F, mlvfctOwnSettings);
    SetViewModeID(F, u"");
  }
}

void ViewModeDeleted(TMailFolder *F, TViewMode *VM) {
  if (!F || !VM) return;
  // Compared before the view mode goes: its identifier as stored.
  const std::u16string id = Utf8ToUtf16(VM->StoredUniqueID());
  std::vector<TMailFolder *> walk{F};
  for (std::size_t i = 0; i < walk.size() && walk.size() < 1000000; ++i) {
    TMailFolder *G = walk[i];
    if (ColumnsType(G) == mlvfctViewMode && (G->fVM == VM || (!id.empty() && ViewModeID(G) == id))) {
      SetColumnsType(G, mlvfctOwnSettings);
      G->fVM = nullptr;
    }
    for (int k = 0; k < G->Count(); ++k)
      if (TMailFolder *S = G->GetSubfolder(k); S && S != G && S != F) walk.push_back(S);
  }
}

void ReadColumnsRec(TMailFolder *F, std::int32_t R, std::uint8_t *Out) {
  std::memset(Out, 0, kMLVRecSize);
  bool have = false;
  if (R >= fldv::ColumnsRecV && F->GetBinaryDataSize(R) >= 1) {
    std::vector<std::uint8_t> buf(kMLVRecSize, 0);
    F->GetBinaryData(R, buf.data(), static_cast<std::int32_t>(kMLVRecSize));
    ReadMLVRec(buf.data(), kMLVRecSize, Out);
    have = true;
  }
  if (!have) {
    const std::int32_t old = R >= fldv::ColumnsRecV ? R - 26 : R;
    const std::int32_t size = F->GetBinaryDataSize(old);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(size > 0 ? size : 0));
    if (size > 0) F->GetBinaryData(old, buf.data(), size);
    if (buf.size() == kMLVShortRecSize || buf.size() == kMLVRecSize) {
      ReadMLVRec(buf.data(), buf.size(), Out);
      have = true;
    }
  }
  if (!have || !RecordSane(Out)) MakeDefaultMLVRec(Out);
}

void WriteColumnsRec(TMailFolder *F, std::int32_t R, const std::uint8_t *Rec) {
  F->SetBinaryData(R, Rec, static_cast<std::int32_t>(kMLVRecSize));
  // The short form goes under the older identifier, the only place anything reads one.
  std::uint8_t shortRec[kMLVShortRecSize] = {};
  MLVRecToShortFormat(shortRec, Rec);
  if (R >= fldv::ColumnsRecV) F->SetBinaryData(R - 26, shortRec, static_cast<std::int32_t>(kMLVShortRecSize));
}
