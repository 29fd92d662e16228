/*
 * Answers two kinds of question for an account: which quick template a handle or menu address
 * stands for, and how header text and attachments are to be encoded. Template searches walk the
 * accounts' QTemplates lists, where the template is the object attached to the handle's string.
 * The encoding functions read the account's settings anew on each call, so a changed setting takes
 * effect at the next one.
 */
#include "model/account_lookups.h"

#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_settings.h"
#include "model/attachments.h"
#include "model/model_startup.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_converters.h"
#include "msgformat/charset_registry.h"
#include "msgformat/header_encoding.h"
#include "msgformat/header_names.h"

namespace {

// Expects the handle already trimmed and upper-cased. An account without a list, an unknown handle
// and an entry holding no TQTemplate all give null.
TQTemplate *TemplateIn(TUser &U, const std::u16string &Handle, bool CommonOnly) {
  TStringList *list = AccountFiles(U).QTemplates.get();
  if (!list) return nullptr;
  const int i = list->IndexOf(Handle);
  if (i < 0) return nullptr;
  auto *t = dynamic_cast<TQTemplate *>(list->GetObject(i));
  if (!t || (CommonOnly && !t->Common())) return nullptr;
  return t;
}

// With no hook installed, every account counts as unlocked.
bool Locked(TUser &U) {
  const auto &hook = AccountFilesServices().IsLocked;
  return hook && hook(U);
}

}  // namespace

TQTemplate *FindTemplateByHandle(TUser &U, const std::u16string &Handle) {
  // Normalised once for all three searches: "  sig" plus a tab becomes "SIG".
  const std::u16string h = UpperCaseW(TrimW(Handle));
  if (TQTemplate *t = TemplateIn(U, h, false)) return t;
  TUser *root = RootUser();
  if (root && root != &U)
    if (TQTemplate *t = TemplateIn(*root, h, false)) return t;
  for (TUser *other : UsersList()) {
    if (!other || other == &U || other == root || Locked(*other)) continue;
    if (TQTemplate *t = TemplateIn(*other, h, true)) return t;
  }
  return nullptr;
}

std::u16string FindTemplate(TUser &U, const std::u16string &Handle) {
  TQTemplate *t = FindTemplateByHandle(U, Handle);
  return t ? t->Template() : std::u16string();
}

// Address is only compared with the listed objects and never dereferenced, so an outdated one
// simply finds nothing. Locked accounts are searched too, unlike in the handle search.
TQTemplate *FindListedQuickTemplate(std::intptr_t Address) {
  if (!Address) return nullptr;
  std::vector<TUser *> accounts;
  if (RootUser()) accounts.push_back(RootUser());
  for (TUser *u : UsersList())
    if (u && u != RootUser()) accounts.push_back(u);
  for (TUser *u : accounts) {
    TStringList *l = AccountFiles(*u).QTemplates.get();
    if (!l) continue;
    for (int i = 0; i < l->GetCount(); ++i)
      if (reinterpret_cast<std::intptr_t>(l->GetObject(i)) == Address) return dynamic_cast<TQTemplate *>(l->GetObject(i));
  }
  return nullptr;
}

std::string EncodeHeader(TUser &U, const std::u16string &Text, const std::string &Charset, bool AddressList) {
  const THeaderEncodingMode mode = TAccountSettings(U).Get_HeaderEncoding();
  TAbstractXLAT *table = GetXlatByName(Charset);
  if (AddressList) {
    TRFCAddressList list;
    return list.EncodeTextW(Text, table, mode, true);
  }
  return table->EncodeHeader(Text, mode, "\r\n ");
}

// Every setting other than uaeUUE, yEnc and BinHex included, falls back to base64; the two
// functions below choose the same way.
TEncodeType DefaultAttEncoding(TUser &U) {
  return TAccountSettings(U).Get_AttachmentEncode() == uaeUUE ? etUUcode : etBase64;
}

std::int32_t DefaultEncoding(TUser &U) {
  return TAccountSettings(U).Get_AttachmentEncode() == uaeUUE ? dteUUE : dteBase64;
}

std::uint32_t DefaultEncodingID(TUser &U) {
  return TAccountSettings(U).Get_AttachmentEncode() == uaeUUE ? HeaderNameHash("UUE") : HeaderNameHash("BASE64");
}
