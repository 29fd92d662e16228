/*
 * Turns the secure parts of a mail message into attachments and security objects: S/MIME
 * envelopes, PGP keys, PGP/MIME encrypted data and signed multiparts. The startup registration at
 * the end installs the four handlers as hooks for the message loader. A handler decodes its part,
 * sorts CMS data with the bounded DER reader, and leaves verifying, decrypting and making objects
 * to the SecureContentServices table. The later TMsgContent methods work on the objects collected
 * that way: they report flags, verify, export signatures, decrypt and save a decrypted copy.
 */
#include "model/secure_content.h"

#include "foundation/hook_tables.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "foundation/file_streams.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/startup_mgr.h"
#include "foundation/text_utils.h"
#include "model/after_store.h"
#include "model/folder.h"
#include "model/folder_store.h"
#include "msgformat/mail_services.h"
#include "model/msg_actions.h"
#include "model/store_action_keys.h"
#include "msgformat/header_names.h"
#include "msgformat/charset_registry.h"
#include "msgformat/mime_coders.h"
#include "foundation/sequential_streams.h"
#include "msgformat/rfc_message.h"
#include "platform/utf.h"

namespace {

constexpr int kItemFrom = 74;

// ---- a bounded DER/BER reader

constexpr int kMaxDerDepth = 32;
// Compressed CMS content is inflated at most to this size.
constexpr std::size_t kMaxInflated = 64u * 1024u * 1024u;

// One element as offsets into the string it was read from; no bytes are copied. The offsets mean
// something only together with that string, so an element read from an inner content must not be
// used with the outer data.
struct TDer {
  unsigned Tag = 0;        // the first identifier byte
  bool Constructed = false;
  std::size_t Start = 0;   // first content byte
  std::size_t Len = 0;     // content length (for indefinite forms: up to the end-of-contents)
  // For the indefinite form this is Start + Len + 2, because the two end-of-contents bytes lie
  // between. A walk to the next element therefore has to use End, not Start + Len.
  std::size_t End = 0;     // the byte after the element
};

// Declared ahead because this function and SkipIndefinite call each other. Pos is the offset of
// the identifier byte and Limit the first offset that may not be read. After a false answer E may
// be partly filled and must not be used.
bool ReadDer(const std::string &D, std::size_t Pos, std::size_t Limit, TDer &E, int Depth = 0);

// Finds the end of indefinite-length content: elements until 00 00.
bool SkipIndefinite(const std::string &D, std::size_t Pos, std::size_t Limit, std::size_t &ContentEnd,
                    std::size_t &End, int Depth) {
  // The marker is tested before an element is read, so an empty content is accepted. Each element
  // takes at least an identifier and a length byte, so Pos moves forward and the loop ends;
  // reaching Limit without a marker fails the element.
  while (Pos + 2 <= Limit) {
    if (D[Pos] == 0 && D[Pos + 1] == 0) {
      ContentEnd = Pos;
      End = Pos + 2;
      return true;
    }
    TDer C;
    if (!ReadDer(D, Pos, Limit, C, Depth + 1)) return false;
    Pos = C.End;
  }
  return false;
}

bool ReadDer(const std::string &D, std::size_t Pos, std::size_t Limit, TDer &E, int Depth) {
  // Nested indefinite lengths drive the recursion between this function and SkipIndefinite, and
  // Depth bounds it. The smallest element, an identifier and a length byte, has to fit before
  // Limit.
  if (Depth > kMaxDerDepth || Limit > D.size() || Pos + 2 > Limit) return false;
  auto Byte = [&](std::size_t i) { return static_cast<unsigned char>(D[i]); };
  E.Tag = Byte(Pos);
  E.Constructed = (E.Tag & 0x20) != 0;
  std::size_t P = Pos + 1;
  if ((E.Tag & 0x1F) == 0x1F) {  // high tag numbers: skip their bytes
    int n = 0;
    while (P < Limit && (Byte(P) & 0x80)) {
      // Up to four bytes with the top bit set are skipped, then the closing one without it. Tag
      // keeps just the first identifier byte, so these elements do not match the low tags that the
      // code below looks for.
      if (++n > 4) return false;
      ++P;
    }
    if (++P > Limit) return false;
  }
  if (P >= Limit) return false;
  unsigned L0 = Byte(P++);
  // The indefinite form gives no length, so its end is found by walking the content, which is
  // possible only when that consists of elements. Len then stops before the 00 00 marker while End
  // lies behind it.
  if (L0 == 0x80) {
    if (!E.Constructed) return false;
    E.Start = P;
    std::size_t CE = 0;
    if (!SkipIndefinite(D, P, Limit, CE, E.End, Depth)) return false;
    E.Len = CE - P;
    return true;
  }
  std::size_t Len = 0;
  // Long form: the low seven bits say how many length bytes follow, highest first. The bytes 82 01
  // 00 give n = 2 and Len = 256.
  if (L0 & 0x80) {
    unsigned n = L0 & 0x7F;
    if (n == 0 || n > 4 || P + n > Limit) return false;
    for (unsigned i = 0; i < n; ++i) Len = (Len << 8) | Byte(P++);
  } else {
    Len = L0;
  }
  // P is at most Limit here, so the subtraction cannot wrap, whereas P + Len could where size_t
  // has 32 bits.
  if (Len > Limit - P) return false;
  E.Start = P;
  E.Len = Len;
  E.End = P + Len;
  return true;
}

// The children of a constructed element.
bool Children(const std::string &D, const TDer &E, std::vector<TDer> &Out, int Depth = 0) {
  // The children must fill the content exactly. One that does not parse, or that crosses the end,
  // fails the whole call and leaves the earlier ones in Out. Empty content succeeds with no
  // children, so callers that need a first child also test for an empty list.
  Out.clear();
  std::size_t P = E.Start, Lim = E.Start + E.Len;
  while (P < Lim) {
    TDer C;
    if (!ReadDer(D, P, Lim, C, Depth + 1)) return false;
    Out.push_back(C);
    P = C.End;
    if (Out.size() > 100000) return false;
  }
  return true;
}

// The bytes of an OCTET STRING, primitive or (BER) constructed of pieces.
bool OctetBytes(const std::string &D, const TDer &E, std::string &Out, int Depth = 0) {
  if (Depth > kMaxDerDepth) return false;
  // Only the tag number is compared, so the primitive form 0x04 and the constructed form 0x24 both
  // pass.
  if ((E.Tag & 0x1F) != 0x04) return false;
  if (!E.Constructed) {
    // Appended, not assigned: the pieces of a constructed string join up in their order. The first
    // caller therefore has to pass an empty Out.
    Out.append(D, E.Start, E.Len);
    return true;
  }
  std::vector<TDer> Parts;
  if (!Children(D, E, Parts, Depth)) return false;
  for (auto &P : Parts)
    if (!OctetBytes(D, P, Out, Depth + 1)) return false;
  return true;
}

// The content types that OidType tells apart. No branch extracts anything from ctSignedEnveloped
// or ctEncrypted, but they count as known types when FollowStructure searches authenticated data
// for its encapsulated content.
enum TCmsType { ctUnknown, ctData, ctSigned, ctEnveloped, ctSignedEnveloped, ctDigested, ctEncrypted, ctAuth,
                ctCompressed, ctIndirect, ctAuthEnveloped };

TCmsType OidType(const std::string &D, const TDer &E) {
  if (E.Tag != 0x06) return ctUnknown;
  std::string O = D.substr(E.Start, E.Len);
  // Identifiers are compared in their encoded form. The first two constants are prefixes and the
  // single byte after them selects the type, which is why the sizes tested are 8 + 1 and 10 + 1.
  // The third constant is a whole identifier.
  static const std::string Pkcs7("\x2A\x86\x48\x86\xF7\x0D\x01\x07", 8);
  static const std::string Smime("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x10\x01", 10);
  static const std::string Indirect("\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x04", 10);
  if (O.size() == 9 && O.compare(0, 8, Pkcs7) == 0) {
    switch (O[8]) {
      case 1: return ctData;
      case 2: return ctSigned;
      case 3: return ctEnveloped;
      case 4: return ctSignedEnveloped;
      case 5: return ctDigested;
      case 6: return ctEncrypted;
      default: return ctUnknown;
    }
  }
  if (O.size() == 11 && O.compare(0, 10, Smime) == 0) {
    if (O[10] == 2) return ctAuth;
    if (O[10] == 9) return ctCompressed;
    if (O[10] == 23) return ctAuthEnveloped;  // AES-GCM and other authenticated ciphers
  }
  if (O == Indirect) return ctIndirect;
  return ctUnknown;
}

// Counts the elements without looking at what they are. A set that does not parse to its end
// counts as 0, so a damaged one adds nothing to the total.
int CountSetChildren(const std::string &D, const TDer &E) {
  std::vector<TDer> C;
  return Children(D, E, C) ? static_cast<int>(C.size()) : 0;
}

// Expands a zlib stream one buffer at a time and answers true only when the stream reached its
// proper end. Truncated input makes inflate return Z_BUF_ERROR, which leaves the loop with a false
// answer. Out may hold partial data then, so it may be used only after true.
bool Inflate(const std::string &In, std::string &Out) {
  z_stream Z{};
  if (inflateInit(&Z) != Z_OK) return false;
  Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(In.data()));
  Z.avail_in = static_cast<uInt>(In.size());
  char Buf[16384];
  int R;
  do {
    Z.next_out = reinterpret_cast<Bytef *>(Buf);
    Z.avail_out = sizeof Buf;
    R = inflate(&Z, Z_NO_FLUSH);
    if (R != Z_OK && R != Z_STREAM_END) break;
    Out.append(Buf, sizeof Buf - Z.avail_out);
    // Tested after each buffer, so Out can pass the limit by less than 16384 bytes before the loop
    // stops. Overwriting R also turns a stream that ended in this very round into a failure.
    if (Out.size() > kMaxInflated) R = Z_DATA_ERROR;
  } while (R == Z_OK);
  inflateEnd(&Z);
  return R == Z_STREAM_END;
}

