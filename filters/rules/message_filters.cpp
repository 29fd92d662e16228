#include "filters/rules/message_filters.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "filters/engine/filter_conditions.h"
#include "filters/engine/msg_source_ops.h"
#include "filters/rules/filter_sets.h"
#include "foundation/ansi_strings.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/folder_registry.h"
#include "platform/utf.h"

namespace {

// The words of the text form, by name hash.
const std::uint32_t kName = FilterNameHash(u"Name"), kHotkey = FilterNameHash(u"Hotkey"),
                    kUID = FilterNameHash(u"UID"), kTag = FilterNameHash(u"Tag"),
                    kFilter = FilterNameHash(u"Filter"), kIsManual = FilterNameHash(u"IsManual"),
                    kIsContinue = FilterNameHash(u"IsContinue"), kIsActive = FilterNameHash(u"IsActive"),
                    kIsHotkey = FilterNameHash(u"IsHotkey"), kIsCheckRule = FilterNameHash(u"IsCheckRule"),
                    kIsHotkeyOnly = FilterNameHash(u"IsHotkeyOnly"), kUseListFile = FilterNameHash(u"UseListFile"),
                    kIgnore = FilterNameHash(u"Ignore"), kIgnoreAndRead = FilterNameHash(u"IgnoreAndRead"),
                    kIsSendNow = FilterNameHash(u"IsSendNow"), kIsSendQueue = FilterNameHash(u"IsSendQueue"),
                    kListFile = FilterNameHash(u"ListFile"), kBeginActionList = FilterNameHash(u"beginActionList"),
                    kBeginFilter = FilterNameHash(u"beginFilter");

// One line from the 1-based Pos: it ends at CR, LF, CR LF or LF CR; a
// backslash keeps the character after it in the line (a condition's text
// keeps its control characters so), unless Raw. Pos ends after the line end.
std::u16string ReadFilterLine(const std::u16string &AText, int &Pos, bool Raw = false) {
  std::size_t i = Pos < 1 ? 0 : static_cast<std::size_t>(Pos - 1);
  const std::size_t n = AText.size();
  std::u16string line;
  while (i < n) {
    const char16_t c = AText[i];
    if (c == u'\r' || c == u'\n') {
      ++i;
      if (i < n && (AText[i] == u'\r' || AText[i] == u'\n') && AText[i] != c) ++i;
      break;
    }
    line.push_back(c);
    ++i;
    if (c == u'\\' && !Raw && i < n) line.push_back(AText[i++]);
  }
  Pos = static_cast<int>(i) + 1;
  return line;
}

bool IsKeyChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
}

const char16_t *const kCRLF = u"\r\n";

// Action lists nest no deeper than this while a text is read (texts come
// from the clipboard); a deeper start line is skipped like an unknown key.
constexpr int kMaxListNesting = 32;
thread_local int gListNesting = 0;

}  // namespace

std::u16string MakeFilterUID() {
  const std::uint64_t ft = static_cast<std::uint64_t>(NowUtcFileTime());
  std::random_device rd;
  std::uniform_int_distribution<std::uint32_t> draw(0, 0x7FFFFFFEu);
  const std::uint32_t r1 = draw(rd), r2 = draw(rd);
  char buf[64];
  std::snprintf(buf, sizeof buf, "[%8.8x.%8.8x.%8.8x.%8.8x]", static_cast<unsigned>(ft & 0xFFFFFFFFu),
                static_cast<unsigned>(ft >> 32), r1, r2);
  return Utf8ToUtf16(buf);
}

// ---- TFilterActionList

TFilterActionList::TFilterActionList() = default;
TFilterActionList::~TFilterActionList() = default;

void TFilterActionList::FreeItems() { fItems.reset(); }

void TFilterActionList::Clear() {
  TFilterAction::Clear();
  FreeItems();
}

std::u16string TFilterActionList::GetUID() {
  std::u16string uid = GetWStr(fltv::UID);
  if (uid.empty()) {
    uid = MakeFilterUID();
    SetWStr(fltv::UID, uid);
  }
  return uid;
}

void TFilterActionList::LoadItems() {
  if (fItems) return;
  fItems = std::make_unique<std::vector<std::unique_ptr<TFilterAction>>>();
  const std::int32_t n = std::max<std::int32_t>(0, GetInt(fltv::ActionCount));
  for (std::int32_t i = 0; i < n; ++i) {
    try {
      const std::uint32_t id = GetDword(fltv::ActionID + i);
      const std::u16string text = GetWStr(fltv::ActionText + i);
      if (text.empty()) continue;
      std::unique_ptr<TFilterAction> a = CreateFilterAction(id);
      if (!a) continue;
      int pos = 1;
      a->SetText(text, pos);
      fItems->push_back(std::move(a));
    } catch (const std::exception &e) {
      WriteExLog(u"AdvFlt", u"5", &e);
    }
  }
  ApplyDelivery();
}

