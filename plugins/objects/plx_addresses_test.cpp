// The address and address list objects of plug-ins: the list's text
// identifiers, the address fields, a parsed message's read-only lists and
// the hold on its context, duplicates, contact links and the lifetime of a
// stand-alone list.

#include "plugins/objects/plx_addresses.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "addrbook/address_book.h"
#include "msgformat/address_lists.h"
#include "msgformat/rfc_message.h"
#include "plugins/objects/plx_addrbook.h"
#include "plugins/objects/plx_objects_test_support.h"
#include "plugins/objects/plx_provider_strings.h"

namespace {

// GetItem hands out a reference, and Adopt takes it over, so the returned TPLXRef gives it back
// and a test need not release it.
TPLXRef<IPLXAddressObj> ItemOf(IPLXAddressListObj *L, std::int32_t I) {
  IPLXAddressObj *a = nullptr;
  EXPECT_EQ(L->lpVtbl->GetItem(L, I, &a), PLX_S_OK);
  return Adopt(a);
}
// The reference count of a plug-in's object: its AddRef's answer less one.
std::uint32_t Count(IPLXStringProvider *P) {
  // AddRef answers the raised count, so one is subtracted. The paired Release leaves the object as
  // it was, which lets a test call this between two steps it compares.
  const std::uint32_t n = P->lpVtbl->AddRef(P);
  P->lpVtbl->Release(P);
  return n - 1;
}

// Identifiers run through the fields of one address before going on to the next: ID = Index * 23 +
// Field - 1. The second address therefore starts at 1 * 23 + 1 - 1 = 23, and field 23 of the third
// is 2 * 23 + 23 - 1 = 68.
TEST(PLXAddressesTest, ListTextsNumberTheFieldsOfEachAddressInTurn) {
  auto list = NewAddressList(u"Ann <ann@example.test>, Bob <bob@example.test>, Cy Young <cy@example.test>");
  const auto *v = list->lpVtbl;
  struct TCase {
    std::int32_t Index, Field, ID;
  } ids[] = {{0, 1, 0}, {1, 1, 23}, {2, 23, 68}};
  // The failing pair is printed with the mismatch, as the loop would otherwise hide which row it
  // was.
  for (const TCase &c : ids) EXPECT_EQ(v->CalcID(list.Get(), c.Index, c.Field), c.ID) << c.Index << "," << c.Field;
  EXPECT_EQ(DataProviderGetStringW(Strings(list.Get()), 68), u"Cy Young <cy@example.test>");
  EXPECT_EQ(DataProviderGetString(Strings(list.Get()), PLX_ADDRESS_LIST_ID(1, PLX_ADDR_MAILBOX)), "bob");
  std::u16string none;
  // Three addresses take the identifiers 0 to 68, so 69 is the first one past the end and -1 the
  // last one before the start. Both must fail instead of giving an empty text.
  EXPECT_FALSE(DataProviderTryGetStringW(Strings(list.Get()), 69, none));
  EXPECT_FALSE(DataProviderTryGetStringW(Strings(list.Get()), -1, none));
}

TEST(PLXAddressesTest, AnAddressWithoutMailboxReadsAsPostmaster) {
  auto list = NewAddressList(u"Ann <ann@example.test>");
  auto ann = ItemOf(list.Get(), 0);
  // Clearing the mailbox is a valid change that leaves the domain in place. The address text then
  // gets its local part from the fallback.
  ASSERT_EQ(ann->lpVtbl->SetString(ann.Get(), PLX_ADDR_MAILBOX, ""), PLX_S_OK);
  EXPECT_EQ(DataProviderGetString(Strings(ann.Get()), PLX_ADDR_ADDRESS), "Postmaster@example.test");
  // The joined address can be read but not set as a whole; mailbox and domain are the parts it is
  // built from.
  EXPECT_EQ(ann->lpVtbl->SetString(ann.Get(), PLX_ADDR_ADDRESS, "x@example.test"), PLX_E_INVALIDARG);
}

TEST(PLXAddressesTest, AParsedMessagesListRefusesChangesButTakesAddedAddressesAndHoldsItsContext) {
  TParsedToList parsed("Ann <ann@example.test>");
  TRFCAddressList *to = parsed.To;
  // A bare pointer that adds no reference of its own. It stays valid after the block below because
  // parsed.Ctx still holds the context.
  IPLXStringProvider *ctx = parsed.Ctx.Get();
  {
    // Moving the list out of the fixture makes this block its owner, so the closing brace drops
    // the plug-in's reference and the count after the block can be checked.
    auto list = std::move(parsed.List);
    // One reference belongs to the fixture and one to the list object.
    EXPECT_EQ(Count(ctx), 2u);
    const auto *v = list->lpVtbl;
    // The calls that parse text into the list, empty it or drop entries are refused, and the count
    // below shows that a refused call changed nothing.
    EXPECT_EQ(v->AddFromStr(list.Get(), "bob@example.test"), PLX_E_ACCESSDENIED);
    EXPECT_EQ(v->Clear(list.Get()), PLX_E_ACCESSDENIED);
    EXPECT_EQ(v->RemoveDuplicates(list.Get()), PLX_E_ACCESSDENIED);
    EXPECT_EQ(v->Count(list.Get()), 1);
    auto own = NewAddressList(u"Bob <bob@example.test>");
    // Adding a ready address object is allowed where adding text is not. Add puts bob after ann
    // and Insert puts him at 0, so the list reads bob, ann, bob and ann moves to index 1.
    EXPECT_EQ(v->Add(list.Get(), ItemOf(own.Get(), 0).Get()), PLX_S_OK);
    EXPECT_EQ(v->Insert(list.Get(), 0, ItemOf(own.Get(), 0).Get()), PLX_S_OK);
    ASSERT_EQ(to->Count(), 3);
    EXPECT_EQ(to->GetAddress(0)->Mailbox(), "bob");
    EXPECT_EQ(to->GetAddress(2)->Mailbox(), "bob");

    auto ann = ItemOf(list.Get(), 1);
    // The read-only state of the list reaches its addresses too: the setter is refused and the old
    // mailbox stays.
    EXPECT_EQ(ann->lpVtbl->SetString(ann.Get(), PLX_ADDR_MAILBOX, "eve"), PLX_E_ACCESSDENIED);
    EXPECT_EQ(DataProviderGetString(Strings(ann.Get()), PLX_ADDR_MAILBOX), "ann");
    IPLXAddressListObj *parent = nullptr;
    ASSERT_EQ(ann->lpVtbl->GetParentAddressList(ann.Get(), &parent), PLX_S_OK);
    // The parent is the very same object as the list, not a second wrapper. The temporary made by
    // Adopt gives back the extra reference at the end of the statement, so it doesn't upset the
    // final count.
    EXPECT_EQ(Adopt(parent).Get(), list.Get());
    IPLXUnknown *structure = nullptr;
    ASSERT_EQ(v->GetParentMessageStructure(list.Get(), &structure), PLX_S_OK);
    EXPECT_EQ(Adopt(structure).Get(), reinterpret_cast<IPLXUnknown *>(ctx));
  }
  // With no plug-in reference left the context is let go.
  EXPECT_EQ(Count(ctx), 1u);
}

TEST(PLXAddressesTest, RemoveDuplicatesKeepsTheFirstOfEachMailboxAndDomain) {
  auto list = NewAddressList(u"Ann <ann@example.test>, Bob <bob@example.test>, Annie Other <ann@example.test>");
  ASSERT_EQ(list->lpVtbl->RemoveDuplicates(list.Get()), PLX_S_OK);
  ASSERT_EQ(list->lpVtbl->Count(list.Get()), 2);
  EXPECT_EQ(DataProviderGetStringW(Strings(list.Get()), PLX_ADDRESS_LIST_ID(0, PLX_ADDR_NAME_WITH_ADDRESS)),
            u"Ann <ann@example.test>");
  EXPECT_EQ(DataProviderGetStringW(Strings(list.Get()), PLX_ADDRESS_LIST_ID(1, PLX_ADDR_NAME_WITH_ADDRESS)),
            u"Bob <bob@example.test>");
}

TEST(PLXAddressesTest, ANullContactIsRefusedAndTheLinkKept) {
  TAddressBook book;
  TAddressItem *ann = book.AddAddress(u"Ann", u"ann@example.test");
  auto contact = Adopt(PLXAddrBookContactOf(ann));
  // Without a contact object the SetContact calls below would test nothing, so the test ends here.
  ASSERT_TRUE(contact);
  auto list = NewAddressList(u"Ann <ann@example.test>");
  auto a = ItemOf(list.Get(), 0);
  ASSERT_EQ(a->lpVtbl->SetContact(a.Get(), contact.Get()), PLX_S_OK);
  // Null is not a way to unlink: the call fails and the earlier link must survive it.
  EXPECT_EQ(a->lpVtbl->SetContact(a.Get(), nullptr), PLX_E_INVALIDARG);
  IPLXAddrBookContactObj *linked = nullptr;
  ASSERT_EQ(a->lpVtbl->GetContact(a.Get(), &linked), PLX_S_OK);
  EXPECT_EQ(Adopt(linked).Get(), contact.Get());
}

TEST(PLXAddressesTest, TheLastReferenceToAStandAloneListFreesItAndItsAddresses) {
  auto list = NewAddressList(u"Ann <ann@example.test>, Bob <bob@example.test>");
  auto bob = ItemOf(list.Get(), 1);
  IPLXAddressListObj *parent = nullptr;
  ASSERT_EQ(bob->lpVtbl->GetParentAddressList(bob.Get(), &parent), PLX_S_OK);
  // The reference from GetParentAddressList is dropped at once. Were it kept, the list would
  // survive the assignment below and the test would prove nothing.
  Adopt(parent);
  // This gives back the last reference to the list. Holding bob's object doesn't keep its list
  // alive.
  list = {};
  // The address object outlives its address and answers E_FAIL.
  std::string mailbox;
  EXPECT_FALSE(DataProviderTryGetString(Strings(bob.Get()), PLX_ADDR_MAILBOX, mailbox));
  EXPECT_EQ(bob->lpVtbl->GetParentAddressList(bob.Get(), &parent), PLX_E_FAIL);
}

// The mailboxes of the list in order, joined by blanks.
std::string Mailboxes(IPLXAddressListObj *L) {
  std::string out;
  // The blank goes before each entry but the first, so three addresses give "a b c" without a
  // trailing blank and an empty list gives an empty string.
  for (int i = 0; i < L->lpVtbl->Count(L); ++i)
    out += (i ? " " : "") + DataProviderGetString(Strings(L), PLX_ADDRESS_LIST_ID(i, PLX_ADDR_MAILBOX));
  return out;
}

// An insertion accepts the indices 0 to Count, so 3 appends to a list of three and 4 is refused.
// Move, Exchange and Delete need an existing entry, so 3 is already outside. A refused call leaves
// the order alone.
TEST(PLXAddressesTest, ListChangesMoveTheAddressesAndRefuseIndicesOutsideTheList) {
  struct TCase {
    const char *Name;
    // The one change made to the list a, b, c. Mailboxes is the order expected afterwards, also
    // for the refused calls. Move's second index is the place the entry ends up at: Move(0, 2)
    // takes a out, leaving b c, and puts it at 2, giving b c a.
    std::function<PLXRESULT(IPLXAddressListObj *)> Act;
    PLXRESULT Result;
    std::string Mailboxes;
  } cases[] = {
      {"insert a header value in the middle",
       [](IPLXAddressListObj *L) { return L->lpVtbl->InsertFromWStr(L, 1, u"x@example.test, y@example.test"); },
       PLX_S_OK, "a x y b c"},
      {"insert at the end", [](IPLXAddressListObj *L) { return L->lpVtbl->InsertFromStr(L, 3, "x@example.test"); },
       PLX_S_OK, "a b c x"},
      {"insert past the end", [](IPLXAddressListObj *L) { return L->lpVtbl->InsertFromStr(L, 4, "x@example.test"); },
       PLX_E_INVALIDARG, "a b c"},
      {"move forward", [](IPLXAddressListObj *L) { return L->lpVtbl->Move(L, 0, 2); }, PLX_S_OK, "b c a"},
      {"move back", [](IPLXAddressListObj *L) { return L->lpVtbl->Move(L, 2, 0); }, PLX_S_OK, "c a b"},
      {"move outside", [](IPLXAddressListObj *L) { return L->lpVtbl->Move(L, 0, 3); }, PLX_E_INVALIDARG, "a b c"},
      {"exchange", [](IPLXAddressListObj *L) { return L->lpVtbl->Exchange(L, 0, 2); }, PLX_S_OK, "c b a"},
      {"exchange outside", [](IPLXAddressListObj *L) { return L->lpVtbl->Exchange(L, -1, 2); }, PLX_E_INVALIDARG,
       "a b c"},
      {"delete", [](IPLXAddressListObj *L) { return L->lpVtbl->Delete(L, 1); }, PLX_S_OK, "a c"},
      {"delete outside", [](IPLXAddressListObj *L) { return L->lpVtbl->Delete(L, 3); }, PLX_E_INVALIDARG, "a b c"},
      {"a plug-in's own address", [](IPLXAddressListObj *L) {
         // This object is not an address of the program, and the cast only gets it past the
         // compiler. The list has to notice that and refuse it.
         IPLXStringProvider *own = nullptr;
         CreatePLXStringProvider(&own);
         auto ref = Adopt(own);
         return L->lpVtbl->Add(L, reinterpret_cast<IPLXAddressObj *>(own));
       },
       PLX_E_INVALIDARG, "a b c"},
  };
  for (const TCase &c : cases) {
    // Every case starts from a fresh list, so no row depends on the rows before it.
    auto list = NewAddressList(u"a@example.test, b@example.test, c@example.test");
    EXPECT_EQ(c.Act(list.Get()), c.Result) << c.Name;
    EXPECT_EQ(Mailboxes(list.Get()), c.Mailboxes) << c.Name;
  }
}

// A plug-in's comparator: by mailbox, counting its calls.
struct TByMailbox {
  // Has to stay the first member: the compare slot receives a pointer to Intf and casts it
  // straight back to TByMailbox.
  IPLXAddressComparator Intf;
  int Calls = 0;
};
extern const IPLXAddressComparatorVtbl kByMailboxVtbl;
// The slots follow the interface's order: query, AddRef, Release, compare. AddRef and Release
// answer a constant 1 because the object lives on the test's stack and must not be freed by a
// release.
const IPLXAddressComparatorVtbl kByMailboxVtbl = {
    [](IPLXAddressComparator *, const PLXGUID *, void **) { return PLX_E_NOINTERFACE; },
    [](IPLXAddressComparator *) -> std::uint32_t { return 1; },
    [](IPLXAddressComparator *) -> std::uint32_t { return 1; },
    [](IPLXAddressComparator *S, IPLXAddressObj *A, IPLXAddressObj *B) -> std::int32_t {
      ++reinterpret_cast<TByMailbox *>(S)->Calls;
      // Passes on the sign of std::string::compare: negative puts A before B, zero means equal
      // mailboxes.
      return DataProviderGetString(Strings(A), PLX_ADDR_MAILBOX).compare(DataProviderGetString(Strings(B), PLX_ADDR_MAILBOX));
    },
};

TEST(PLXAddressesTest, SortOrdersByThePluginsComparator) {
  TByMailbox by{{&kByMailboxVtbl}};
  auto list = NewAddressList(u"d@example.test, b@example.test, e@example.test, a@example.test, c@example.test");
  ASSERT_EQ(list->lpVtbl->Sort(list.Get(), &by.Intf), PLX_S_OK);
  EXPECT_EQ(Mailboxes(list.Get()), "a b c d e");
  by.Calls = 0;
  // A single address has nothing to be compared with, so the comparator must not be called at all.
  // Calls is reset first because the sort above has raised it.
  auto one = NewAddressList(u"a@example.test");
  EXPECT_EQ(one->lpVtbl->Sort(one.Get(), &by.Intf), PLX_S_OK);
  EXPECT_EQ(by.Calls, 0);
}

}  // namespace