// Follows an encapsulated content: (eContentType, [0] EXPLICIT OCTET STRING).
// Answers false when the chain stops without data.
bool FollowEncap(const std::string &D, const TDer &Encap, std::string &Out, int &Certs, int Depth,
                 bool Compressed);

// The body of a signed, digested, authenticated or compressed structure:
// certificates counted, then its encapsulated content followed.
bool FollowStructure(const std::string &D, const TDer &Body, TCmsType T, std::string &Out, int &Certs, int Depth) {
  if (Depth > kMaxDerDepth) return false;
  std::vector<TDer> F;
  if (!Children(D, Body, F) || F.empty()) return false;
  // The position of the encapsulated content among the fields. In signed, digested and compressed
  // data two mandatory fields come first, so it is 2; authenticated data has optional fields
  // before it and needs a search.
  int EncapIdx = -1;
  switch (T) {
    case ctSigned:
      EncapIdx = 2;
      // Certificates come after the encapsulated content under the tag [0], encoded 0xA0;
      // revocation lists use [1] and are passed over. Certs is added to, so that nested structures
      // sum up in one counter.
      for (std::size_t i = 3; i < F.size(); ++i)
        if (F[i].Tag == 0xA0) Certs += CountSetChildren(D, F[i]);
      break;
    case ctDigested:
    case ctCompressed:
      EncapIdx = 2;
      break;
    case ctAuth:  // version, originatorInfo?, recipientInfos, macAlgorithm, digestAlgorithm?, encap
      for (std::size_t i = 1; i < F.size(); ++i) {
        std::vector<TDer> G;
        // The content is known by its shape: a sequence that starts with an identifier OidType
        // recognises. An algorithm field has the same shape, but its identifier is not a content
        // type, so the search goes on past it.
        if (F[i].Tag == 0x30 && Children(D, F[i], G) && !G.empty() && G[0].Tag == 0x06 && OidType(D, G[0]) != ctUnknown) {
          EncapIdx = static_cast<int>(i);
          break;
        }
      }
      break;
    default:
      return false;
  }
  if (EncapIdx < 0 || EncapIdx >= static_cast<int>(F.size())) return false;
  // A nested structure uses two levels of Depth, one here and one in FollowEncap. With
  // kMaxDerDepth at 32, sixteen structures inside each other get through.
  return FollowEncap(D, F[static_cast<std::size_t>(EncapIdx)], Out, Certs, Depth + 1, T == ctCompressed);
}

bool FollowEncap(const std::string &D, const TDer &Encap, std::string &Out, int &Certs, int Depth, bool Compressed) {
  if (Depth > kMaxDerDepth) return false;
  std::vector<TDer> E;
  if (!Children(D, Encap, E) || E.empty()) return false;
  TCmsType T = OidType(D, E[0]);
  std::string Inner;
  // The content is optional: a detached signature leaves it out, and Inner then stays empty, which
  // is a valid result for plain data. A content that is present but malformed fails instead.
  if (E.size() > 1 && E[1].Tag == 0xA0) {
    std::vector<TDer> W;
    if (!Children(D, E[1], W) || W.empty() || !OctetBytes(D, W[0], Inner)) return false;
  }
  if (Compressed) {
    // Compressed content holds the zlib form of the next content.
    std::string Plain;
    if (!Inflate(Inner, Plain)) return false;
    Inner.swap(Plain);
  }
  // The end of the chain, and the one place that assigns Out. When any step before it fails, the
  // caller's Out is left as it was.
  if (T == ctData || T == ctIndirect) {
    Out = Inner;
    return true;
  }
  TDer Body;
  // Any other type means that the octet string holds another encoded structure. Body is read from
  // Inner, so its offsets go with Inner from here on, not with D.
  if (!ReadDer(Inner, 0, Inner.size(), Body) || Body.Tag != 0x30) {
    // Some writers put the inner structure's body straight in the string.
    return false;
  }
  switch (T) {
    case ctSigned:
    case ctDigested:
    case ctAuth:
    case ctCompressed:
      return FollowStructure(Inner, Body, T, Out, Certs, Depth + 1);
    // The inner data cannot be read without a key, hence the false answer, but the certificates in
    // the optional originator information are still counted first.
    case ctEnveloped: {
      std::vector<TDer> F;
      if (Children(Inner, Body, F) && F.size() > 1 && F[1].Tag == 0xA0) {
        std::vector<TDer> O;
        if (Children(Inner, F[1], O))
          for (auto &X : O)
            if (X.Tag == 0xA0) Certs += CountSetChildren(Inner, X);
      }
      return false;
    }
    default:
      return false;
  }
}

