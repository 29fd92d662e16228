/*
 * Gathers the values that all selected addresses share into one template for editing, then writes
 * the edited fields back to each address and marks its address book as changed.
 */
#include "addrbook/mass_edit.h"

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"

namespace {

// The fields a mass edit reads: the built-in ones from the display-name
// type to the name, and the stored texts.
template <class F>
void ForEachField(F Step) {
  for (int idx = afield::DisplayNameAs; idx <= afield::LastAttr; ++idx)
    if (idx != afield::Handle && idx != afield::MainIndex) Step(idx);
}

}  // namespace

void BuildMassEditTemplate(const std::vector<TAddressItem *> &Items, TAddressItem &Template, bool &MixedSex) {
  MixedSex = false;
  if (Items.empty()) return;
  TAddressItem &first = *Items.front();
  for (TAddressItem *I : Items)
    if (I->Sex() != first.Sex()) MixedSex = true;
  // The early return leaves a field of the template untouched as soon as one address differs from
  // the first.
  ForEachField([&](int Idx) {
    const std::u16string v = first.GetIdxAttr(Idx);
    for (TAddressItem *I : Items)
      if (I->GetIdxAttr(Idx) != v) return;
    Template.SetIdxAttr(Idx, v);
  });
}

void ApplyMassEdit(const std::vector<TAddressItem *> &Items, TAddressItem &Edited, bool SexChosen,
                   const std::u16string &Groups, bool WithGroups) {
  static constexpr TAItemOption kTemplateFlags[] = {aio_Template, aio_Reply, aio_Forward, aio_Charset};
  for (TAddressItem *I : Items) {
    if (WithGroups && !Groups.empty()) I->SetIdxAttr(afield::Groups, Groups);
    ForEachField([&](int Idx) {
      if (Idx == afield::Groups || (Idx == afield::Sex && !SexChosen)) return;
      const std::u16string v = Edited.GetIdxAttr(Idx);
      // An empty field means "leave as it is", since differing values also arrive empty; a mass
      // edit therefore cannot clear a field.
      if (v.empty()) return;
      if (Idx == afield::Templates) {
        // Flags are only switched on: one missing in Edited stays as each address has it.
        for (TAItemOption O : kTemplateFlags)
          if (Edited.HasOption(O)) I->SetOption(O, true);
        return;
      }
      I->SetIdxAttr(Idx, v);
    });
    if (TAddressBook *B = I->Owner()) {
      B->ItemModified(I);
      B->MenuModified = true;
    }
  }
}
