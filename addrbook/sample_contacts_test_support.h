// Contacts for the tests and fixtures of the address books: a small photo as
// a contact keeps it (JPEG), and the two correspondents the address history's
// tests look up: Ann Lee (female, no photo) and Bob Hill (a photo, no gender).
#pragma once

#include <cstdint>
#include <string>

#include "addrbook/address_book.h"
#include "addrbook/address_item.h"
#include "addrbook/contact_photos.h"

// A 60 x 72 gradient as JPEG.
inline std::string SamplePhotoJpeg() {
  TBitmap32 b(60, 72);
  for (int y = 0; y < 72; ++y)
    for (int x = 0; x < 60; ++x) b.Pixel(x, y) = 0xFF000000u | (static_cast<std::uint32_t>(x * 4) << 16) | (y * 3u);
  return EncodePhotoJpeg(b);
}

// ann@Domain and bob@Domain in Book.
inline void AddAnnAndBob(TAddressBook &Book, const std::u16string &Domain) {
  TAddressItem *ann = Book.AddAddress(u"Ann Lee", u"ann@" + Domain);
  ann->SetIdxAttr(afield::FirstName, u"Ann");
  ann->SetIdxAttr(afield::LastName, u"Lee");
  ann->SetSex(sexFemale);
  TAddressItem *bob = Book.AddAddress(u"Bob Hill", u"bob@" + Domain);
  bob->SetIdxAttr(afield::FirstName, u"Bob");
  bob->SetIdxAttr(afield::LastName, u"Hill");
  bob->SetLargeValue(TAddressItem::lvPhoto, SamplePhotoJpeg());
}