// Stores the same table index in both table slots and the matching name beside them, so the three
// settings agree. Used for text that is produced here as UTF-8.
void SetUtf8Charset(TAttach &A) {
  std::uint32_t U = XlatIndexByName("UTF-8");
  A.SetInt(attach_id::XTableIndex, static_cast<std::int32_t>(U));
  A.SetInt(content_id::SecondXTable, static_cast<std::int32_t>(U));
  A.SetAStr(attach_id::CharsetName, "utf-8");
}

std::u16string DecodedFrom(TMsgContent &C) { return C.GetStdFieldW(kItemFrom); }

// Hands parts to the collecting list or the content; the first gets the
// pending object, every one a wrapper of it.
void AddParts(TMsgContentLoader &L, TMsgContent &C, TAttachList Parts, TAttachList *List,
              std::unique_ptr<TMailSecurityObject> Pending, bool ClearDeletable, bool FirstAsBody) {
  // Pending is moved into the first part while the later parts still need the object's address for
  // their wrappers, so the plain pointer is taken beforehand. The first part ends up with both the
  // object and a wrapper of it. If Parts is empty, the object is destroyed on return.
  TMailSecurityObject *Obj = Pending.get();
  bool First = true;
  // Read before the loop, because AddPart changes the count. With FirstAsBody, only the first new
  // part of a message that had no parts is marked as body text.
  bool HadParts = C.PartCount() > 0;
  for (auto &A : Parts) {
    if (ClearDeletable) A->SetBool(attach_id::Deletable, false);
    if (Obj) {
      if (First) A->AddSecurityObject(std::move(Pending));
      A->AddSecurityObject(TMsgSecurityWrapper::CreateWrapped(Obj));
    }
    if (FirstAsBody) A->SetBool(content_id::IsBodyText, First && !HadParts);
    First = false;
    if (List)
      List->push_back(std::move(A));
    else
      C.AddPart(std::move(A));
  }
  (void)L;
}

// Loads Data as a nested message one layer down; false when too deep or not a message.
bool LoadNested(TMsgContentLoader &L, TMsgContent &C, TStream &Data, TAttachList *List,
                std::unique_ptr<TMailSecurityObject> Pending) {
  // Checked before anything is read, so envelopes packed inside each other end at
  // kMaxContentLayers instead of recursing further.
  if (L.Layer + 1 >= kMaxContentLayers) return false;
  // The nested message gets its own loader. Form, User and the raised Layer are handed over; other
  // settings, Options among them, start from their defaults.
  TMsgContentLoader N;
  N.Form = L.Form;
  N.User = L.User;
  N.Layer = L.Layer + 1;
  Data.SetPosition(0);
  std::unique_ptr<TMsgContent> Sub = N.LoadFromStream(&Data);
  if (!Sub) return false;
  // Sub is destroyed on return, so its parts and its message-level objects are moved out: the
  // objects go to C, the parts through AddParts to the list or to C.
  TAttachList Parts;
  while (Sub->PartCount() > 0) Parts.push_back(Sub->TakePart(0));
  for (auto &S : Sub->SecurityData) C.AddSecurityObject(std::move(S));
  // The loop moved the objects away and left null pointers in the list.
  Sub->SecurityData.clear();
  AddParts(L, C, std::move(Parts), List, std::move(Pending), true, false);
  return true;
}

bool StartsWithHeaders(TMemoryStream &M) {
  // Rewinds on both sides of the analysis, so the caller can load from the start of the stream
  // straight away.
  M.SetPosition(0);
  std::uint32_t F = AnalyzeTextStream(M, 1000);
  M.SetPosition(0);
  return (F & atsHeaderLines) != 0;
}

// The extracted data: a nested message when it starts with header lines, else one part.
void LoadExtracted(TMsgContentLoader &L, TMsgContent &C, const std::string &Data, TAttachList *List,
                   std::unique_ptr<TMailSecurityObject> Pending) {
  auto M = std::make_unique<TMemoryStream>(Data);
  if (StartsWithHeaders(*M)) {
    if (LoadNested(L, C, *M, List, std::move(Pending))) return;
    M->SetPosition(0);
  }
  // Either a test or a failed nested load has used the stream, so it is rewound before the
  // analysis and again before the attachment takes it.
  M->SetPosition(0);
  std::uint32_t F = AnalyzeTextStream(*M, 1000);
  M->SetPosition(0);
  // Text that contains eight-bit characters is not treated as text here and becomes
  // application/octet-stream with base64.
  bool Text = (F & atsPlainText) && !(F & atsEightBit);
  // M is given up at this point, so everything that reads *M has to happen above.
  auto A = std::make_unique<TAttachRawStream>(M.release(), true);
  if (Text)
    A->SetBasicsExW(u"", u"text/plain", dteBinary, HeaderNameHash("TEXT"), HeaderNameHash("PLAIN"));
  else
    A->SetBasicsExW(u"", u"application/octet-stream", dteBase64, HeaderNameHash("APPLICATION"),
                    HeaderNameHash("OCTET-STREAM"));
  A->SetAStr(part_item::MainType, Text ? "TEXT" : "APPLICATION");
  A->SetAStr(part_item::SubType, Text ? "PLAIN" : "OCTET-STREAM");
  TAttachList One;
  One.push_back(std::move(A));
  AddParts(L, C, std::move(One), List, std::move(Pending), true, false);
}

// Adds a short text part that tells the user about a secure part and carries its security object.
// The setters run after SCtoDC, so the text type, the charset and the empty names have the last
// word and the notice does not appear under the name of the encrypted file. Notice is the number
// of a language string; 0 selects 2066.
void AddNotice(TMsgContentLoader &L, TMsgContent &C, TRFCMessagePart &Part, TAttachList *List, int Notice,
               std::unique_ptr<TMailSecurityObject> Obj) {
  std::string Text = Utf16ToUtf8(GetLngString(Notice ? Notice : 2066));
  auto A = std::make_unique<TAttachRawStream>(new TMemoryStream(Text), true);
  TMsgContentLoader::SCtoDC(Part, *A);
  A->SetDword(attach_id::TypeHash, HeaderNameHash("TEXT"));
  A->SetDword(attach_id::SubTypeHash, HeaderNameHash("PLAIN"));
  A->SetAStr(part_item::MainType, "TEXT");
  A->SetAStr(part_item::SubType, "PLAIN");
  A->SetAStr(attach_id::ContentType, "text/plain");
  SetUtf8Charset(*A);
  A->SetFileNameW(u"");
  A->SetAStr(part_item::Name, "");
  A->SetAStr(part_item::DispositionName, "");
  if (Obj) A->AddSecurityObject(std::move(Obj));
  L.RegisterPart(C, Part, std::move(A), List);
  // The registered notice has no file name of its own.
}

