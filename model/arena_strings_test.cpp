#include "model/arena_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every edit of the compact list leaves it holding what a plain string list
// holds after the same edits, also once the arena was rewritten.
TEST(ReadListTest, EditsLeaveTheSameStringsAsAPlainList) {
  struct TCase {
    const char *Name;
    std::function<void(TAnsiStrings &)> Edit;
  };
  const std::string Long(5000, 'x');
  const TCase Cases[] = {
      {"adds, with duplicates and empty strings",
       [](TAnsiStrings &L) {
         for (const char *S : {"a", "", "dup", "dup", "\xE4\xFF"}) L.Add(S);
       }},
      {"inserts at the front and in the middle",
       [](TAnsiStrings &L) {
         L.Add("b");
         L.Insert(0, "a");
         L.Insert(1, "between");
         L.Insert(3, "end");
       }},
      {"puts a shorter and a longer string",
       [&](TAnsiStrings &L) {
         L.Add("medium");
         L.Add("other");
         L.Put(0, "s");
         L.Put(1, Long);
         L.Put(0, "medium again");
       }},
      {"deletes enough to rewrite the arena",
       [&](TAnsiStrings &L) {
         for (int I = 0; I < 20; ++I) L.Add(Long + std::to_string(I));
         for (int I = 19; I >= 0; I -= 2) L.Delete(I);
         L.Add("after");
         L.Delete(0);
       }},
      {"clears and adds again",
       [&](TAnsiStrings &L) {
         L.Add(Long);
         L.Clear();
         L.Add("fresh");
       }},
      {"reads a text with mixed line breaks",
       [](TAnsiStrings &L) { L.SetText("one\r\ntwo\nthree\rfour\r\n\r\nsix"); }},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TArenaAnsiStrings Compact;
    TAnsiStringList Plain;
    C.Edit(Compact);
    C.Edit(Plain);
    ASSERT_EQ(Compact.Count(), Plain.Count());
    for (int I = 0; I < Plain.Count(); ++I) {
      EXPECT_EQ(Compact.Strings(I), Plain.Strings(I)) << I;
      EXPECT_EQ(Compact.Get(I), Plain.Strings(I)) << I;
      EXPECT_EQ(Compact.IndexOf(Plain.Strings(I)), Plain.IndexOf(Plain.Strings(I))) << I;
    }
    EXPECT_EQ(Compact.Text(), Plain.Text());
  }
}

TEST(ReadListTest, MarkedStringsLeaveInOnePassAndTheOthersKeepTheirOrder) {
  TArenaAnsiStrings L;
  std::vector<char> Drop;
  std::vector<std::string> Want;
  for (int I = 0; I < 200; ++I) {
    const std::string S = std::string(40, static_cast<char>('a' + I % 26)) + std::to_string(I);
    L.Add(S);
    Drop.push_back(I % 3 != 0);
    if (I % 3 == 0) Want.push_back(S);
  }
  L.DeleteMarked(Drop);
  ASSERT_EQ(L.Count(), static_cast<int>(Want.size()));
  for (int I = 0; I < L.Count(); ++I) EXPECT_EQ(L.Strings(I), Want[static_cast<std::size_t>(I)]) << I;
  L.Add("tail");
  EXPECT_EQ(L.Strings(L.Count() - 1), "tail");
}

TEST(ReadListTest, OutOfRangeAndObjectsAreRefused) {
  TArenaAnsiStrings L;
  L.Add("x");
  EXPECT_THROW(L.Strings(1), EStringListError);
  EXPECT_THROW(L.Strings(-1), EStringListError);
  EXPECT_THROW(L.Delete(1), EStringListError);
  EXPECT_THROW(L.Insert(3, "y"), EStringListError);
  TObject O;
  EXPECT_THROW(L.AddObject("z", &O), EStringListError);
  EXPECT_EQ(L.Count(), 1);
  EXPECT_EQ(L.Objects(0), nullptr);
}


