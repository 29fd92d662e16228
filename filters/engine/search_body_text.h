#pragma once
// The text a body search reads of a stored message, found in the message's
// own bytes for the common shapes of mail: one text part, or a mixed
// multipart of one text part (or one plain and HTML alternative) beside
// images and files, the text parts decoded into buffers kept from message to
// message and the other parts' bodies left unread. The answer is the text
// that the content loader gives the search for the same message; a message
// of any other shape (nested messages, signed or encrypted parts, other
// charsets, HTML-like or uuencoded text, a header the scan does not know)
// is left to the loader.

#include <string>
#include <string_view>

class TMemoryStream;

class TSearchBodyReader {
public:
  TSearchBodyReader();
  ~TSearchBodyReader();
  TSearchBodyReader(const TSearchBodyReader &) = delete;
  TSearchBodyReader &operator=(const TSearchBodyReader &) = delete;

  // Out: the body text of the stored message Raw (its whole bytes). False,
  // Out undefined, when the content loader must read the message.
  bool Read(TMemoryStream &Raw, std::u16string &Out);

  // Where one part lies in the message and how it is typed.
  struct TPart;

private:
  bool ReadLeaf(TMemoryStream &Raw, const TPart &P, std::u16string &Out);
  std::string_view Decoded(TMemoryStream &Raw, const TPart &P);

  TMemoryStream *fDecoded;  // the decoded body of a base64 part read last
  std::string fText;        // the decoded body of a quoted-printable part read last
  std::string fHtml;        // an HTML part's bytes, for the converter
};