// Decoded data into memory, or into a temporary file when large.
std::unique_ptr<TStream> DecodeLarge(TMsgContentLoader &L, TRFCMessage &Msg, TRFCMessagePart &P) {
  std::unique_ptr<TMemoryStream> M = L.GetPartStream(P, Msg);
  if (!M) return nullptr;
  // Up to the threshold the memory stream itself is the result. Above it the data is copied to the
  // temporary stream and the memory is freed on return.
  if (M->GetSize() <= kSecureMemoryThreshold) return M;
  auto T = std::make_unique<TTempBufStream>(65536, true);
  M->SetPosition(0);
  T->CopyFrom(*M, 0);
  // Copying leaves the position at the end, while readers begin at the current position.
  T->SetPosition(0);
  return T;
}

// Looks at direct children only and returns the first match, or null. Types are compared as header
// name hashes, so callers pass HeaderNameHash of the upper-case names.
TRFCMessagePart *FindChild(TRFCMessagePart &P, std::uint32_t Type, std::uint32_t Sub) {
  for (int i = 0; i < P.ChildCount(); ++i)
    if (P.Child(i)->fContentTypeID == Type && P.Child(i)->fContentSubTypeID == Sub) return P.Child(i);
  return nullptr;
}

// The raw bytes of a part in the source, without the line break before the next boundary.
std::string RawPartBytes(TRFCMessage &Msg, TRFCMessagePart &P) {
  TStream *S = Msg.Stream();
  if (!S || P.fSize < 1) return std::string();
  std::string B(static_cast<std::size_t>(P.fSize), '\0');
  S->SetPosition(P.GetPos());
  // Read may deliver less than asked for, or fail with a negative count. Cutting the buffer to
  // what arrived keeps the zero padding out of the signed text.
  std::int64_t Got = S->Read(B.data(), static_cast<std::int64_t>(B.size()));
  B.resize(static_cast<std::size_t>(std::max<std::int64_t>(Got, 0)));
  // The line break before the boundary belongs to the boundary: CR LF, or a
  // bare LF in a message stored with Unix line ends.
  if (!B.empty() && B.back() == '\n') B.pop_back();
  if (!B.empty() && B.back() == '\r') B.pop_back();
  // Just one line break has been removed: a part that ends in CR LF CR LF keeps the first pair.
  // The signature covers exact bytes, so trimming more would make a good signature fail.
  return B;
}

// Checks S/MIME signed data with the back end; the signed object on a result.
std::unique_ptr<TMailSecurityObject> VerifySigned(TMsgContentLoader &L, TMsgContent &C, TMemoryStream &Signature,
                                                  TMemoryStream *Content, int Certs) {
  // Content is null when the signed data sits inside Signature, and holds the raw bytes of the
  // signed part when the signature is detached. A null answer means there is no back end or no
  // result; callers then add the parts without a signed object.
  TSecureContentServices &S = SecureContentServices();
  if (!S.VerifyPKCS7) return nullptr;
  std::u16string Senders = C.GetAddressList({u"FROM", u"SENDER"});
  std::u16string Recipients = C.GetAddressList({u"TO", u"CC"});
  // Either stream may have been read before, and the check has to see all of it.
  Signature.SetPosition(0);
  if (Content) Content->SetPosition(0);
  std::unique_ptr<TSignatureVerifyResult> Res =
      S.VerifyPKCS7(Signature, Content, 3, L.Form, Senders, Recipients, L.User);
  if (!Res) return nullptr;
  // The object gets its own copy of the signature, because the stream passed in belongs to the
  // caller and ends with it.
  return S.MakeSignedObject(std::make_unique<TMemoryStream>(Signature.DataString()), Certs, std::move(Res),
                            DecodedFrom(C));
}

// Tries the readings of the part in turn. Readable CMS content is unpacked, data that is not CMS
// but starts with headers is loaded as a message, and encrypted data is decrypted at once if the
// options force it. What remains is registered as an attachment, followed by a notice that carries
// the encrypted object. The answer is false only at the layer limit; every other path has dealt
// with the part, even if it could not be decoded.
bool HandleSMime(TMsgContentLoader &L, TMsgContent &C, TRFCMessage &Msg, TRFCMessagePart &Part, TAttachList *List,
                 int) {
  if (L.Layer + 1 >= kMaxContentLayers) return false;
  std::unique_ptr<TMemoryStream> M = L.GetPartStream(Part, Msg);
  int Certs = 0;
  std::string Extracted;
  // Stays 0, the value for unrecognised data, when the part has no stream or is empty.
  int R = 0;
  if (M && M->GetSize() > 0) R = ClassifyCmsContent(M->DataString(), Extracted, Certs);
  if (R == 2 || R == 3) {
    // Without a verifying back end the signed data is shown unverified.
    std::unique_ptr<TMailSecurityObject> Signed;
    if (R == 2) Signed = VerifySigned(L, C, *M, nullptr, Certs);
    LoadExtracted(L, C, Extracted, List, std::move(Signed));
    return true;
  }
  if (R == 0 && M && M->GetSize() > 0) {
    if (StartsWithHeaders(*M) && LoadNested(L, C, *M, List, nullptr)) return true;
    // The data is neither CMS nor a message, so it is dropped: decryption below is skipped and the
    // object is made with an empty stream.
    M.reset();
  }
  if ((L.Options & mloForceDecryption) && M && SecureContentServices().DecodePKCS7) {
    TMemoryStream Out;
    // The output is loaded as a complete message afterwards, so the headers of this message go in
    // before the back end writes the decrypted content.
    C.CopyHeaders(Out, choNoContent);
    if (SecureContentServices().DecodePKCS7(*M, Out, L.Form, L.User) && LoadNested(L, C, Out, List, nullptr))
      return true;
  }
  std::unique_ptr<TAttach> A = L.MakeAttachment(C, Msg, Part);
  L.RegisterPart(C, Part, std::move(A), List);
  // M may be null by now; the object then receives an empty stream instead of a null pointer.
  std::unique_ptr<TStream> Data = M ? std::unique_ptr<TStream>(std::move(M)) : std::make_unique<TMemoryStream>();
  TMemoryStream Headers;
  C.CopyHeaders(Headers, choNoContent);
  auto Obj =
      SecureContentServices().MakeObject(sokSMimeCrypted, std::move(Data), Certs, DecodedFrom(C), Headers.DataString());
  AddNotice(L, C, Part, List, 2068, std::move(Obj));
  return true;
}