// Strings whose bytes end just before, at and just after the end of one of
// the arena's blocks (64 KiB), strings longer than a block, and a list long
// enough to fill many: every string reads back, lookups and order are those
// of a plain list, also after deletes, puts and the rewrite they lead to.
TEST(ReadListTest, StringsOnBothSidesOfEachBlockEndReadBackAsAPlainListHoldsThem) {
  constexpr std::size_t Block = 64 * 1024;
  struct TCase {
    const char *Name;
    std::vector<std::size_t> Lengths;  // repeated in turn
    int Count;
  };
  const TCase Cases[] = {
      {"read-list lines over many blocks", {31, 29, 40}, 20000},
      {"the first block filled exactly, then one byte more", {Block / 2, Block / 2, 1}, 3},
      {"one byte short of the block, then two", {Block - 1, 2, 1}, 3},
      {"one byte over the block's room", {Block / 2, Block / 2 + 1, 7}, 6},
      {"a string of a block, one of a block and a byte, a long one", {Block, Block + 1, 3 * Block + 5, 10}, 8},
      {"empty strings between", {0, 17, 0, Block - 17}, 12},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    TArenaAnsiStrings Compact;
    TAnsiStringList Plain;
    for (int I = 0; I < C.Count; ++I) {
      const std::size_t N = C.Lengths[static_cast<std::size_t>(I) % C.Lengths.size()];
      std::string S = std::to_string(I) + ":";
      S.resize(std::max(N, S.size()), static_cast<char>('a' + I % 26));
      if (N == 0) S.clear();
      Compact.Add(S);
      Plain.Add(S);
    }
    const auto same = [&](const char *When) {
      SCOPED_TRACE(When);
      ASSERT_EQ(Compact.Count(), Plain.Count());
      for (int I = 0; I < Plain.Count(); ++I) {
        ASSERT_EQ(Compact.Get(I), Plain.Strings(I)) << I;
        if (I % 97 == 0 || Plain.Count() < 100) {
          EXPECT_EQ(Compact.IndexOf(Plain.Strings(I)), Plain.IndexOf(Plain.Strings(I))) << I;
        }
      }
    };
    same("filled");
    // Deletes from the front and the middle, enough for the arena to be rewritten.
    for (int I = 0; I < Plain.Count() / 2; ++I) {
      const int At = I % 2 == 0 ? 0 : Plain.Count() / 2;
      Compact.Delete(At);
      Plain.Delete(At);
    }
    same("after deletes");
    // A longer and a shorter string put in place, then more added.
    if (Plain.Count() > 1) {
      const std::string Longer = Plain.Strings(0) + std::string(Block, 'L');
      Compact.Put(0, Longer);
      Plain.Put(0, Longer);
      const std::string Shorter = Plain.Strings(Plain.Count() - 1).substr(0, 3);
      Compact.Put(Plain.Count() - 1, Shorter);
      Plain.Put(Plain.Count() - 1, Shorter);
    }
    for (const std::size_t N : C.Lengths) {
      Compact.Add(std::string(N, 'z'));
      Plain.Add(std::string(N, 'z'));
    }
    same("after puts and adds");
    EXPECT_EQ(Compact.Text(), Plain.Text());
  }
}

