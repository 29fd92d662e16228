/*
 * Runs mass edits on two contacts of one book and checks what reaches them. The tests follow one
 * path: give the contacts equal or differing values, let BuildMassEditTemplate gather the shared
 * ones, change the template as a user would, and write it back with ApplyMassEdit. The contact
 * pointers come from the book inside TPair, so the pair has to stay alive while they are used.
 */
#include "addrbook/mass_edit.h"

#include <gtest/gtest.h>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"

namespace {

constexpr int kCompany = 9;

// Two contacts of one book.
struct TPair {
  TAddressBook Book;
  std::vector<TAddressItem *> Items;
  TPair() {
    Items.push_back(Book.AddAddress(u"Anna", u"anna@example.test"));
    Items.push_back(Book.AddAddress(u"Bert", u"bert@example.test"));
  }
};

TEST(MassEditTest, TheTemplateHoldsOnlyWhatAllContactsShare) {
  TPair p;
  p.Items[0]->SetIdxAttr(kCompany, u"Acme");
  p.Items[1]->SetIdxAttr(kCompany, u"Globex");
  p.Items[0]->SetIdxAttr(1, u"Oslo");
  p.Items[1]->SetIdxAttr(1, u"Oslo");
  p.Items[0]->SetSex(sexFemale);
  p.Items[1]->SetSex(sexMale);
  for (TAddressItem *I : p.Items) I->SetHandle(I->Name());
  TAddressItem t;
  bool mixed = false;
  BuildMassEditTemplate(p.Items, t, mixed);
  EXPECT_EQ(t.GetIdxAttr(kCompany), u"");
  EXPECT_EQ(t.GetIdxAttr(1), u"Oslo");
  EXPECT_EQ(t.Handle(), u"");
  EXPECT_TRUE(mixed);
}

TEST(MassEditTest, FilledFieldsReachEveryContactAndEmptyOnesKeepTheirValues) {
  struct Case {
    const char *Name;
    std::u16string Company;                    // typed into the edit
    std::vector<std::u16string> Companies;     // afterwards
  } cases[] = {
      {"typed", u"Initech", {u"Initech", u"Initech"}},
      {"left empty", u"", {u"Acme", u"Globex"}},
  };
  for (const Case &c : cases) {
    TPair p;
    p.Items[0]->SetIdxAttr(kCompany, u"Acme");
    p.Items[1]->SetIdxAttr(kCompany, u"Globex");
    TAddressItem t;
    bool mixed = false;
    BuildMassEditTemplate(p.Items, t, mixed);
    // In the second case the template's company is already empty because Acme and Globex differ;
    // storing an empty text again stands for an untouched field, and both contacts keep their own.
    t.SetIdxAttr(kCompany, c.Company);
    ApplyMassEdit(p.Items, t, false, u"", false);
    EXPECT_EQ(p.Items[0]->GetIdxAttr(kCompany), c.Companies[0]) << c.Name;
    EXPECT_EQ(p.Items[1]->GetIdxAttr(kCompany), c.Companies[1]) << c.Name;
    // The two names differ as well, so the template carries none and the first contact is still
    // Anna.
    EXPECT_EQ(p.Items[0]->Name(), u"Anna") << c.Name;
  }
}

TEST(MassEditTest, FlagsAndTypesThatDifferedAsTheEditLeavesThem) {
  TPair p;
  p.Items[0]->SetOption(aio_Template, true);
  p.Items[0]->fDisplayNameAs = dntFull;
  p.Items[1]->fDisplayNameAs = dntLastFull;
  // Set on both contacts, so the template carries it, while aio_Template is on the first one only
  // and is left out.
  for (TAddressItem *I : p.Items) I->SetOption(aioFavourite, true);
  TAddressItem t;
  bool mixed = false;
  BuildMassEditTemplate(p.Items, t, mixed);
  EXPECT_FALSE(t.HasOption(aio_Template));
  EXPECT_TRUE(t.HasOption(aioFavourite));
  ApplyMassEdit(p.Items, t, false, u"", false);
  EXPECT_TRUE(p.Items[0]->HasOption(aio_Template)) << "a template flag is never cleared";
  EXPECT_FALSE(p.Items[1]->HasOption(aio_Template));
  for (TAddressItem *I : p.Items) {
    EXPECT_EQ(I->fDisplayNameAs, dntUser) << "differing types become user-defined";
    EXPECT_TRUE(I->HasOption(aioFavourite)) << "favourites stay favourites";
  }
  // The same template goes out a second time. The favourite flag follows it both ways, unlike
  // aio_Template, which stayed on the first contact though the template lacked it.
  t.SetOption(aioFavourite, false);
  t.SetOption(aio_Reply, true);
  ApplyMassEdit(p.Items, t, false, u"", false);
  for (TAddressItem *I : p.Items) {
    EXPECT_FALSE(I->HasOption(aioFavourite)) << "unless the box is cleared";
    EXPECT_TRUE(I->HasOption(aio_Reply));
  }
}

TEST(MassEditTest, SexAndGroupsOnlyWhenChosen) {
  TPair p;
  p.Book.AddGroup(u"Team", u"team");
  p.Items[0]->SetSex(sexFemale);
  p.Items[1]->SetSex(sexMale);
  TAddressItem t;
  bool mixed = false;
  BuildMassEditTemplate(p.Items, t, mixed);
  // The template holds sexOther in both runs below; the first passes SexChosen as false, and the
  // contacts keep their own.
  t.SetSex(sexOther);
  ApplyMassEdit(p.Items, t, false, u"team", false);
  EXPECT_EQ(p.Items[0]->Sex(), sexFemale);
  EXPECT_EQ(p.Items[1]->Sex(), sexMale);
  EXPECT_EQ(p.Items[0]->GetIdxAttr(afield::Groups), u"");
  ApplyMassEdit(p.Items, t, true, u"team", true);
  for (TAddressItem *I : p.Items) {
    EXPECT_EQ(I->Sex(), sexOther);
    EXPECT_EQ(I->GetIdxAttr(afield::Groups), u"team");
  }
}

}  // namespace