bool HandleKeys(TMsgContentLoader &L, TMsgContent &C, TRFCMessage &Msg, TRFCMessagePart &Part, TAttachList *List,
                int) {
  std::unique_ptr<TMemoryStream> M = L.GetPartStream(Part, Msg);
  std::string Keys = M ? M->DataString() : std::string();
  // The key text is used twice, each time as a copy: in a security object of the message itself,
  // and below as a text part that the user can read.
  C.AddSecurityObject(
      SecureContentServices().MakeObject(sokPGPKeys, std::make_unique<TMemoryStream>(Keys), 0, DecodedFrom(C), {}));
  auto A = std::make_unique<TAttachRawStream>(new TMemoryStream(Keys), true);
  TMsgContentLoader::SCtoDC(Part, *A);
  TMsgContentLoader::StoreUnparsed(Part, *A);
  A->SetDword(attach_id::TypeHash, HeaderNameHash("TEXT"));
  A->SetDword(attach_id::SubTypeHash, HeaderNameHash("PLAIN"));
  A->SetAStr(part_item::MainType, "TEXT");
  A->SetAStr(part_item::SubType, "PLAIN");
  A->SetAStr(attach_id::ContentType, "TEXT/PLAIN");
  // Marks the part as already searched, so Decrypt does not look through the key text for inline
  // PGP blocks.
  A->SetBool(attach_id::InlineBlocksSearched, true);
  A->SetFileNameW(GetLngString(3290));
  L.RegisterPart(C, Part, std::move(A), List);
  return true;
}

bool HandlePgpEncrypted(TMsgContentLoader &L, TMsgContent &C, TRFCMessage &Msg, TRFCMessagePart &Part,
                        TAttachList *List, int) {
  // The protocol parameter arrives split at the slash. Both halves have to match after trimming
  // and without regard to case; a false answer declines the multipart before anything has been
  // added.
  if (UpperCaseAsciiA(TrimA(Part.GetItem(part_item::ProtocolType))) != "APPLICATION" ||
      UpperCaseAsciiA(TrimA(Part.GetItem(part_item::ProtocolSubType))) != "PGP-ENCRYPTED")
    return false;
  TRFCMessagePart *Data = nullptr;
  // Goes from the last child backwards and takes the first one that is not the
  // application/pgp-encrypted control part. The type of the data part itself is not tested, so a
  // writer that labels it unusually is still understood.
  for (int i = Part.ChildCount() - 1; i >= 0 && !Data; --i) {
    TRFCMessagePart *Ch = Part.Child(i);
    if (!(Ch->fContentTypeID == HeaderNameHash("APPLICATION") && Ch->fContentSubTypeID == HeaderNameHash("PGP-ENCRYPTED")))
      Data = Ch;
  }
  if (!Data) return true;
  std::unique_ptr<TStream> S = DecodeLarge(L, Msg, *Data);
  if (!S) S = std::make_unique<TMemoryStream>();
  auto Obj = SecureContentServices().MakeObject(sokPGPCrypted, std::move(S), 0, DecodedFrom(C), {});
  AddNotice(L, C, Part, List, 2067, std::move(Obj));
  return true;
}

// Drops the begin and end lines, since BuildPgpClearSigned writes its own, and keeps everything
// between them, armour headers and checksum included. Line ends become CR LF. Without a begin line
// the result is empty.
std::string ArmouredBody(const std::string &Sig) {
  // The lines after the first armour begin line, up to the first end line.
  std::string Out;
  bool In = false;
  std::size_t P = 0;
  while (P < Sig.size()) {
    std::size_t E = Sig.find('\n', P);
    std::string Line = Sig.substr(P, E == std::string::npos ? std::string::npos : E - P);
    P = E == std::string::npos ? Sig.size() : E + 1;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (!In) {
      if (Line.rfind("-----BEGIN PGP", 0) == 0) In = true;
      continue;
    }
    if (Line.rfind("-----END PGP", 0) == 0) break;
    Out += Line + "\r\n";
  }
  return Out;
}

bool HandleSigned(TMsgContentLoader &L, TMsgContent &C, TRFCMessage &Msg, TRFCMessagePart &Part, TAttachList *List,
                  int Depth) {
  std::string PType = UpperCaseAsciiA(TrimA(Part.GetItem(part_item::ProtocolType)));
  std::string PSub = UpperCaseAsciiA(TrimA(Part.GetItem(part_item::ProtocolSubType)));
  // Makes the older spelling with X- equal to the registered one, so x-pkcs7-signature is handled
  // like pkcs7-signature.
  if (PSub.rfind("X-", 0) == 0) PSub.erase(0, 2);
  if (PType != "APPLICATION") return false;
  // Walks the signed child into a list of its own, so that the object can be attached before the
  // parts move on to List or C. A single part gets the object directly; several parts share it
  // through AddParts.
  auto AddSigned = [&](TRFCMessagePart &SignedChild, std::unique_ptr<TMailSecurityObject> Obj) {
    TAttachList Items;
    L.WalkPart(C, Msg, SignedChild, &Items, Depth + 1);
    if (Items.size() == 1) {
      if (Obj) Items[0]->AddSecurityObject(std::move(Obj));
      if (List)
        List->push_back(std::move(Items[0]));
      else
        C.AddPart(std::move(Items[0]));
      return;
    }
    // The parts of an alternative are versions of the same text. They are added side by side from
    // here, so the flag has to carry that relation.
    if (SignedChild.fContentTypeID == HeaderNameHash("MULTIPART") &&
        SignedChild.fContentSubTypeID == HeaderNameHash("ALTERNATIVE"))
      for (auto &A : Items) A->SetBool(content_id::IsAlternative, true);
    AddParts(L, C, std::move(Items), List, std::move(Obj), false, true);
  };
  if (PSub == "PGP-SIGNATURE") {
    TRFCMessagePart *Sig = FindChild(Part, HeaderNameHash("APPLICATION"), HeaderNameHash("PGP-SIGNATURE"));
    if (!Sig || Part.ChildCount() < 2) return false;
    // In a signed multipart the first child is the signed content and the signature follows it.
    TRFCMessagePart &SignedChild = *Part.Child(0);
    try {
      std::unique_ptr<TMemoryStream> SigData = L.GetPartStream(*Sig, Msg);
      // The object is made from a single clear-signed text, so the two parts are joined into that
      // form. The signed child is taken as raw source bytes, because decoding it would change what
      // was signed.
      std::string Text = BuildPgpClearSigned(RawPartBytes(Msg, SignedChild), Part.GetItem(part_item::MicAlg),
                                             SigData ? SigData->DataString() : std::string());
      std::unique_ptr<TStream> S;
      if (SignedChild.fSize > kSecureMemoryThreshold) {
        S = std::make_unique<TTempBufStream>(65536, true);
        S->WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
        S->SetPosition(0);
      } else {
        S = std::make_unique<TMemoryStream>(Text);
      }
      AddSigned(SignedChild, SecureContentServices().MakeObject(sokPGPSigned, std::move(S), 0, DecodedFrom(C), {}));
    } catch (const std::exception &E) {
      WriteExLog(u"MsgLoader", u"2", &E);
    }
    return true;
  }
  if (PSub == "PKCS7-SIGNATURE" || PSub == "PKIX-CERTREQRESP") {
    TRFCMessagePart *Sig = FindChild(Part, HeaderNameHash("APPLICATION"), HeaderNameHash(PSub));
    // PSub has lost any X- prefix above, while the child may still carry it, so both spellings are
    // looked up.
    if (!Sig) Sig = FindChild(Part, HeaderNameHash("APPLICATION"), HeaderNameHash("X-" + PSub));
    // The first child has to be the content. If the signature itself stands there, the structure
    // is declined.
    if (!Sig || Part.ChildCount() < 1 || Sig == Part.Child(0)) return false;
    // Verifying needs the secure-mail back end; without it the signed child shows unverified.
    std::unique_ptr<TMailSecurityObject> Obj;
    if (SecureContentServices().VerifyPKCS7) {
      std::unique_ptr<TMemoryStream> SigData = L.GetPartStream(*Sig, Msg);
      if (SigData) {
        TMemoryStream Content(RawPartBytes(Msg, *Part.Child(0)));
        int Certs = 0;
        std::string Inner;
        // Called for the certificate count alone. The content under a detached signature is the
        // first child, so Inner and the answer are not used.
        ClassifyCmsContent(SigData->DataString(), Inner, Certs);
        Obj = VerifySigned(L, C, *SigData, &Content, Certs);
      }
    }
    AddSigned(*Part.Child(0), std::move(Obj));
    return true;
  }
  return false;
}

}  // namespace

