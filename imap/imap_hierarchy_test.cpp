/*
 * Checks the hierarchy tree by feeding it hand-built LIST responses and comparing the resulting
 * nodes. ListResponse builds the token list, List passes it through AddListedFolder, and Full and
 * Dump turn nodes into text for comparison. The cases cover name splitting, attributes, lookups,
 * the depth bound, walking, deletion and use counts.
 */
#include "imap/imap_hierarchy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text_utils.h"
#include "imap/imap_responses.h"
#include "platform/utf.h"

namespace {

// A LIST response as the connection hands it over: keyword, attributes,
// delimiter (NIL when Delim is null), name.
std::unique_ptr<TImapTokenList> ListResponse(const std::vector<std::string> &Attrs, const char *Delim,
                                             const std::string &Name) {
  auto r = std::make_unique<TImapTokenList>();
  r->Add(std::make_unique<TTokenAtom>("LIST"));
  auto a = std::make_unique<TImapTokenList>();
  for (const auto &x : Attrs) a->Add(std::make_unique<TTokenAtom>(x));
  // The attribute list is added even when empty, because AddListedFolder finds the delimiter and
  // name by position.
  r->Add(std::move(a));
  if (Delim)
    r->Add(std::make_unique<TTokenString>(Delim));
  else
    r->Add(std::make_unique<TTokenAtom>("NIL"));
  r->Add(std::make_unique<TTokenString>(Name));
  return r;
}

THierarchyItem *List(THierarchyRootList &T, const std::string &Name, const char *Delim = "/",
                     const std::vector<std::string> &Attrs = {}) {
  auto r = ListResponse(Attrs, Delim, Name);
  return AddListedFolder(T, *r);
}

std::string Full(THierarchyItem *I) { return I ? Utf16ToUtf8(I->GetWStr(hierv::FullName)) : "(none)"; }

// Every node of the tree as "root|path caption [NS]" lines, in walk order.
std::vector<std::string> Dump(THierarchyRootList &T) {
  std::vector<std::string> out;
  // Root items are visited too, so their delimiter captions appear in the result. They never show
  // NS, since they keep no flags.
  T.ForEach(true, [&](THierarchyItem *, THierarchyItem *I, int, bool &) {
    out.push_back(Utf16ToUtf8(I->Caption()) + (I->GetFlag("\\NoSelect") ? " NS" : ""));
  });
  return out;
}

TEST(ImapHierarchy, NestedNameMakesImpliedParentsWithDerivedNames) {
  TImapFolderHRootItem T;
  THierarchyItem *c = List(T, "A/B/C");
  ASSERT_NE(c, nullptr);
  THierarchyItem *a = T.FindItem(u"A");
  THierarchyItem *b = T.FindItem(u"A/B");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Only A carries the mark: the root item made it, while B was made by A, and that level sets
  // none.
  EXPECT_TRUE(a->GetFlag("\\NoSelect"));
  EXPECT_FALSE(b->GetFlag("\\NoSelect"));
  // Neither A nor B has a stored name yet. The root adds an empty name and "/", giving "/A", and B
  // builds on that to give "/A/B".
  EXPECT_EQ(Full(a), "/A");
  EXPECT_EQ(Full(b), "/A/B");
  EXPECT_EQ(Full(c), "A/B/C");
  EXPECT_EQ(c->GetAStr(hierv::FullName), "A/B/C");

  // Listing A itself clears the implied mark, and A/B now derives from it.
  EXPECT_EQ(List(T, "A", "/", {"\\HasChildren"}), a);
  EXPECT_FALSE(a->GetFlag("\\NoSelect"));
  EXPECT_TRUE(a->GetFlag("\\haschildren"));
  EXPECT_EQ(Full(a), "A");
  EXPECT_EQ(Full(b), "A/B");
}

TEST(ImapHierarchy, NamesMapToNodes) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, const char *>> listed;  // name, delimiter
    std::vector<std::string> nodes;                              // walk order
  };
  // The expected captions start with each root's delimiter, which is empty for NIL. Sorting goes
  // by code unit, so upper case comes first: "B" before "a", and "INBOX" before "inbox".
  const std::vector<Case> cases = {
      {"inbox in any case is one top node", {{"inbox", "/"}, {"Inbox", "/"}, {"INBOX", "/"}}, {"/", "INBOX"}},
      {"inbox below the top keeps its case",
       {{"Archive/inbox", "/"}, {"Archive/INBOX", "/"}},
       {"/", "Archive NS", "INBOX", "inbox"}},
      {"two delimiters, two roots", {{"A.B", "."}, {"A/B", "/"}}, {".", "A NS", "B", "/", "A NS", "B"}},
      {"NIL delimiter never splits", {{"x.y/z", nullptr}}, {"", "x.y/z"}},
      {"leading and doubled delimiters are skipped", {{"//A//B", "/"}, {"A/B", "/"}}, {"/", "A NS", "B"}},
      {"a final delimiter stays in the caption", {{"A/B/", "/"}}, {"/", "A NS", "B/"}},
      {"children sort case-sensitively", {{"b", "/"}, {"B", "/"}, {"a", "/"}}, {"/", "B", "a", "b"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new tree per case keeps nodes of one case out of the next.
    TImapFolderHRootItem T;
    for (const auto &[name, delim] : c.listed) ASSERT_NE(List(T, name, delim), nullptr);
    EXPECT_EQ(Dump(T), c.nodes);
  }
}

TEST(ImapHierarchy, AttributesAndListedValues) {
  TImapFolderHRootItem T;
  THierarchyItem *n = List(T, "Lists/&AOk-t&AOk-", "/", {"\\NOSELECT", "\\HasChildren"});
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Caption(), u"\u00e9t\u00e9");
  EXPECT_EQ(n->GetWStr(hierv::Delimiter), u"/");
  EXPECT_TRUE(n->GetBool(hierv::ListedNoSelect));
  // The attribute arrived as \NOSELECT; asking and clearing with other spellings must reach the
  // same entry and leave \HasChildren alone.
  EXPECT_TRUE(n->GetFlag("\\Noselect"));
  n->SetFlag("\\noselect", false);
  EXPECT_FALSE(n->GetFlag("\\NoSelect"));
  EXPECT_TRUE(n->GetFlag("\\HasChildren"));
  // The model reads the full name in modified UTF-7.
  EXPECT_EQ(n->GetAStr(hierv::FullName), "Lists/&AOk-t&AOk-");

  // A short response is ignored.
  TImapTokenList shortResponse;
  shortResponse.Add(std::make_unique<TTokenAtom>("LIST"));
  EXPECT_EQ(AddListedFolder(T, shortResponse), nullptr);
}

