/*
 * Turns a transfer-encoding code and a charset name into the arguments of the address-list and
 * encoded-word encoders, and returns the string they fill.
 */
#include "msgformat/header_value_encoding.h"

#include "msgformat/address_lists.h"
#include "msgformat/charset_registry.h"
#include "msgformat/encoded_words.h"

std::string EncodeAddressListByCharsetName(std::u16string_view Value, TEncodeType Code, std::string_view Charset) {
  const THeaderEncodingMode Mode = Code == etBase64   ? hemBase64
                                   : Code == etQuoted ? hemQuotedPrintable
                                                      : hemAuto;
  std::string Result;
  EncodeAddressListW(Value, GetXlatByName(Charset), Mode, Result, false);
  return Result;
}

std::string EncodeHeaderTextByCharsetName(std::u16string_view Value, TEncodeType Code, std::string_view Charset) {
  // Bytes above 127 need encoding too, and long Q text is split into several words.
  std::string Result;
  // The flag is true for etQuoted alone, so etNone gives B words here but the automatic choice in
  // an address list.
  EncodeHeaderWordW(Value, Charset, Code == etQuoted, false, false, Result);
  return Result;
}