PL_HOOK_TABLE(TSecureContentServices, SecureContentServices)

int ClassifyCmsContent(const std::string &Data, std::string &Extracted, int &CertCount) {
  // Answers 0 for data that is not recognised, 1 for encrypted, 2 for signed, and 3 for content
  // that can be read but has no signature. Extracted starts empty on each call, whereas CertCount
  // is added to, so the caller has to set it first.
  Extracted.clear();
  TDer Top;
  // A CMS message is a sequence that begins with an object identifier. Bytes after that sequence
  // are ignored.
  if (!ReadDer(Data, 0, Data.size(), Top) || Top.Tag != 0x30) return 0;
  std::vector<TDer> F;
  if (!Children(Data, Top, F) || F.empty() || F[0].Tag != 0x06) return 0;
  TCmsType T = OidType(Data, F[0]);
  TDer Body;
  bool HasBody = false;
  // The body is the first child inside the [0] wrapper. A missing one is noted, not refused at
  // once: plain data and encrypted types are still classified without it.
  if (F.size() > 1 && F[1].Tag == 0xA0) {
    std::vector<TDer> W;
    if (Children(Data, F[1], W) && !W.empty()) {
      Body = W[0];
      HasBody = true;
    }
  }
  switch (T) {
    case ctData:
      if (HasBody) OctetBytes(Data, Body, Extracted);
      return 3;
    case ctSigned: {
      if (!HasBody || Body.Tag != 0x30) return 0;
      int Certs = 0;
      std::string Out;
      // The answer is not needed. If the chain stops early, Out is still empty, the certificates
      // met so far are counted, and the data remains signed data.
      FollowStructure(Data, Body, ctSigned, Out, Certs, 0);
      CertCount += Certs;
      Extracted = Out;
      return 2;
    }
    case ctEnveloped:
    case ctAuthEnveloped: {
      // Both begin version, [0] originatorInfo, recipientInfos: the
      // encrypted object decodes either.
      std::vector<TDer> G;
      if (HasBody && Children(Data, Body, G) && G.size() > 1 && G[1].Tag == 0xA0) {
        std::vector<TDer> O;
        if (Children(Data, G[1], O))
          for (auto &X : O)
            if (X.Tag == 0xA0) CertCount += CountSetChildren(Data, X);
      }
      // The type alone decides this answer. A body that does not parse merely adds no
      // certificates.
      return 1;
    }
    case ctDigested:
    case ctAuth:
    case ctCompressed: {
      if (!HasBody || Body.Tag != 0x30) return 0;
      int Certs = 0;
      std::string Out;
      FollowStructure(Data, Body, T, Out, Certs, 0);
      CertCount += Certs;
      Extracted = Out;
      // The three types are unpacked like signed data, but the caller makes no signed object for
      // this answer.
      return 3;
    }
    default:
      return 0;
  }
}

// Rebuilds a detached PGP/MIME signature as one clear-signed text: the header with the hash name,
// the escaped text, then the signature in fresh armour lines.
std::string BuildPgpClearSigned(const std::string &Signed, const std::string &MicAlg, const std::string &Signature) {
  std::string S = "-----BEGIN PGP SIGNED MESSAGE-----\r\n";
  std::string M = LowerCaseAsciiA(TrimA(MicAlg));
  if (!M.empty()) {
    // The MIME parameter has a prefix that the Hash line does not use: "pgp-sha256" becomes "Hash:
    // SHA256". With an empty parameter the line is left out.
    if (M.rfind("pgp-", 0) == 0) M.erase(0, 4);
    S += "Hash: " + UpperCaseAsciiA(M) + "\r\n";
  }
  S += "\r\n";
  std::size_t P = 0;
  // Each line is written with CR LF, whatever ended it in the source, and a last line without an
  // end receives one too.
  while (P < Signed.size()) {
    std::size_t E = Signed.find('\n', P);
    std::string Line = Signed.substr(P, E == std::string::npos ? std::string::npos : E - P);
    P = E == std::string::npos ? Signed.size() : E + 1;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    // A line that begins with a dash is escaped so that it cannot be read as an armour line: "-- "
    // becomes "- -- ".
    if (!Line.empty() && Line[0] == '-') S += "- ";
    S += Line + "\r\n";
  }
  // The line end before the signature block is not part of a clear-signed
  // text, while the signed part's own last line end is signed: one more.
  if (!Signed.empty() && Signed.back() == '\n') S += "\r\n";
  S += "-----BEGIN PGP SIGNATURE-----\r\n";
  S += ArmouredBody(Signature);
  S += "-----END PGP SIGNATURE-----\r\n";
  return S;
}

// Combines the objects of the message itself with those of each part. One object can set several
// flags. Security type 0 stands for PGP and 1 for S/MIME; other values set neither of the two.
std::uint32_t TMsgContent::SecurityFlags() {
  std::uint32_t F = 0;
  auto Scan = [&F](TSecurityObjectList &L) {
    for (auto &O : L) {
      if (O->IsSignature()) F |= msgsfSigned;
      if (O->IsEncrypted()) F |= msgsfEncrypted;
      std::int32_t T = O->GetSecurityType();
      if (T == 0) F |= msgsfUsesPGP;
      if (T == 1) F |= msgsfUsesSMIME;
    }
  };
  Scan(SecurityData);
  for (int i = 0; i < PartCount(); ++i) Scan(GetPart(i)->SecurityData);
  return F;
}

