/*
 * Converts mailbox names between UTF-16 and modified UTF-7, one left-to-right pass each way. Both
 * directions replace their output, and the two Encoded/Decoded forms only wrap them. Decoding
 * gathers plain text and converts it piecewise between the base64 runs.
 */
#include "msgformat/imap_utf7.h"

#include "foundation/charsets.h"
#include "msgformat/mime_coders.h"

void EncodeImapUTF7(std::u16string_view W, std::string &A) {
  A.clear();
  A.reserve(W.size());
  std::size_t i = 0;
  while (i < W.size()) {
    char16_t c = W[i];
    if (c <= 127) {
      A += static_cast<char>(c);
      if (c == u'&') A += '-';
      ++i;
      continue;
    }
    std::string bytes;
    while (i < W.size() && W[i] > 127) {
      // High byte first. U+00FC gives 00 FC, base64 "APw=", written as "&APw-". Surrogates are
      // above 127 too, so a pair stays in one run.
      bytes += static_cast<char>(W[i] >> 8);
      bytes += static_cast<char>(W[i] & 0xFF);
      ++i;
    }
    std::string b64 = ImapBase64Coder().EncodeStr(bytes);
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    A += '&';
    A += b64;
    A += '-';
  }
}

namespace {

bool IsRunByte(char c) {
  return c == '+' || c == ',' || c == '/' || c == '=' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

}  // namespace

void DecodeImapUTF7(std::string_view A, std::u16string &W) {
  W.clear();
  std::string plain;  // text outside runs, converted at once
  auto flushPlain = [&] {
    if (!plain.empty()) W += CodePageToUnicode(plain, CP_ACP);
    plain.clear();
  };
  std::size_t i = 0;
  while (i < A.size()) {
    char c = A[i];
    if (c != '&' || i + 1 == A.size()) {
      plain += c;
      ++i;
      continue;
    }
    // Tested before the run scan, which would otherwise see an empty run and lose the '&'.
    if (A[i + 1] == '-') {
      plain += '&';
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    while (j < A.size() && A[j] != '-') {
      if (!IsRunByte(A[j])) {
        // Assigning discards what earlier runs already added to W, so no half-decoded name comes
        // back.
        W = CodePageToUnicode(A, CP_ACP);
        return;
      }
      ++j;
    }
    if (j == A.size()) {
      W = CodePageToUnicode(A, CP_ACP);
      return;
    }
    std::string run(A.substr(i + 1, j - i - 1));
    while (run.size() % 4 != 0) run += '=';
    // The pending plain text precedes this run and has to be written first.
    flushPlain();
    W += Utf16BeToWide(ImapBase64Coder().DecodeStr(run));
    i = j + 1;
  }
  flushPlain();
}

std::string EncodedImapUTF7(std::u16string_view W) {
  std::string a;
  EncodeImapUTF7(W, a);
  return a;
}

std::u16string DecodedImapUTF7(std::string_view A) {
  std::u16string w;
  DecodeImapUTF7(A, w);
  return w;
}