void TFilterActionList::StoreItems() {
  if (!fItems) return;
  const auto n = static_cast<std::int32_t>(fItems->size());
  SetInt(fltv::ActionCount, n);
  for (std::int32_t i = 0; i < n; ++i) {
    TFilterAction *a = (*fItems)[static_cast<std::size_t>(i)].get();
    SetWStr(fltv::ActionText + i, a->GetText());
    SetDword(fltv::ActionID + i, a->ID());
  }
}

void TFilterActionList::ApplyDelivery() {
  if (!fItems) return;
  const TMsgFilterSendOption d = IsSendNow() ? fsoSend : IsSendQueue() ? fsoQueue : fsoDefault;
  for (auto &a : *fItems) a->SetDeliveryType(d);
}

void TFilterActionList::SetIsSendNow(bool V) {
  SetBool(fltv::IsSendNow, V);
  ApplyDelivery();
}

void TFilterActionList::SetIsSendQueue(bool V) {
  SetBool(fltv::IsSendQueue, V);
  ApplyDelivery();
}

TFilterAction *TFilterActionList::GetAction(int Idx) {
  LoadItems();
  if (Idx < 0 || Idx >= static_cast<int>(fItems->size())) return nullptr;
  return (*fItems)[static_cast<std::size_t>(Idx)].get();
}

int TFilterActionList::Count() {
  if (fItems) return static_cast<int>(fItems->size());
  return std::max<std::int32_t>(0, GetInt(fltv::ActionCount));
}

int TFilterActionList::Add(std::unique_ptr<TFilterAction> AItem) {
  LoadItems();
  fItems->push_back(std::move(AItem));
  SetModified(true);
  ApplyDelivery();
  return static_cast<int>(fItems->size()) - 1;
}

int TFilterActionList::Insert(int Idx, std::unique_ptr<TFilterAction> AItem) {
  LoadItems();
  Idx = std::clamp(Idx, 0, static_cast<int>(fItems->size()));
  fItems->insert(fItems->begin() + Idx, std::move(AItem));
  SetModified(true);
  ApplyDelivery();
  return Idx;
}

int TFilterActionList::Delete(TFilterAction *AItem) {
  LoadItems();
  for (std::size_t i = 0; i < fItems->size(); ++i)
    if ((*fItems)[i].get() == AItem) {
      fItems->erase(fItems->begin() + static_cast<std::ptrdiff_t>(i));
      SetModified(true);
      return static_cast<int>(i);
    }
  return -1;
}

std::unique_ptr<TFilterAction> TFilterActionList::Remove(int AIndex) {
  LoadItems();
  if (AIndex < 0 || AIndex >= static_cast<int>(fItems->size())) return nullptr;
  std::unique_ptr<TFilterAction> a = std::move((*fItems)[static_cast<std::size_t>(AIndex)]);
  fItems->erase(fItems->begin() + AIndex);
  SetModified(true);
  return a;
}

void TFilterActionList::Exchange(TFilterAction *A, TFilterAction *B) {
  LoadItems();
  if (A == B) return;
  auto find = [&](TFilterAction *X) {
    return std::find_if(fItems->begin(), fItems->end(), [X](const auto &P) { return P.get() == X; });
  };
  auto a = find(A), b = find(B);
  if (a == fItems->end() || b == fItems->end()) return;
  std::iter_swap(a, b);
  SetModified(true);
}

void TFilterActionList::ExchangePos(int Idx1, int Idx2) {
  Exchange(GetAction(Idx1), GetAction(Idx2));
}

void TFilterActionList::Assign(const TObject *O) {
  FreeItems();
  if (auto *src = dynamic_cast<const TFilterActionList *>(O)) {
    // The source writes its live actions into its values first, so that the
    // copy rebuilds them.
    const_cast<TFilterActionList *>(src)->StoreItems();
  }
  TFilterAction::Assign(O);
}

bool TFilterActionList::LoadFromStream(TStream &S) {
  FreeItems();
  const bool ok = TFilterAction::LoadFromStream(S);
  AfterLoad();
  return ok;
}