namespace {

// Whether unsigned text stands beside the signed block of O, or of the
// object of another part that O stands for.
bool UnsignedTextBesideOf(TMailSecurityObject &O) {
  auto *W = dynamic_cast<TMsgSecurityWrapper *>(&O);
  // Both are asked, because the flag may have been set on the wrapper or on the object behind it.
  return O.UnsignedTextBeside || (W && W->Wrapped && W->Wrapped->UnsignedTextBeside);
}

}  // namespace

// SignedOK holds for the whole message: each part needs a signature object, the first one found on
// it must check, and no unsigned text may stand beside it. Two signed parts and one unsigned part
// give HasSignature true but SignedOK false. Without parts both are false. Objects attached to the
// message itself are not considered.
void TMsgContent::Verify(bool &HasSignature, bool &SignedOK) {
  HasSignature = false;
  SignedOK = PartCount() > 0;
  for (int i = 0; i < PartCount(); ++i) {
    TMailSecurityObject *Sig = nullptr;
    for (auto &O : GetPart(i)->SecurityData)
      if (O->IsSignature()) {
        Sig = O.get();
        break;
      }
    if (!Sig) {
      SignedOK = false;
      continue;
    }
    HasSignature = true;
    std::unique_ptr<TStringList> Signers;
    std::unique_ptr<TSignatureVerifyResult> Res;
    if (!Sig->Check(Signers, Res, true) || UnsignedTextBesideOf(*Sig)) SignedOK = false;
  }
  if (!HasSignature) SignedOK = false;
}

// Objects are tried in part order until one reports success; a signature that cannot be exported
// in this format lets the next one try.
bool TMsgContent::ExportSignatureEx(std::int32_t AExportFormat, TStream *ExportOutStream) {
  for (int i = 0; i < PartCount(); ++i)
    for (auto &O : GetPart(i)->SecurityData)
      if (O->IsSignature() && O->ExportSignatureEx(AExportFormat, ExportOutStream)) return true;
  return false;
}


// Unchecked covers an object that is no signature, one without a result, and one whose result is
// of another class. Of the codes, 1 means valid and any other value invalid.
TMailSignatureStatus TLoadedSecurityObject::SignatureStatus() {
  auto *R = dynamic_cast<TCodedVerifyResult *>(Result.get());
  if (!IsSignature() || !R) return mssUnchecked;
  return R->Code == 1 ? mssOK : mssInvalid;
}

// Does not verify anew: it reports the stored Result and leaves its arguments untouched.
bool TLoadedSecurityObject::Check(std::unique_ptr<TStringList> &, std::unique_ptr<TSignatureVerifyResult> &, bool) {
  return SignatureStatus() == mssOK;
}

namespace {

// Our stream as the interface security objects decrypt into.
class TStreamAsIStream : public IStream {
public:
  // Keeps a reference only, so the stream has to outlive the adapter, as OutStream does in
  // Decrypt.
  explicit TStreamAsIStream(TStream &S) : fS(S) {}
  TStreamStatus Read(void *pv, std::uint32_t cb, std::uint32_t *pcbRead) override {
    if (!pv) return STG_E_INVALIDPOINTER;
    std::int64_t N = fS.Read(pv, cb);
    if (pcbRead) *pcbRead = static_cast<std::uint32_t>(std::max<std::int64_t>(N, 0));
    // A short read is not an error: S_FALSE tells the reader that the data ended, and pcbRead says
    // how much came. A short write, in contrast, is reported as a failure.
    return N == cb ? S_OK : S_FALSE;
  }
  TStreamStatus Write(const void *pv, std::uint32_t cb, std::uint32_t *pcbWritten) override {
    if (!pv) return STG_E_INVALIDPOINTER;
    std::int64_t N = fS.Write(pv, cb);
    if (pcbWritten) *pcbWritten = static_cast<std::uint32_t>(std::max<std::int64_t>(N, 0));
    return N == cb ? S_OK : STG_E_CANTSAVE;
  }
  TStreamStatus Seek(std::int64_t Move, std::uint32_t Origin, std::uint64_t *NewPosition) override {
    // The IStream origins 0, 1 and 2 mean start, current position and end. They are passed on by
    // number, so TSeekOrigin has to use the same values.
    if (Origin > 2) return STG_E_INVALIDPOINTER;
    std::int64_t P = fS.Seek(Move, static_cast<TSeekOrigin>(Origin));
    if (NewPosition) *NewPosition = static_cast<std::uint64_t>(std::max<std::int64_t>(P, 0));
    return S_OK;
  }

private:
  TStream &fS;
};

// A wrapper whose object sits in the same list is that object again.
bool WrapsListed(TMailSecurityObject &O, TSecurityObjectList &L) {
  // AddParts gives the first part an object and also a wrapper of it. Without this test Decrypt
  // would ask the same object twice, and perhaps prompt twice.
  auto *W = dynamic_cast<TMsgSecurityWrapper *>(&O);
  if (!W || !W->Wrapped) return false;
  for (auto &X : L)
    if (X.get() == W->Wrapped) return true;
  return false;
}

}  // namespace

// Makes up to two passes over the parts and stops at the first part that decrypts. The first pass
// uses the objects already attached. If any of them offered decryption and none succeeded,
// EMS_CannotDecrypt ends the call; only when nothing was offered does the second pass search the
// text for inline blocks. EMS_NotEncrypted follows when that brings nothing either.
void TMsgContent::Decrypt(TStream &OutStream, bool VerifySignature, bool &HasSignature, bool &SignedOK) {
  HasSignature = false;
  SignedOK = false;
  TStreamAsIStream Out(OutStream);
  bool Offered = false;
  // Asks every object of the part that offers decryption; the last answer counts.
  auto TryPart = [&](TAttach &A) {
    bool Asked = false, OK = false;
    std::unique_ptr<TSignatureVerifyResult> Res;
    for (auto &O : A.SecurityData) {
      if (!(O->SecurityCommands() & SecurityCommandBit(vfscDecrypt)) || WrapsListed(*O, A.SecurityData)) continue;
      Asked = Offered = true;
      std::unique_ptr<TStringList> Signers;
      // Cleared before each object, so the signature result of an earlier one is not credited to
      // the last.
      Res.reset();
      OK = O->Decrypt(Signers, Res, &Out, true, AnyUser());
    }
    if (!Asked || !OK) return false;
    if (VerifySignature) {
      // A result that came with the decryption belongs to the decrypted data and takes precedence.
      // Only without one does the first signature object of the part decide.
      if (Res) {
        auto *R = dynamic_cast<TCodedVerifyResult *>(Res.get());
        HasSignature = true;
        SignedOK = R && R->Code == 1;
      } else {
        for (auto &O : A.SecurityData)
          if (O->IsSignature()) {
            HasSignature = true;
            SignedOK = O->SignatureStatus() == mssOK && !UnsignedTextBesideOf(*O);
            break;
          }
      }
    }
    return true;
  };
  for (int i = 0; i < PartCount(); ++i)
    if (TryPart(*GetPart(i))) return;
  if (Offered) throw EMS_CannotDecrypt(u"Cannot decrypt the message");
  // Inline OpenPGP blocks in the parts' text.
  for (int i = 0; i < PartCount(); ++i) {
    TAttach &A = *GetPart(i);
    if (!A.GetBool(attach_id::InlineBlocksSearched)) {
      if (std::unique_ptr<TMemoryStream> M = A.GetMemStream()) AttachServices().CheckPGPStuff(A, *M);
      // Set even when the part had no stream, so a part is searched once and a later call does not
      // repeat the work. The search has to come before TryPart, which looks only at attached
      // objects.
      A.SetBool(attach_id::InlineBlocksSearched, true);
    }
    if (TryPart(A)) return;
  }
  throw EMS_NotEncrypted(u"Message is not encrypted");
}

