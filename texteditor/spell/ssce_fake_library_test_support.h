/*
 * Stands in for the spelling library by keeping lexicon contents in memory and logging calls. A
 * lexicon handle is an index into the list of opened names, which leads to the entry in Lexicons
 * that a test has filled. Sessions remember which lexicons were opened in them, and word checks
 * search only those. Closing a session or lexicon changes nothing, so the records can still be
 * read afterwards.
 */
#pragma once
// An in-process SSCE library for the tests: lexicons are the files the
// engine opens, their languages and entries are kept here, and every call
// that the tests look at is recorded.

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "texteditor/spell/ssce_engine.h"

class TFakeSSCELibrary : public TSSCELibrary {
public:
  struct TLex {
    int Language = 0x616D;  // am
    std::vector<std::string> Entries;  // "word" or "word\tLother"
    std::vector<std::string> Words;    // what CheckWord accepts
  };
  // By file name.
  std::map<std::string, TLex> Lexicons;
  std::vector<std::string> Opened;  // the file names of every OpenLex
  std::map<int, std::vector<std::pair<std::uint32_t, std::uint32_t>>> Options;  // by session
  std::map<int, int> CharSets;
  std::map<int, std::vector<std::string>> SessionLexicons;
  int Sessions = 0;
  bool FailLexInfo = false;

  int OpenSession() override { return Sessions++; }
  int CloseSession(int) override { return 0; }
  int SetCharSetEx(int S, int C) override {
    CharSets[S] = C;
    return 0;
  }
  int SetOption(int S, std::uint32_t O, std::uint32_t V) override {
    Options[S].emplace_back(O, V);
    return 0;
  }
  // The attempt is logged before the file is looked for, so Opened also holds failed ones. Opening
  // a file twice gives two handles to the same entry.
  int OpenLex(int S, const std::string &Path, int) override {
    const std::string name = std::filesystem::path(Path).filename().string();
    Opened.push_back(name);
    if (!std::filesystem::exists(Path)) return -1;
    SessionLexicons[S].push_back(name);
    fLexNames.push_back(name);
    return static_cast<int>(fLexNames.size()) - 1;
  }
  int CloseLex(int, int) override { return 0; }
  int GetLexInfo(int, int L, int &Size, int &Format, int &Language) override {
    if (FailLexInfo) return -1;
    TLex &x = Lex(L);
    // This is the exact number of bytes GetLex copies, so a buffer of this size is enough.
    Size = static_cast<int>(Image(x).size());
    Format = 1;
    Language = x.Language;
    return 0;
  }
  int GetLex(int, int L, char *Buffer, int BufferSize) override {
    const std::string img = Image(Lex(L));
    if (static_cast<int>(img.size()) > BufferSize) return -1;
    std::memcpy(Buffer, img.data(), img.size());
    return 0;
  }
  int AddToLex(int, int L, const char *W, char A, const char *O) override {
    std::string e = W;
    // A plain 'i' entry is stored as the bare word; otherwise a tab, the action letter and the
    // other word follow.
    if (A != 'i' || O) e += std::string("\t") + A + (O ? O : "");
    Lex(L).Entries.push_back(e);
    return 0;
  }
  int DelFromLex(int, int L, const char *W) override {
    auto &v = Lex(L).Entries;
    // Compares the part before the tab, so the action need not be known, and removes the first
    // match only.
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it->substr(0, it->find('\t')) == W) {
        v.erase(it);
        return 0;
      }
    return -1;
  }
  // Looks at Words, not Entries, so a word added through AddToLex is not accepted by that alone.
  int CheckWord(int S, const char *W, char *, int) override {
    for (const auto &name : SessionLexicons[S])
      for (const auto &w : Lexicons[name].Words)
        if (w == W) return 0;
    return 1;
  }
  int Suggest(int, const char *W, int, char *Buffer, int BufferSize, std::int16_t *Scores, int N) override {
    const std::string s = std::string(W) + "s";
    // Room is needed for two closing NULs: "cat" becomes "cats" and takes 6 bytes.
    if (static_cast<int>(s.size()) + 2 > BufferSize) return -1;
    std::memcpy(Buffer, s.c_str(), s.size() + 1);
    Buffer[s.size() + 1] = 0;
    if (N > 0) Scores[0] = 80;
    return 1;
  }

private:
  // An unknown handle throws from at() instead of creating an entry.
  TLex &Lex(int L) { return Lexicons[fLexNames.at(static_cast<std::size_t>(L))]; }
  // Each entry ends in a NUL and one more NUL ends the list, so "plain" alone gives 7 bytes and an
  // empty lexicon gives 1.
  static std::string Image(const TLex &X) {
    std::string out;
    for (const auto &e : X.Entries) out += e + '\0';
    return out + '\0';
  }
  std::vector<std::string> fLexNames;
};