void TFilterActionList::SaveToStream(TStream &S) {
  StoreItems();
  AfterStoreItems();
  TFilterAction::SaveToStream(S);
}

void TFilterActionList::Execute(TMsgSource *AMsg, TFilterActionExecuteResult &Res) {
  LoadItems();
  if (NeedFullMessageToExecAction()) AMsg->LoadFullMessage();
  const std::size_t n = fItems->size();
  for (std::size_t i = 0; i < n && i < fItems->size(); ++i) {
    TFilterAction *a = (*fItems)[i].get();
    TFilterActionExecuteResult local;
    try {
      a->Execute(AMsg, local);
    } catch (Exception &e) {
      e.SetMessage(a->GetMenuTextW() + u" - " + e.Message());
      throw;
    } catch (const std::exception &e) {
      throw Exception(a->GetMenuTextW() + u" - " + ExceptionMessage(e));
    }
    if (local.SkipSubsequentActions) {
      Res.SkipSubsequentActions = true;
      return;
    }
  }
}

bool TFilterActionList::NeedFullMessageToExecAction() {
  LoadItems();
  for (auto &a : *fItems)
    if (a->NeedFullMessageToExecAction()) return true;
  return false;
}

std::u16string TFilterActionList::GetMenuTextW() { return u"<Action Set>"; }

std::u16string TFilterActionList::GetDisplayTextW() { return FormatW(u"%s - Action Set", {Name()}); }

bool TFilterActionList::FolderChanged(const std::u16string &OldName, const std::u16string &NewName, bool Partially) {
  LoadItems();
  bool changed = false;
  for (auto &a : *fItems) changed = a->FolderChanged(OldName, NewName, Partially) || changed;
  return changed;
}

std::u16string TFilterActionList::GetStartText() {
  return u"beginActionList\r\nUID: " + EscapeSpecialW(GetUID()) + u"\r\nName: " + EscapeSpecialW(Name()) + kCRLF;
}

std::u16string TFilterActionList::GetText() {
  LoadItems();
  std::u16string t = GetStartText();
  for (auto &a : *fItems) t += a->GetText() + kCRLF;
  auto flag = [&](bool On, const char16_t *Word) {
    if (On) t += std::u16string(Word) + kCRLF;
  };
  flag(IsManual(), u"IsManual");
  flag(IsContinue(), u"IsContinue");
  flag(IsActive(), u"IsActive");
  flag(IsHotkey(), u"IsHotkey");
  flag(IsCheckRuleHotkey(), u"IsCheckRule");
  flag(IsHotkeyOnly(), u"IsHotkeyOnly");
  flag(KillAction() == fkaIgnore, u"Ignore");
  flag(KillAction() == fkaIgnoreAndRead, u"IgnoreAndRead");
  flag(LoadListFromFile(), u"UseListFile");
  flag(IsSendNow(), u"IsSendNow");
  flag(IsSendQueue(), u"IsSendQueue");
  if (LoadListFromFile()) t += u"ListFile\r\n" + ListFile() + kCRLF;
  return t + GetEndText();
}

void TFilterActionList::SetText(const std::u16string &AText, int &Pos) {
  fItems = std::make_unique<std::vector<std::unique_ptr<TFilterAction>>>();
  for (std::int32_t id : {fltv::IsActive, fltv::IsManual, fltv::IsHotkey, fltv::IsCheckRuleHotkey, fltv::IsContinue,
                          fltv::IsSendNow, fltv::IsSendQueue, fltv::IsHotkeyOnly, fltv::LoadListFromFile})
    SetBool(id, false);
  SetKillAction(fkaKill);
  SetListFile(u"");
  SetTag(u"");
  AddText(AText, Pos, true);
}

bool TFilterActionList::GotLine(std::uint32_t AID, const std::u16string &S) {
  if (AID == kName) {
    SetName(UnescapeSpecialW(S));
  } else if (AID == kHotkey) {
    SetHotkey(static_cast<std::int32_t>(StrToInt64DefA(Utf16ToUtf8(S), 0)));
  } else if (AID == kUID) {
    SetUID(UnescapeSpecialW(S));
  } else if (AID == kTag) {
    SetTag(UnescapeSpecialW(S));
  } else {
    return true;
  }
  return false;
}