namespace {

// The name of a header (up to ":"), upper-cased ASCII.
std::string HeaderKey(const std::string &H) { return UpperCaseAsciiA(H.substr(0, H.find(':'))); }

// Header lines into headers, each with its continuation lines joined by CR LF.
// Stops at the first empty line; End receives the offset after it.
std::vector<std::string> SplitHeaders(const std::string &Text, std::size_t *End) {
  std::vector<std::string> H;
  std::size_t P = 0;
  while (P < Text.size()) {
    std::size_t E = Text.find('\n', P);
    std::size_t Next = E == std::string::npos ? Text.size() : E + 1;
    std::string Line = Text.substr(P, (E == std::string::npos ? Text.size() : E) - P);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    P = Next;
    // P already lies behind the empty line, so End receives the start of the body. In a text
    // without an empty line it receives the text size, meaning no body.
    if (Line.empty()) break;
    // A continuation line at the very start has no header to join and is kept as an entry of its
    // own.
    if ((Line[0] == ' ' || Line[0] == '\t') && !H.empty())
      H.back() += "\r\n" + Line;
    else
      H.push_back(Line);
  }
  if (End) *End = P;
  return H;
}

// Replaces the first header of the same name, or appends.
void PutHeader(std::vector<std::string> &Headers, const std::string &H) {
  std::string K = HeaderKey(H);
  // Entries without a colon have no name and are passed over; HeaderKey would return the whole
  // line for them.
  for (auto &X : Headers)
    if (X.find(':') != std::string::npos && HeaderKey(X) == K) {
      X = H;
      return;
    }
  Headers.push_back(H);
}

}  // namespace

// Builds a complete message from the headers of this one and the decrypted data, and writes it to
// OutStream, to DestFolder, or to both. If the data starts with headers, these replace the ones of
// the same name and its body is copied unchanged. Otherwise MIME headers are supplied and the data
// is written as base64.
void TMsgContent::SaveDecrypted(TStream &InStream, TMailFolder *DestFolder, TStream *OutStream) {
  InStream.SetPosition(0);
  std::uint32_t F = AnalyzeTextStream(InStream, 1000);
  InStream.SetPosition(0);
  std::string Data;
  {
    TMemoryStream M;
    M.CopyFrom(InStream, 0);
    Data = M.DataString();
  }
  std::vector<std::string> Headers = SplitHeaders(GetAStr(content_id::RawHeader), nullptr);
  std::size_t BodyStart = 0;
  const bool HasHeaders = (F & atsHeaderLines) != 0;
  if (HasHeaders) {
    for (const auto &H : SplitHeaders(Data, &BodyStart)) PutHeader(Headers, H);
  } else {
    // These headers replace the ones of the encrypted message, whose content type describes the
    // encrypted form and not the data written here.
    PutHeader(Headers, "MIME-version: 1.0");
    if ((F & atsPlainText) && !(F & atsEightBit)) {
      std::string CT = "Content-type: text/plain";
      std::int32_t X = GetInt(attach_id::XTableIndex);
      if (X > 0) {
        std::string Name = GetXlat(static_cast<std::uint32_t>(X))->Charset;
        if (!Name.empty()) CT += "; charset=\"" + Name + "\"";
      }
      PutHeader(Headers, CT);
    } else {
      PutHeader(Headers, "Content-type: application/octet-stream");
    }
    PutHeader(Headers, "Content-transfer-encoding: base64");
  }
  for (auto It = Headers.begin(); It != Headers.end(); ++It)
    if (HeaderKey(*It) == "CONTENT-DISPOSITION") {
      // Erasing invalidates the iterator, so the loop has to stop here.
      Headers.erase(It);
      break;
    }
  for (auto &H : Headers)
    if (HeaderKey(H) == "SUBJECT") {
      // Added as a continuation line: the leading space makes it part of the subject, and the
      // existing subject text stays as it is.
      H += "\r\n (decrypted)";
      break;
    }

  // Holds the message when the caller gave no stream; OutStream itself stays the caller's.
  std::unique_ptr<TMemoryStream> Own;
  TStream *Out = OutStream;
  if (!Out) {
    Own = std::make_unique<TMemoryStream>();
    Out = Own.get();
  }
  for (const auto &H : Headers) {
    std::size_t P = 0;
    // Writes a folded header line by line and leaves out empty pieces, because an empty line would
    // end the header block too early.
    while (P <= H.size()) {
      std::size_t E = H.find("\r\n", P);
      std::string Line = H.substr(P, E == std::string::npos ? std::string::npos : E - P);
      if (!Line.empty()) {
        Out->WriteBuffer(Line.data(), static_cast<std::int64_t>(Line.size()));
        Out->WriteBuffer("\r\n", 2);
      }
      if (E == std::string::npos) break;
      P = E + 2;
    }
  }
  Out->WriteBuffer("\r\n", 2);
  if (HasHeaders) {
    if (BodyStart < Data.size())
      Out->WriteBuffer(Data.data() + BodyStart, static_cast<std::int64_t>(Data.size() - BodyStart));
  } else {
    TMemoryStream In(Data);
    Base64Coder().EncodeStream(In, *Out, true);
  }
  // The folder store reads from the start. After the save the stream is rewound once more, so the
  // owner of OutStream finds it at its beginning either way.
  Out->SetPosition(0);
  if (DestFolder) {
    // The user's own save: on the disk before it returns. Nothing is deleted
    // after it, so a store or commit that failed (its reason is in the
    // exception log) only adds where it happened.
    if (!SaveMessageInFolder(DestFolder, *Out, kStoredMsgReadFlag).IsDurable())
      WriteExLog(u"MsgLoader", u"The decrypted copy saved in \"" + DestFolder->Name() + u"\" may not be on the disk");
    Out->SetPosition(0);
  }
}

// Only assigns function addresses, so running it again changes nothing.
void InstallSecureContentHooks() {
  TSecureContentHooks &H = SecureContentHooks();
  H.SMimeEnvelope = HandleSMime;
  H.PgpKeys = HandleKeys;
  H.PgpEncrypted = HandlePgpEncrypted;
  H.SignedMultipart = HandleSigned;
}

namespace {
// The program loads secure parts through these handlers from its start on.
TStartupRegistration gInitializeSecureContent(InstallSecureContentHooks, slmStartImmediately, 150,
                                              u"InitializeSecureContent");
}  // namespace
