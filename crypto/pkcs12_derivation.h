#pragma once
// The key and IV derivation of the PKCS#12 password-based schemes (RFC 7292,
// appendix B.2) over OpenSSL's "PKCS12KDF": the password enters as its
// UTF-16 big-endian bytes followed by two zero bytes, an empty password as
// the empty string.

#include <cstddef>
#include <cstdint>
#include <string>

// The password's bytes as the derivation takes them.
std::string Pkcs12PasswordBytes(const std::u16string &Password);

// Derives KeyLen key bytes (derivation ID 1) and IVLen IV bytes (ID 2) with
// SHA-1 and Iterations rounds from the password and salt. False when the
// library cannot (Key and IV are then zero-filled).
bool DerivePbeKeyAndIV(const std::u16string &Password, const std::uint8_t *Salt, std::size_t SaltLen, int Iterations,
                       std::uint8_t *Key, std::size_t KeyLen, std::uint8_t *IV, std::size_t IVLen);
