#pragma once
// RSA on big-endian numbers with PKCS #1 v1.5 padding, for the OpenPGP
// engine of PGP 2.x: keys come as their numbers (N, E, D; P and Q when
// known), not as certificates or DER. Every routine answers false on failure.

#include <string>

// Type 2 (encryption) padding with the system generator: Out is as long as N.
bool RsaPkcs1Encrypt(const std::string &N, const std::string &E, const std::string &In, std::string &Out);
// Private operation undoing RsaPkcs1Encrypt: Out is the unpadded block.
bool RsaPkcs1Decrypt(const std::string &N, const std::string &E, const std::string &D, const std::string &In,
                     std::string &Out);
// Type 1 (signature) padding around In, then the private operation.
bool RsaPkcs1Sign(const std::string &N, const std::string &E, const std::string &D, const std::string &In,
                  std::string &Out);
// The public operation on a signature value and the removal of its type 1 padding.
bool RsaPkcs1Recover(const std::string &N, const std::string &E, const std::string &Sig, std::string &Out);

// A new key of Bits bits (exponent 65537): N, E, D, the primes P and Q
// (P < Q) and U = P^-1 mod Q, all as minimal big-endian bytes.
struct TRsaKeyNumbers {
  std::string N, E, D, P, Q, U;
  ~TRsaKeyNumbers();
};
bool RsaGenerateKeyNumbers(int Bits, TRsaKeyNumbers &Key);
