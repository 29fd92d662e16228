/*
 * Turns rules in the older record form into TMsgFilter objects and copies or resets such objects.
 * The legacy constructor first runs the plain one for the user and default times, then overwrites
 * the fields from the record, decoding its action bits and time intervals on the way. Folder
 * members point into the account's folder tree, which is searched by folder type. Hot keys are
 * checked for clashes only in SetHotKey, while the constructor and Assign set the field directly.
 */
#include "filters/rules/older_filter_records.h"

#include "model/account.h"
#include "model/account_filters.h"
#include "model/account_legacy_files.h"
#include "model/folder.h"

namespace {

// Depth first, with a folder tested before its subfolders, so the first match in tree order wins.
// A null folder answers nullptr.
TMailFolder *FindOfType(TMailFolder *F, std::int32_t Type) {
  if (!F) return nullptr;
  if (F->GetFolderType() == Type) return F;
  for (int i = 0; i < F->Count(); ++i)
    if (TMailFolder *r = FindOfType(F->GetSubfolder(i), Type)) return r;
  return nullptr;
}

// A stored interval: start hour and minute, end hour and minute, each 16
// bits, low byte first.
TTimeInterval IntervalOf(const std::array<std::uint8_t, 8> &B) {
  auto word = [&B](int I) {
    return static_cast<std::uint16_t>(B[static_cast<std::size_t>(2 * I)] | (B[static_cast<std::size_t>(2 * I + 1)] << 8));
  };
  TTimeInterval t;
  t.Assign(word(0), word(1), word(2), word(3));
  return t;
}

}  // namespace

// Flag i sits in byte i / 8 at bit i % 8, lowest bit first: flag 10 is byte 1, mask 4. The loop
// ends at the known flags or at the last byte, whichever comes first, so a short record leaves the
// remaining flags clear and surplus bytes are ignored.
TFilterActions TFilterActions::FromBytes(const std::uint8_t *Bytes, std::size_t Count) {
  TFilterActions r;
  for (unsigned i = 0; i < kFilterActionFlagCount && i / 8 < Count; ++i)
    if (Bytes[i / 8] & (1u << (i % 8))) r.fBits.set(i);
  return r;
}

// The subfolders of the root are searched before the root itself, so a root of the wanted type is
// the answer only when nothing below it matches.
TMailFolder *AccountFolderOfType(TUser *U, std::int32_t Type) {
  if (!U || !U->Folders) return nullptr;
  TMailFolder *root = U->Folders;
  for (int i = 0; i < root->Count(); ++i)
    if (TMailFolder *r = FindOfType(root->GetSubfolder(i), Type)) return r;
  return root->GetFolderType() == Type ? root : nullptr;
}

// Rule 1 gets its own pair of folder types for source and target. With other values both lookups
// use type 1 and so find the same folder.
TMsgFilter::TMsgFilter(TUser *U, int Rule) : User(U) {
  if (U) {
    Source = AccountFolderOfType(U, Rule == 1 ? 2 : 1);
    Target = AccountFolderOfType(U, Rule == 1 ? 4 : 1);
  }
  SndTime.AssignStr(u"00:00-00:00");
  AllowTime.AssignStr(u"00:00-00:00");
}

// Delegating with rule 0 sets the user and looks up default folders, but the record's folders
// replace those below, even when they are null.
TMsgFilter::TMsgFilter(TUser *U, const TLegacyRule &R) : TMsgFilter(U, 0) {
  Name = R.Name;
  Active = R.Active;
  Source = R.Source;
  Target = R.Target;
  CopyFolder = R.CopyFolder;
  L = R.L;
  // Only the condition lines are kept, in the order the record holds them. Their keys are dropped.
  for (const auto &[key, lines] : R.AltConditions) Alt.push_back(lines);
  Actions = TFilterActions::FromBytes(R.Actions.data(), R.Actions.size());
  AddGroups = R.AddGroups;
  DelGroups = R.DelGroups;
  ForwardTemplateW = R.ForwardTemplateW;
  ConfirmTemplateW = R.ConfirmTemplateW;
  ReplyTemplateW = R.ReplyTemplateW;
  NewTemplateW = R.NewTemplateW;
  SaveTemplateW = R.SaveTemplateW;
  FwdAddr = R.FwdAddr;
  RedirectAddr = R.RedirectAddr;
  NewAddr = R.NewAddr;
  ExtCmd = R.ExtCmd;
  ExtFile = R.ExtFile;
  ExtractDir = R.ExtractDir;
  Color = static_cast<std::uint32_t>(R.Color);
  AddAddrItems = static_cast<TAddressFieldItems>(R.AddAddrItems);
  DelAddrItems = static_cast<TAddressFieldItems>(R.DelAddrItems);
  // Set directly, without the clash check of SetHotKey, so a stored key is kept even if another
  // filter uses it. The cast keeps only the low 16 bits.
  fHotKey = static_cast<std::uint16_t>(R.HotKey);
  IsOfColor = R.IsOfColor;
  SizeBigger = R.SizeBigger;
  SizeSmaller = R.SizeSmaller;
  AgeOlder = R.AgeOlder;
  AgeNewer = R.AgeNewer;
  InAddrPos = R.InAddrPos;
  OutAddrPos = R.OutAddrPos;
  InAddrGroups = R.InAddrGroups;
  NoAddrGroups = R.NoAddrGroups;
  KillFile = R.KillFile;
  KillMethod = R.KillMethod;
  SndFile = R.SndFile;
  SysSound = R.SysSound;
  SndTime = IntervalOf(R.SndTime);
  AllowTime = IntervalOf(R.AllowTime);
}

