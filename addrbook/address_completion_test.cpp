/*
 * Checks stepwise completion and the address scan against small books filled anew for each case.
 * The completion cases call FindNextAddress, mostly through a helper that keeps one scanner over a
 * list of steps, so the results show how the position of one hit steers the next call. The scan
 * cases record what the callback of ScanAddressPart receives, or how often it is called.
 */
#include "addrbook/address_completion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addrbook/addr_window_data.h"
#include "addrbook/addrbook_test_support.h"
#include "platform/utf.h"

namespace {

struct TBooks : TOpenBooks {
  // Every completion of Typed in Steps, as "typed|rest", until one finds nothing.
  std::vector<std::string> Steps(const std::u16string &Typed, const std::vector<int> &Steps) {
    std::vector<std::string> r;
    std::unique_ptr<TAddrBookScanner> scanner;
    for (int step : Steps) {
      // FindNextAddress rewrites start in the candidate's spelling, so the typed text is put back
      // before each step; only the scanner carries the position over.
      std::u16string start = Typed, ending;
      if (!FindNextAddress(Data, nullptr, step, start, ending, scanner, abfIgnoreEmptyAddr)) {
        // A miss adds "-" and the later steps still run, so the result holds one text per step.
        r.push_back("-");
        continue;
      }
      r.push_back(Utf16ToUtf8(start + u"|" + ending));
    }
    return r;
  }
};

// The comma in the name makes the RFC form open with a quote. Both "jo" and "\"jo" have to match
// it, and the returned start carries the quote either way.
TEST(AddressCompletion, AQuotedNameCompletesThroughTheKeyWithItsQuote) {
  TBooks t;
  TAddressBook *b = t.Add(u"Main");
  b->AddAddress(u"Jo Smith, Jr.", u"smith@example.test");
  EXPECT_EQ(t.Steps(u"jo", {1}), std::vector<std::string>{"\"Jo| Smith, Jr.\" <smith@example.test>"});
  EXPECT_EQ(t.Steps(u"\"jo", {1}), std::vector<std::string>{"\"Jo| Smith, Jr.\" <smith@example.test>"});
}

TEST(AddressCompletion, TheCandidatesComeInOrderOfRfcFormAddressLastNameAndHandle) {
  struct TCase {
    const char16_t *Typed;
    const char *Completed;
  } cases[] = {
      {u"ann", "Ann| Lee <al@example.test>"},  // the RFC form first
      {u"al@", "al@|example.test"},             // the bare address
      {u"lee <", "Lee <|al@example.test>"},     // the last name with the address
      {u"an", "An|n Lee <al@example.test>"},
      {u"al@example.test", "-"},                // as long as the whole address: nothing to add
  };
  for (const TCase &c : cases) {
    TBooks t;
    TAddressItem *I = t.Add(u"Main")->AddAddress(u"Ann Lee", u"al@example.test");
    // "lee <" can match only through the last name: the RFC form starts with "Ann" and the address
    // with "al@".
    I->fLastName = u"Lee";
    EXPECT_EQ(t.Steps(c.Typed, {1}), std::vector<std::string>{c.Completed}) << Utf16ToUtf8(c.Typed);
  }
}

TEST(AddressCompletion, OneMatchInAllBooksIsFoundOnceThenTheRingEnds) {
  TBooks t;
  t.Add(u"Main")->AddAddress(u"Bert", u"bert@example.test");
  t.Add(u"Other")->AddAddress(u"Jonas", u"jonas@example.test");
  // The hit lies in the second book. The second step comes round to that same entry and reports
  // nothing instead of offering it again.
  EXPECT_EQ(t.Steps(u"jon", {1, 1, 1}), (std::vector<std::string>{"Jon|as <jonas@example.test>", "-", "-"}));
}

TEST(AddressCompletion, StepsRunThroughTheBooksAndBackFromTheLastShown) {
  TBooks t;
  TAddressBook *main = t.Add(u"Main");
  main->AddAddress(u"Jo One", u"one@example.test");
  main->AddAddress(u"Ann", u"ann@example.test");
  t.Add(u"Other")->AddAddress(u"Jo Two", u"two@example.test");
  t.Add(u"Third")->AddAddress(u"Jo Three", u"three@example.test");
  // Ann never matches "jo". The fourth step wraps from the last book to Jo One, and the first
  // backward step goes on from there, so it wraps the other way to Jo Three.
  EXPECT_EQ(t.Steps(u"jo", {1, 1, 1, 1, -1, -1}),
            (std::vector<std::string>{"Jo| One <one@example.test>", "Jo| Two <two@example.test>",
                                      "Jo| Three <three@example.test>", "Jo| One <one@example.test>",
                                      "Jo| Three <three@example.test>", "Jo| Two <two@example.test>"}));
}

TEST(AddressCompletion, AnotherTypedTextStartsAfresh) {
  TBooks t;
  TAddressBook *main = t.Add(u"Main");
  main->AddAddress(u"Jo One", u"one@example.test");
  main->AddAddress(u"Jo Two", u"two@example.test");
  std::unique_ptr<TAddrBookScanner> scanner;
  std::u16string start = u"jo", ending;
  ASSERT_TRUE(FindNextAddress(t.Data, nullptr, 1, start, ending, scanner, 0));
  ASSERT_TRUE(FindNextAddress(t.Data, nullptr, 1, start = u"jo", ending, scanner, 0));
  EXPECT_EQ(ending, u" Two <two@example.test>");
  // The longer key replaces the scanner. The new one starts before the first book, so Jo Two is
  // found again although it was the last hit.
  ASSERT_TRUE(FindNextAddress(t.Data, nullptr, 1, start = u"jo t", ending, scanner, 0));
  EXPECT_EQ(ending, u"wo <two@example.test>");
}

TEST(AddressCompletion, ScanAddressPartReportsEveryAddressAndSkipsCertificateBooks) {
  TBooks t;
  TAddressBook *main = t.Add(u"Main");
  TAddressItem *two = main->AddAddress(u"Ann Lee", u"ann@home.test");
  two->AddEmail(u"lee@work.test");
  TAddressItem *handled = main->AddAddress(u"Bert", u"b@example.test");
  handled->SetHandle(u"work-bert");
  TAddressBook *ca = t.Add(u"Roots");
  ca->SetCA(1);
  ca->AddAddress(u"Work CA", u"ca@work.test");
  for (TFindABOptions options : {0u, unsigned(abfIncludeCA)}) {
    std::vector<std::string> seen;
    ScanAddressPart(t.Data, nullptr, u"work", [&](const std::u16string &Item, bool &) { seen.push_back(Utf16ToUtf8(Item)); },
                    options);
    EXPECT_EQ(seen, (std::vector<std::string>{"", "Ann Lee <lee@work.test>", "Bert <b@example.test>"})) << options;
  }
}

TEST(AddressCompletion, ScanAddressPartStopsWhenTheCallerSaysSo) {
  TBooks t;
  TAddressBook *main = t.Add(u"Main");
  for (const char16_t *n : {u"Jo A", u"Jo B", u"Jo C"}) main->AddAddress(n, u"jo@example.test");
  int calls = 0;
  // Stop turns true in the second call, so the third matching contact must not be reported.
  ScanAddressPart(t.Data, nullptr, u"jo", [&](const std::u16string &, bool &Stop) { Stop = ++calls == 2; }, 0);
  EXPECT_EQ(calls, 2);
}

}  // namespace