void TFilterActionList::AddText(const std::u16string &AText, int &Pos, bool Full) {
  LoadItems();
  bool started = !Full;
  const int end = static_cast<int>(AText.size());
  while (Pos <= end) {
    const int lineStart = Pos;
    const std::u16string line = TrimW(ReadFilterLine(AText, Pos));
    std::size_t k = 0;
    while (k < line.size() && IsKeyChar(line[k])) ++k;
    const std::uint32_t h = FilterNameHash(std::u16string_view(line).substr(0, k));
    const std::u16string value = k < line.size() ? TrimW(std::u16string_view(line).substr(k + 1)) : line;
    if (!started && h == ID()) {
      started = true;
      continue;
    }
    if (h == EndID()) return;
    if (!GotLine(h, value)) continue;
    if (h == kIsManual) {
      SetIsManual(true);
    } else if (h == kIsContinue) {
      SetIsContinue(true);
    } else if (h == kIsActive) {
      SetIsActive(true);
    } else if (h == kIsHotkey) {
      SetIsHotkey(true);
    } else if (h == kIsCheckRule) {
      SetIsCheckRuleHotkey(true);
    } else if (h == kIsHotkeyOnly) {
      SetIsHotkeyOnly(true);
    } else if (h == kUseListFile) {
      SetLoadListFromFile(true);
    } else if (h == kIgnore) {
      SetKillAction(fkaIgnore);
    } else if (h == kIgnoreAndRead) {
      SetKillAction(fkaIgnoreAndRead);
    } else if (h == kIsSendNow) {
      SetBool(fltv::IsSendQueue, false);
      SetIsSendNow(true);
    } else if (h == kIsSendQueue) {
      SetBool(fltv::IsSendNow, false);
      SetIsSendQueue(true);
    } else if (h == kListFile) {
      // The list file's path is written as it is: a backslash at its end
      // does not hold the line end.
      if (Pos <= end) SetListFile(ReadFilterLine(AText, Pos, true));
    } else if (h == kBeginActionList) {
      if (gListNesting >= kMaxListNesting) continue;
      auto nested = std::make_unique<TFilterActionList>();
      Pos = lineStart;
      ++gListNesting;
      try {
        nested->SetText(AText, Pos);
      } catch (...) {
        --gListNesting;
        throw;
      }
      --gListNesting;
      Add(std::move(nested));
    } else if (h == kBeginFilter) {
      // A filter's start line inside a list says nothing more.
    } else if (std::unique_ptr<TFilterAction> a = CreateFilterAction(h)) {
      int p = 1;
      a->SetText(value, p);
      Add(std::move(a));
    }
  }
}

// ---- TMessageFilter

TMessageFilter::TMessageFilter() : TMessageFilter(nullptr) {}

TMessageFilter::TMessageFilter(TUser *AUser) : U(AUser) { SetKillAction(fkaIgnore); SetModified(false); }

TMessageFilter::~TMessageFilter() = default;

TAbstractMsgFilterList *TMessageFilter::List() {
  auto *set = dynamic_cast<TMsgFilterList *>(fOwner);
  return set ? &set->ModelView() : nullptr;
}

void TMessageFilter::SetFilterText(const std::u16string &V) {
  SetWStr(fltv::FilterText, V);
  DropCondition();
}

void TMessageFilter::DropCondition() { fFilter.reset(); }

void TMessageFilter::EnsureCondition() {
  if (fFilter) return;
  fFilter = std::make_unique<TMsgComplexFilter>();
  const std::u16string text = FilterText();
  if (!text.empty()) fFilter->SetText(text);
}

bool TMessageFilter::ConditionHolds(TMsgSource *MsgSrc) {
  EnsureCondition();
  return fFilter->Test(*MsgSrc);
}

bool TMessageFilter::IsValid(std::u16string &ErrorMsg) {
  EnsureCondition();
  return fFilter->IsValid(ErrorMsg);
}

TFilterMessageParts TMessageFilter::MsgPartsRequired(TMailFolder *ASourceFolder) {
  if (!IsActive()) return {};
  if (ASourceFolder && !ProcessesFolder(ASourceFolder)) return {};
  EnsureCondition();
  return fFilter->MsgPartsRequired();
}

bool TMessageFilter::LoadFromStream(TStream &S) { return TFilterActionList::LoadFromStream(S); }

void TMessageFilter::AfterLoad() {
  DropCondition();
  fFolders.reset();
  if (U && Hotkey() != 0 && IsHotkey())
    AccountFilters(*U).RegisterFilter(static_cast<std::uint16_t>(Hotkey()), GetUID());
}