// Read-list lines keep their day head once in the list's table: every line
// reads back whole, in parts that make it up, its lookups and the file's
// text those of a plain list, whatever the line is (a head and no rest, a
// head not of digits, a negative day, more distinct days than the table
// holds), through puts between the two forms, deletes and the rewrite they
// lead to.
TEST(ReadListTest, DayHeadsReadBackAsThePlainLines) {
  auto Day = [](long long D, const std::string &Rest) {
    std::string S = std::to_string(D);
    return std::string(14 - S.size(), ' ') + S + " " + Rest;
  };
  const std::vector<std::string> Odd = {
      Day(20821, "000000015f3a2b1c"),
      Day(20821, "x"),
      "12345678901234 uid-of-fourteen-digits",
      Day(20821, ""),                        // a head and nothing after it
      "              " + std::string(" uid"),  // no digit in the head
      "         2a821 uid",                  // not a number
      "        -20821 uid",                  // a negative day
      "         20821\tuid",                 // no space after the number
      "short",
      "",
      Day(0, "uid zero"),
  };
  struct TStep {
    const char *Name;
    std::function<void(TAnsiStrings &)> Edit;
  };
  const TStep Steps[] = {
      {"the odd lines", [&](TAnsiStrings &L) { for (const std::string &S : Odd) L.Add(S); }},
      {"more days than the table holds",
       [&](TAnsiStrings &L) {
         for (int I = 0; I < 3000; ++I) L.Add(Day(20000 + I % 300, "u" + std::to_string(I)));
       }},
      {"puts between a headed and a plain line, shorter and longer",
       [&](TAnsiStrings &L) {
         L.Put(0, "plain now");
         L.Put(1, Day(20822, "a much longer uid than the one it replaces"));
         L.Put(2, Day(1, "s"));
         L.Put(8, Day(20821, "was short"));
       }},
      {"deletes enough to rewrite the arena",
       [&](TAnsiStrings &L) {
         for (int I = L.Count() - 1; I >= 0; --I)
           if (I % 3 != 0) L.Delete(I);
         L.Add(Day(20823, "after"));
       }},
      {"marked lines leave",
       [&](TAnsiStrings &L) {
         if (auto *A = dynamic_cast<TArenaAnsiStrings *>(&L)) {
           std::vector<char> Drop(static_cast<std::size_t>(A->Count()));
           for (std::size_t I = 0; I < Drop.size(); ++I) Drop[I] = I % 3 == 1;
           A->DeleteMarked(Drop);
         } else {
           for (int I = L.Count() - 1; I >= 0; --I)
             if (I % 3 == 1) L.Delete(I);
         }
       }},
      {"cleared and filled again", [&](TAnsiStrings &L) {
         L.Clear();
         for (const std::string &S : Odd) L.Add(S);
       }},
  };
  TArenaAnsiStrings Compact;
  TAnsiStringList Plain;
  for (const TStep &St : Steps) {
    SCOPED_TRACE(St.Name);
    St.Edit(Compact);
    St.Edit(Plain);
    ASSERT_EQ(Compact.Count(), Plain.Count());
    TArenaAnsiStrings Copy;
    for (int I = 0; I < Plain.Count(); ++I) Copy.Add(Plain.Strings(I));
    for (int I = 0; I < Plain.Count(); ++I) {
      const std::string Want = Plain.Strings(I);
      const TArenaAnsiStrings::TParts P = Compact.Parts(I);
      ASSERT_EQ(Compact.Get(I), Want) << I;
      EXPECT_EQ(P.Str(), Want) << I;
      EXPECT_EQ(P.size(), Want.size()) << I;
      EXPECT_TRUE(P == Want) << I;
      EXPECT_FALSE(P == Want + "x") << I;
      EXPECT_TRUE(P == Copy.Parts(I)) << I;
      if (I + 1 < Plain.Count() && Plain.Strings(I + 1) != Want) {
        EXPECT_FALSE(P == Compact.Parts(I + 1)) << I;
      }
      EXPECT_EQ(P.Prefix(15), Want.substr(0, 15)) << I;
      EXPECT_EQ(std::string(P.From(15)), Want.size() > 15 ? Want.substr(15) : std::string()) << I;
      if (I % 7 == 0) {
        EXPECT_EQ(Compact.IndexOf(Want), Plain.IndexOf(Want)) << I;
      }
    }
    EXPECT_EQ(Compact.Text(), Plain.Text());
  }
}