TMsgFilter::~TMsgFilter() = default;

// A null source resets the rule to a fresh one but keeps its User. Otherwise the fields are copied
// one by one, so a field added to the class needs a line in both halves.
void TMsgFilter::Assign(const TMsgFilter *R) {
  if (!R) {
    Name = u"New rule";
    Active = true;
    // With a user, Source stays and Target becomes the same folder. Without one, both end up null.
    Target = User ? Source : nullptr;
    if (!User) Source = nullptr;
    CopyFolder = nullptr;
    L.clear();
    Alt.clear();
    Actions.Clear();
    AddGroups.clear();
    DelGroups.clear();
    ForwardTemplateW.clear();
    ConfirmTemplateW.clear();
    ReplyTemplateW.clear();
    NewTemplateW.clear();
    SaveTemplateW.clear();
    FwdAddr.clear();
    RedirectAddr.clear();
    NewAddr.clear();
    ExtCmd.clear();
    ExtFile.clear();
    ExtractDir.clear();
    Color = 0;
    AddAddrItems = DelAddrItems = 0;
    fHotKey = 0;
    IsOfColor = SizeBigger = SizeSmaller = AgeOlder = AgeNewer = InAddrPos = OutAddrPos = 0;
    InAddrGroups.clear();
    NoAddrGroups.clear();
    KillFile.clear();
    KillMethod = 0;
    SndFile.clear();
    SysSound = 0;
    SndTime.AssignStr(u"00:00-00:00");
    AllowTime.AssignStr(u"00:00-00:00");
    return;
  }
  if (R == this) return;
  Name = R->Name;
  // The copy also moves to the source's account, which keeps User in step with the folder pointers
  // copied below.
  User = R->User;
  Active = R->Active;
  Source = R->Source;
  Target = R->Target;
  CopyFolder = R->CopyFolder;
  L = R->L;
  Alt = R->Alt;
  Actions = R->Actions;
  AddGroups = R->AddGroups;
  DelGroups = R->DelGroups;
  ForwardTemplateW = R->ForwardTemplateW;
  ConfirmTemplateW = R->ConfirmTemplateW;
  ReplyTemplateW = R->ReplyTemplateW;
  NewTemplateW = R->NewTemplateW;
  SaveTemplateW = R->SaveTemplateW;
  FwdAddr = R->FwdAddr;
  RedirectAddr = R->RedirectAddr;
  NewAddr = R->NewAddr;
  ExtCmd = R->ExtCmd;
  ExtFile = R->ExtFile;
  ExtractDir = R->ExtractDir;
  Color = R->Color;
  AddAddrItems = R->AddAddrItems;
  DelAddrItems = R->DelAddrItems;
  // Copied without SetHotKey, so the copy may carry the same key as its original.
  fHotKey = R->fHotKey;
  IsOfColor = R->IsOfColor;
  SizeBigger = R->SizeBigger;
  SizeSmaller = R->SizeSmaller;
  AgeOlder = R->AgeOlder;
  AgeNewer = R->AgeNewer;
  InAddrPos = R->InAddrPos;
  OutAddrPos = R->OutAddrPos;
  InAddrGroups = R->InAddrGroups;
  NoAddrGroups = R->NoAddrGroups;
  KillFile = R->KillFile;
  KillMethod = R->KillMethod;
  SndFile = R->SndFile;
  SysSound = R->SysSound;
  SndTime = R->SndTime;
  AllowTime = R->AllowTime;
}

// A key that the account's filters already use is refused silently and the old key stays, so a
// caller has to read it back to know. Zero is always accepted and clears the key; without a user
// there is no check.
void TMsgFilter::SetHotKey(std::uint16_t V) {
  if (User && V != 0 && AccountFilters(*User).FindFilter(V)) return;
  fHotKey = V;
}