void TMessageFilter::SetHotkey(std::int32_t HK) {
  if (!U) {
    SetInt(fltv::Hotkey, HK);
    return;
  }
  TAccountFilters &af = AccountFilters(*U);
  if (HK != 0 && af.FindFilter(static_cast<std::uint16_t>(HK))) return;
  const std::u16string uid = GetUID();
  af.DeRegisterFilter(static_cast<std::uint16_t>(Hotkey()), uid);
  SetInt(fltv::Hotkey, HK);
  if (IsHotkey()) af.RegisterFilter(static_cast<std::uint16_t>(HK), uid);
}

std::u16string TMessageFilter::GetStartText() {
  std::u16string t = u"beginFilter\r\nUID: " + EscapeSpecialW(GetUID()) + u"\r\nName: " + EscapeSpecialW(Name()) +
                     u"\r\nFilter: " + EscapeSpecialW(FilterText()) + kCRLF;
  if (!Tag().empty()) t += u"Tag: " + EscapeSpecialW(Tag()) + kCRLF;
  return t;
}

bool TMessageFilter::GotLine(std::uint32_t AID, const std::u16string &S) {
  if (AID == kFilter) {
    SetFilterText(UnescapeSpecialW(S));
    return false;
  }
  return TFilterActionList::GotLine(AID, S);
}

bool TMessageFilter::FolderChanged(const std::u16string &OldName, const std::u16string &NewName, bool Partially) {
  if (!TFilterActionList::FolderChanged(OldName, NewName, Partially)) return false;
  SetModified(true);
  TDCStorageAbstract *store = Storage;
  if (!store && fOwner) store = fOwner->Storage;
  if (store) {
    store->UpdateItem(this);
    store->StoreModified();
  }
  return true;
}

TFolderIDList *TMessageFilter::Folders() {
  if (!(GetInt(fltv::FolderMode) & 1)) return nullptr;
  if (!fFolders) {
    fFolders = std::make_unique<TFolderIDList>();
    fFolders->SetText(GetWStr(fltv::Folders));
    fFolders->fSubFolders = (GetInt(fltv::FolderMode) & 2) != 0;
  }
  return fFolders.get();
}

bool TMessageFilter::ProcessesFolder(TMailFolder *AFolder) {
  TFolderIDList *list = Folders();
  return !list || list->HasFolder(AFolder);
}

void TMessageFilter::SetSourceFolders(std::int32_t AFolderMode, const std::vector<TMailFolder *> &AList) {
  SetInt(fltv::FolderMode, AFolderMode);
  fFolders.reset();
  if (AFolderMode & 1) {
    fFolders = std::make_unique<TFolderIDList>();
    fFolders->FillFromList(AList);
    fFolders->fSubFolders = (AFolderMode & 2) != 0;
    SetWStr(fltv::Folders, fFolders->Text());
  } else {
    SetWStr(fltv::Folders, u"");
  }
}

void TMessageFilter::GetSourceFolders(std::vector<TMailFolder *> &AList) {
  if (TFolderIDList *list = Folders()) list->GetFolderList(AList, false);
}

bool TMessageFilter::HasText(const std::u16string &Text) {
  const std::u16string t = GetText();
  std::u16string plain;
  plain.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'\\' && i + 2 < t.size() && HexDigitValueW(t[i + 1]) >= 0 && HexDigitValueW(t[i + 2]) >= 0) {
      plain.push_back(static_cast<char16_t>(HexDigitValueW(t[i + 1]) * 16 + HexDigitValueW(t[i + 2])));
      i += 2;
    } else {
      plain.push_back(t[i]);
    }
  }
  return UpperCaseW(plain).find(UpperCaseW(Text)) != std::u16string::npos;
}