// Lines whose rest (after a day head, or the whole line) is hex digits are
// kept packed where that reads back exactly; every form reads back as the
// plain list holds it, case included, through edits that put one form where
// another stood, the arena's rewriting and copies of a line's parts.
TEST(ReadListTest, HexRestsReadBackExactly) {
  auto Day = [](long long D, const std::string &Rest) {
    std::string S = std::to_string(D);
    return std::string(14 - S.size(), ' ') + S + " " + Rest;
  };
  std::string Lower70, Upper70, Hex128, Hex130;
  for (int I = 0; I < 70; ++I) Lower70 += "0123456789abcdef"[(I * 7) % 16];
  for (int I = 0; I < 70; ++I) Upper70 += "0123456789ABCDEF"[(I * 5) % 16];
  for (int I = 0; I < 128; ++I) Hex128 += "0123456789abcdef"[(I * 3) % 16];
  for (int I = 0; I < 130; ++I) Hex130 += "0123456789ABCDEF"[I % 16];
  const std::vector<std::string> Lines = {
      Day(20821, "00000001a1b2c3d4"),
      Day(20821, "00000001A1B2C3D4"),
      Day(20822, "0123456789"),
      Day(20821, "00000001a1b2c3d"),   // odd length
      Day(20821, "00000001a1B2c3d4"),  // both cases
      Day(20821, "not-hex-0001"),
      Day(20821, Lower70),
      Day(20823, Upper70),
      Day(20821, std::string(70, '~')),
      Day(20821, "ab"),
      Day(20821, "Z"),
      Day(20821, Hex128),
      Day(20821, Hex130),               // too long to pack
      Day(20821, "00000001a1b2c3d4 "),  // a blank after the digits
      "00000001a1b2c3d4",               // no head
      "ABCDEF",
      "abc",
      "",
      "              00ff",  // a head without a number: all of it is the rest
      Day(1, "ff"),
  };
  TArenaAnsiStrings Compact, Other;
  TAnsiStringList Plain;
  Other.Add(std::string(TArenaAnsiStrings::kMaxPackedDigits, 'e'));
  const auto Same = [&] {
    ASSERT_EQ(Compact.Count(), Plain.Count());
    for (int I = 0; I < Plain.Count(); ++I) {
      const std::string Want = Plain.Strings(I);
      ASSERT_EQ(Compact.Get(I), Want) << I;
      const TArenaAnsiStrings::TParts P = Compact.Parts(I);
      EXPECT_EQ(P.Str(), Want) << I;
      EXPECT_TRUE(P == Want) << I;
      EXPECT_EQ(std::string(P.From(15)), Want.size() > 15 ? Want.substr(15) : std::string()) << I;
      // Copies hold their own digits, also once the original holds others.
      std::optional<TArenaAnsiStrings::TParts> Held(Compact.Parts(I));
      TArenaAnsiStrings::TParts Copy(*Held);
      TArenaAnsiStrings::TParts Assigned = Compact.Parts((I + 1) % Plain.Count());
      Assigned = *Held;
      Held.emplace(Other.Parts(0));  // other digits where the original's stood
      EXPECT_EQ(Copy.Str(), Want) << I;
      EXPECT_EQ(Assigned.Str(), Want) << I;
      EXPECT_TRUE(Copy == Assigned) << I;
    }
    EXPECT_EQ(Compact.Text(), Plain.Text());
  };
  for (const std::string &L : Lines) {
    Compact.Add(L);
    Plain.Add(L);
  }
  Same();
  const int N = static_cast<int>(Lines.size());
  for (const int Shift : {1, 7, N - 1}) {
    SCOPED_TRACE(Shift);
    for (int I = 0; I < N; ++I) {
      Compact.Put(I, Lines[static_cast<std::size_t>((I + Shift) % N)]);
      Plain.Put(I, Lines[static_cast<std::size_t>((I + Shift) % N)]);
    }
    Same();
  }
  // Enough deleted to rewrite the arena.
  for (int I = 0; I < 2000; ++I) {
    Compact.Add(Day(20000, Hex128));
    Plain.Add(Day(20000, Hex128));
  }
  for (int I = Plain.Count() - 1; I >= N; --I) {
    Compact.Delete(I);
    Plain.Delete(I);
  }
  Same();
}

}  // namespace