TEST(ImapHierarchy, LookupsNeverCreate) {
  TImapFolderHRootItem T;
  List(T, "A/B");
  EXPECT_EQ(T.FindItem(u"A/C"), nullptr);
  EXPECT_EQ(T.FindItem(u"Z"), nullptr);
  // Shows that the failed lookups left no node for C or Z behind.
  EXPECT_EQ(Dump(T), (std::vector<std::string>{"/", "A NS", "B"}));
  THierarchyRootList empty;
  EXPECT_EQ(empty.FindItem(u"A"), nullptr);
}

TEST(ImapHierarchy, DepthIsBounded) {
  TImapFolderHRootItem T;
  std::string deep = "x";
  // Gives kMaxImapHierarchyDepth + 11 components, so some node at the depth bound refuses to add a
  // child and the listing returns null.
  for (int i = 0; i < kMaxImapHierarchyDepth + 10; ++i) deep += "/x";
  EXPECT_EQ(List(T, deep), nullptr);
  // Nodes made before the refusal stay in the tree, and short names still work.
  EXPECT_NE(List(T, "x/x/x"), nullptr);
}

TEST(ImapHierarchy, ForEachStopsAndDeleteFrees) {
  TImapFolderHRootItem T;
  List(T, "A/B");
  List(T, "C");
  int seen = 0;
  EXPECT_LT(T.ForEach(true,
                      [&](THierarchyItem *, THierarchyItem *I, int, bool &Stop) {
                        ++seen;
                        // C is never reached: B lies below A and is visited before A's sibling.
                        Stop = I->Caption() == u"B";
                      }),
            0);
  EXPECT_EQ(seen, 3);  // "/", A, B
  // This pointer stays valid after the deletion, because only A's child is freed.
  THierarchyItem *a = T.FindItem(u"A");
  T.DeleteItem(T.FindItem(u"A/B"));  // asked of the tree, done by A
  EXPECT_EQ(a->Count(), 0);
  EXPECT_EQ(T.FindItem(u"A/B"), nullptr);
}

TEST(ImapHierarchy, UseCount) {
  auto *T = new TImapFolderHRootItem;
  T->IncUse();
  T->IncUse();
  // Free raises before deleting, so T can still be used with its count of 2.
  EXPECT_THROW(THierarchyItem::Free(T), EHItemError);
  T->DecUse();
  EXPECT_EQ(T->UseCount(), 1);
  T->DecUse();  // freed here (the sanitizer build sees a leak otherwise)

  TImapFolderHRootItem unused;
  // The count goes from 0 to -1, which raises without deleting; that is why an object on the stack
  // works here.
  EXPECT_THROW(unused.DecUse(), Exception);
}

}  // namespace
