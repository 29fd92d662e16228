#pragma once
// TEnumSet: a small set of enumeration members kept as a word with member n
// at bit n, the form in which option sets are stored and passed on.

#include <initializer_list>

// A small set of enumeration members stored as a word, member n at bit n.
template <class E, class W> class TEnumSet {
public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> Members) {
    for (E m : Members) fBits = static_cast<W>(fBits | (W(1) << static_cast<unsigned>(m)));
  }
  static constexpr TEnumSet FromBits(W Bits) {
    TEnumSet s;
    s.fBits = Bits;
    return s;
  }
  constexpr W Bits() const { return fBits; }
  constexpr bool Has(E m) const { return (fBits >> static_cast<unsigned>(m)) & 1u; }
  constexpr void Include(E m) { fBits = static_cast<W>(fBits | (W(1) << static_cast<unsigned>(m))); }
  constexpr void Exclude(E m) { fBits = static_cast<W>(fBits & ~(W(1) << static_cast<unsigned>(m))); }
  constexpr bool operator==(const TEnumSet &) const = default;

private:
  W fBits = 0;
};