bool TMessageFilter::ApplyTo(TMsgSource *MsgSrc, bool OnlyTest, TMsgProcessOptions Options,
                             const TFilterProcessCallback &Callback) {
  const bool manualOK = IsManual() ? Options.Has(mpoInvokedManual) : !Options.Has(mpoManualOnly);
  bool run;
  if (Options.Has(mpoHotkeyStarted)) {
    run = IsActive() && IsHotkey();
    if (!IsCheckRuleHotkey()) Options.Include(mpoNoCheck);
  } else {
    run = IsActive() && !(IsHotkey() && IsHotkeyOnly()) && manualOK;
  }
  if (!run) return false;
  EnsureCondition();
  bool matched = Options.Has(mpoNoCheck);
  if (!matched) {
    bool allow = true;
    if (Callback) Callback(this, fpaQueryTest, allow);
    if (allow) {
      TFolderIDList *folders = Folders();
      matched = (!folders || folders->HasFolder(MsgSrc->SourceFolder)) && ConditionHolds(MsgSrc);
    }
  }
  Increment(fltv::TotalCount);
  if (!matched) return false;
  if (Callback) {
    bool ignored = true;
    Callback(this, fpaTest, ignored);
  }
  Increment(fltv::TriggeredCount);
  if (!OnlyTest) {
    auto *base = dynamic_cast<TBaseMsgSource *>(MsgSrc);
    const std::u16string prev = base ? base->CurFilterName : std::u16string();
    if (base) base->CurFilterName = Name();
    struct TRestore {
      TBaseMsgSource *B;
      std::u16string Prev;
      ~TRestore() {
        if (B) B->CurFilterName = Prev;
      }
    } restore{base, prev};
    bool allow = true;
    if (Callback) Callback(this, fpaQueryExecute, allow);
    if (allow) {
      TFilterActionExecuteResult res;
      Execute(MsgSrc, res);
    }
  }
  if (Callback) {
    bool ignored = true;
    Callback(this, fpaExecute, ignored);
  }
  Options.Exclude(mpoHotkeyStarted);
  if (auto *set = dynamic_cast<TMsgFilterList *>(fOwner)) {
    const int idx = set->IndexOfFilter(this);
    if (idx >= 0) {
      const TFltTreeArray sub = set->GetSubTree(idx);
      for (std::size_t i = 1; i < sub.size(); ++i) {
        if (sub[i].Level != 1 || !sub[i].Item) continue;
        Increment(fltv::ChildTestCount);
        if (sub[i].Item->ApplyTo(MsgSrc, OnlyTest, Options, Callback)) {
          Increment(fltv::ChildTriggeredCount);
          if (!sub[i].Item->IsContinue()) break;
        }
      }
    }
  }
  return true;
}

int TMessageFilter::CheckKill(TSelectiveDownloadList &ML) {
  EnsureCondition();
  const bool ignore = KillAction() == fkaIgnore || KillAction() == fkaIgnoreAndRead;
  std::vector<std::u16string> signals;
  if (LoadListFromFile() && !ListFile().empty()) {
    TStringList lines;
    try {
      lines.LoadFromFile(ListFile());
    } catch (const std::exception &e) {
      throw Exception(GetLngString(3115) + u" " + ExceptionMessage(e));
    }
    for (int i = 0; i < lines.GetCount(); ++i) signals.push_back(lines.Get(i));
  }
  const std::uint16_t mask = PopFlag(pmfReceive) | PopFlag(pmfFiltered);
  int hits = 0;
  const int n = ML.Count();
  for (int i = 0; i < n; ++i) {
    const std::uint16_t old = ML.Flags(i);
    if ((old & mask) != PopFlag(pmfReceive)) continue;
    TMsgSource *src = ML.Source(i, signals.empty() ? nullptr : &signals);
    const bool hit = src && fFilter->Test(*src);
    ML.Source(i, nullptr);
    if (!hit) continue;
    std::uint16_t f = static_cast<std::uint16_t>((old & ~PopFlag(pmfReceive)) | PopFlag(pmfFiltered));
    TPopMsgFilterAction action;
    if (ignore) {
      f = static_cast<std::uint16_t>(f & ~(PopFlag(pmfDelete) | PopFlag(pmfSeen)));
      if (KillAction() != fkaIgnoreAndRead) f = static_cast<std::uint16_t>(f & ~PopFlag(pmfRead));
      action = pmfaIgnore;
    } else {
      f = static_cast<std::uint16_t>(f | PopFlag(pmfDelete));
      action = pmfaKill;
    }
    ML.Judge(i, old, f, action, Name());
    ++hits;
  }
  return hits;
}

void TMessageFilter::LogTo(std::vector<std::u16string> *Log) {
  if (!Log) return;
  LoadItems();
  std::u16string actions;
  for (std::size_t i = 0; i < fItems->size(); ++i) {
    if (i) actions += u", ";
    actions += (*fItems)[i]->GetDisplayTextW();
  }
  Log->push_back(GetLngString(2479) + u" " + Name() + u". " + GetLngString(2480) + u" " + actions);
}

// ---- registration

void RegisterFilterListClasses() {
  RegisterFilterActionClass(0xBA0D8DF8u, [] { return std::make_unique<TFilterActionList>(); });
  RegisterFilterActionClass(0xC424A2CDu, [] { return std::make_unique<TMessageFilter>(); });
}

namespace {
const bool kListClassesRegistered = (RegisterFilterListClasses(), true);
}
