#include "addrbook/group_edit.h"

#include "addrbook/address_book.h"
#include "addrbook/address_group.h"
#include "foundation/text_utils.h"

std::uint8_t GroupDialogOptions() {
  return AgoBit(agoMenu) | AgoBit(agoHide) | AgoBit(ago_New) | AgoBit(ago_Reply) | AgoBit(ago_Forward) |
         AgoBit(ago_Charset);
}

std::u16string GroupHandleOf(const std::u16string &Text) {
  std::u16string h = TrimW(Text);
  for (char16_t &c : h)
    if (c == u' ') c = u'_';
  return h;
}

int CheckGroupHandle(TAddressBook &Book, const TAddressGroup *Group, const std::u16string &Handle) {
  if (Handle.empty()) return 492;
  if (Handle.find_first_of(u"\"()+<>\\|") != std::u16string::npos) return 3428;
  TAddressGroup *other = Book.GroupByHandle(Handle);
  if (other && other != Group) return 494;
  return 0;
}

TAddressBook *BookSharingHandle(const std::vector<TAddressBook *> &Books, const TAddressBook &Book,
                                const TAddressGroup *Group, const std::u16string &Handle) {
  if (Group && UpperCaseW(Group->Handle()) == UpperCaseW(Handle)) return nullptr;
  for (TAddressBook *B : Books)
    if (B != &Book && B->GroupByHandle(Handle)) return B;
  return nullptr;
}

TAddressGroup *StoreGroupEdit(TAddressBook &Book, TAddressGroup *Group, const TGroupEditValues &V) {
  const std::u16string name = TrimW(V.Name);
  if (Group) {
    Group->fName = name;
    Group->SetHandle(V.Handle);
  } else {
    Group = Book.AddGroup(name, V.Handle);
    if (!Group) return nullptr;
  }
  std::uint8_t options = V.Options & GroupDialogOptions();
  if (V.Charset.empty()) options &= static_cast<std::uint8_t>(~AgoBit(ago_Charset));
  if ((options & AgoBit(agoMenu)) != (Group->Options() & AgoBit(agoMenu))) Book.MenuModified = true;
  // Setting the options shows or hides the members that are in this group only.
  Group->SetOptions(static_cast<std::uint8_t>((Group->Options() & ~GroupDialogOptions()) | options));
  Group->SetNewTemplateW(TrimTrailingLineBreaks(V.Templates[0]));
  Group->SetReplyTemplateW(TrimTrailingLineBreaks(V.Templates[1]));
  Group->SetForwardTemplateW(TrimTrailingLineBreaks(V.Templates[2]));
  Group->fComment = V.Memo;
  Group->fCharset = V.Charset;
  Book.ItemModified(Group);
  return Group;
}
