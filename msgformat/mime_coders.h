#pragma once
// Transfer-encoding coders: base64, the IMAP base64 alphabet (',' for '/'),
// uuencode and xxencode data characters, the "Q" form of encoded header words,
// and quoted-printable bodies. The coders keep no state between calls, so the
// four shared instances serve every thread at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/streams.h"

// The coder kind.
enum TBase64Table { bsBase64, bsUUE, bsXXE, bsImapBase64 };

// Raised inside the stream coders when the input or output runs short; the
// stream operations catch them and answer False.
PELLAM_EXCEPTION_CLASS(ECoderReadError, EReadError);
PELLAM_EXCEPTION_CLASS(ECoderWriteError, EWriteError);

// Decode-table values besides the digits 0..63.
constexpr std::uint8_t kCoderSkip = 254;  // not part of the data, ignored
constexpr std::uint8_t kCoderStop = 255;  // ends the data (byte 0, base64 '=')

// Bytes to and from lines of a 64-character alphabet, and the "Q" form.
class TMimeCoder : public TObject {
public:
  explicit TMimeCoder(TBase64Table AType);

  // Encodes N bytes into one string without line breaks; the last group is
  // padded with Pad.
  std::string Encode(const void *Buf, std::size_t N) const;
  std::string EncodeStr(std::string_view S) const { return Encode(S.data(), S.size()); }
  // Decodes the characters of S into Buf (room for at least S.size() bytes)
  // and answers the bytes written. Bytes outside the alphabet are skipped; a
  // stop value ends decoding.
  int Decode(std::string_view S, void *Buf) const;
  std::string DecodeStr(std::string_view S) const;
  // The "Q" form of encoded words: '_' is a blank, "=XX" a byte.
  std::string DecodeQP(std::string_view S) const;

  const std::string &Table() const { return fTable; }
  int MaxChars() const { return fMaxChars; }
  char Pad() const { return fPad; }
  TBase64Table xType() const { return fType; }
  // The decode table, indexed by input byte: 0..63, kCoderSkip or kCoderStop.
  const std::uint8_t *XChars() const { return fXChars; }

protected:
  void InitTable();

  std::string fTable;
  int fMaxChars = 0;
  char fPad = '=';
  std::uint8_t fXChars[256] = {};
  TBase64Table fType;
};

// A coder of whole streams, line by line, in large blocks.
class TStreamMimeCoder : public TMimeCoder {
public:
  using TMimeCoder::TMimeCoder;

  // Encodes InStream from its position to its end into lines of MaxChars input
  // bytes each (uuencode lines start with their length character), CR LF
  // between lines and after the last one only when AddCRLF. False when a read
  // or write fell short.
  bool EncodeStream(TStream &InStream, TStream &OutStream, bool AddCRLF) const;
  // Decodes InStream from its position to its end. A stop value discards the
  // rest of its line, so several padded blocks decode in one call. False when
  // a read or write failed; bytes already written stay in OutStream.
  bool DecodeStream(TStream &InStream, TStream &OutStream) const;
};

// The shared coders, alive until the shutdown stage.
TStreamMimeCoder &Base64Coder();
TStreamMimeCoder &ImapBase64Coder();
TStreamMimeCoder &UUCoder();
TStreamMimeCoder &XXCoder();

// Quoted-printable body encoder: lines of at most 76 characters, soft breaks
// as "=" CR LF, CR LF as the only hard line end, a blank before a line end
// and after a leading "From" escaped. Reads InStream from its position to
// its end; CR LF after the last line when AddCRLF. False when a read or write
// fell short.
bool EncodeQuotedPrintableStream(TStream &InStream, TStream &OutStream, bool AddCRLF);
// Quoted-printable body decoder: each line loses its trailing control bytes
// (blanks stay); a line ending in "=" continues the next one, every other line
// is followed by CR LF; an "=" without two hexadecimal digits behind it is
// kept. False when a write fell short.
bool DecodeQuotedPrintableStream(TStream &InStream, TStream &OutStream);
// The same decoder over bytes in memory: Out is what the stream decoder
// writes for In.
void DecodeQuotedPrintable(std::string_view In, std::string &Out);
