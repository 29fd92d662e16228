#pragma once
// The rows of the signature window, without a window: one root per signer of
// a verification result, its counter-signers (each with its own) and its
// time stamps as children, each time stamp's signers (the time-stamp
// authority) below it, with the four column texts and the image of each row.

#include <string>
#include <vector>

#include "security/smime/smime_decoder.h"

// The row images (the window's image list): 0 valid, 1 invalid certificate,
// 2 certificate unknown, 3 invalid signature.
enum : int { sigImgNormal = 0, sigImgError = 1, sigImgUnknown = 2, sigImgInvalidSignature = 3 };

struct TSignatureRow {
  bool IsTimestamp = false;
  int Image = sigImgNormal;
  std::u16string Status, SigningTime, IssuedTo, IssuedBy;
  std::string CertDer;  // the row's certificate, empty when it is not known
  std::vector<TSignatureRow> Children;
};

// The text of a signer result (psrCertNotFound ... psrOK).
std::u16string SignerResultText(int Result);
// The rows of a result in the order of its signers.
std::vector<TSignatureRow> BuildSignatureRows(const TPKCS7VerifyResultInt &R);
// Whether any row has children (the tree then draws its lines and boxes).
bool SignatureRowsNest(const std::vector<TSignatureRow> &Rows);
// Every certificate of the result and of its time stamps (DER), for chains.
std::vector<std::string> SignatureAuxCerts(const TPKCS7VerifyResultInt &R);
