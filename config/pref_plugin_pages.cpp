/*
 * Keeps the working lists behind the plug-in and anti-virus pages and makes the texts they show.
 * TPluginsEdit and TAVCheckersEdit own what was added and only note which of the host's entries
 * are to go; the host's list changes in Store alone. Dropping an edit object without Store
 * therefore frees the additions and leaves the host's list as it was. Both hold a reference to
 * their host, which must outlive them.
 */
#include "config/pref_plugin_pages.h"

#include <algorithm>

#include "foundation/messages.h"
#include "foundation/text_utils.h"

std::u16string PluginStatusText(int Status) {
  if (Status == 0) return GetLngString(1387);
  const std::string n = std::to_string(Status);
  return GetLngString(1388) + u" (" + std::u16string(n.begin(), n.end()) + u")";
}

std::u16string PluginScopeText(std::uint32_t Capa) {
  std::u16string out;
  // Each bit has its own text, counted from 1923: a Capa of 5 (bits 0 and 2) joins texts 1923 and
  // 1925. Bits from 8 up are ignored, and 0 gives an empty text.
  for (int bit = 0; bit < 8; ++bit)
    if (Capa & (1u << bit)) {
      if (!out.empty()) out += u", ";
      out += GetLngString(1923 + bit);
    }
  return out;
}

std::u16string TPrefPlugin::StatusProblem() {
  const int status = Status();
  return status == 0 ? std::u16string() : PluginStatusText(status);
}

// Upper-casing makes both tests ignore case. Only the first "<" counts: "Info <html>" is Html, but
// "<b><html>" is Plain. A "<" at the very end is no problem, since compare accepts a start equal
// to the length.
TPluginInfoShow PluginInfoShow(const std::u16string &Info) {
  const std::u16string text = UpperCaseW(TrimW(Info));
  if (text == u"<SELFDISPLAY>") return TPluginInfoShow::None;
  const std::size_t lt = text.find(u'<');
  if (lt != std::u16string::npos && text.compare(lt + 1, 4, u"HTML") == 0) return TPluginInfoShow::Html;
  return TPluginInfoShow::Plain;
}

std::vector<TPrefPlugin *> TPluginsEdit::Listed() const {
  std::vector<TPrefPlugin *> out;
  for (TPrefPlugin *p : fHost.Plugins())
    if (std::find(fDeleted.begin(), fDeleted.end(), p) == fDeleted.end()) out.push_back(p);
  for (const auto &p : fAdded) out.push_back(p.get());
  return out;
}

std::vector<TPrefPlugin *> TPluginsEdit::AntiSpamListed() const {
  std::vector<TPrefPlugin *> out;
  for (TPrefPlugin *p : Listed())
    if (p->Capa() & kPlxcAntiSpam) out.push_back(p);
  return out;
}

// The plug-in stays in the local pointer until the last step, so each early return frees it. The
// question comes after the set-up, and a missing AskRegular counts as no; Declined leaves the
// error empty.
TPluginAdd TPluginsEdit::Add(const std::u16string &Path, bool AntiSpamPage, const std::function<bool()> &AskRegular) {
  fError.clear();
  std::unique_ptr<TPrefPlugin> p = fHost.Load(Path);
  if (!p) {
    fError = fHost.LoadError();
    return TPluginAdd::Failed;
  }
  if (p->Status() != 0) {
    fError = p->StatusProblem();
    return TPluginAdd::Failed;
  }
  if (p->ConfigNeeded() && !p->Setup()) {
    fError = p->SetupProblem();
    return TPluginAdd::SetupFailed;
  }
  const bool regular = AntiSpamPage && !(p->Capa() & kPlxcAntiSpam);
  if (regular && !(AskRegular && AskRegular())) return TPluginAdd::Declined;
  fAdded.push_back(std::move(p));
  return regular ? TPluginAdd::AddedAsRegular : TPluginAdd::Added;
}

bool TPluginsEdit::IsAdded(const TPrefPlugin *Plugin) const {
  return std::any_of(fAdded.begin(), fAdded.end(), [&](const auto &p) { return p.get() == Plugin; });
}

// Deleting an added plug-in destroys it, so Plugin must not be used afterwards. A host plug-in
// stays alive and is noted just once, however often it is deleted.
void TPluginsEdit::Delete(TPrefPlugin *Plugin) {
  const auto it = std::find_if(fAdded.begin(), fAdded.end(), [&](const auto &p) { return p.get() == Plugin; });
  if (it != fAdded.end()) {
    fAdded.erase(it);
    return;
  }
  if (std::find(fDeleted.begin(), fDeleted.end(), Plugin) == fDeleted.end()) fDeleted.push_back(Plugin);
}

void TPluginsEdit::Store() {
  fHost.Update(fDeleted, std::move(fAdded));
  // Emptied because the host now owns the added plug-ins and has freed the deleted ones, whose
  // pointers must not be kept.
  fAdded.clear();
  fDeleted.clear();
}

std::u16string AVCheckerKey(TPrefAVChecker &Checker) { return UpperCaseW(Checker.Name() + u"." + Checker.Version()); }

TAVCheckersEdit::TAVCheckersEdit(TPrefAVHost &Host) : fHost(Host), fList(Host.Checkers()) {}

bool TAVCheckersEdit::Add(const std::u16string &Path) {
  fError.clear();
  std::unique_ptr<TPrefAVChecker> c = fHost.Initialize(Path);
  if (!c) return false;
  fError = c->LoadError();
  if (!fError.empty() || (c->ConfigNeeded() && !c->Setup())) return false;
  // The list gets the plain pointer first, while c still owns the checker; the move after it
  // leaves c empty.
  fList.push_back(c.get());
  fAdded.push_back(std::move(c));
  return true;
}

void TAVCheckersEdit::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  TPrefAVChecker *c = fList[static_cast<std::size_t>(Index)];
  // Taken out of the list before the checker itself may be freed below, so that no dangling
  // pointer stays listed.
  fList.erase(fList.begin() + Index);
  const auto it = std::find_if(fAdded.begin(), fAdded.end(), [&](const auto &a) { return a.get() == c; });
  if (it != fAdded.end()) fAdded.erase(it);
  else fDeleted.push_back(c);
}

// Swaps two entries instead of shifting those between: in A, B, C, moving index 0 by 2 gives C, B,
// A. A target outside the list changes nothing.
void TAVCheckersEdit::Move(int Index, int By) {
  const int to = Index + By;
  if (Index < 0 || Index >= Count() || to < 0 || to >= Count()) return;
  std::swap(fList[static_cast<std::size_t>(Index)], fList[static_cast<std::size_t>(to)]);
}

// fList carries the complete new order, with kept and added checkers mixed, while fAdded passes on
// the ownership of the new ones.
void TAVCheckersEdit::Store() {
  fHost.Replace(fList, std::move(fAdded), fDeleted);
  fAdded.clear();
  fDeleted.clear();
  // The host took the added checkers: list what it now holds, not the views
  // handed over.
  fList = fHost.Checkers();
}
