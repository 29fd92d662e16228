#pragma once
// Text pasted or inserted into the editor brought into the line store's
// form: tabs expanded to blanks, NUL to a blank, and every kind of line end
// (CR LF, LF CR, a lone LF or CR) turned into one CR.

#include <cstdint>
#include <string>

enum TWTextAnalisysResult : int {
  wtaTabs,
  wtaCRLF,
  wtaLFCR,
  wtaSingleCR,
  wtaSingleLF,
  wta7bit,
  wta8bit,
  wtaUnicode,
  wtaSubSpace,
  wtaEscape,
  wtaZero,
};
// A set of TWTextAnalisysResult: bit N for value N.
using TWTextAnalisysResults = std::uint32_t;

// The neutral normaliser: every text is normal.
class TWTextNormaliser {
public:
  virtual ~TWTextNormaliser() = default;
  virtual bool IsNormal(const char16_t *W, int Len);
  // True when NewW (Len characters and a NUL) was made; the text stays as it is otherwise.
  virtual bool Normalise(const char16_t *W, int Len, std::u16string &NewW, int &NewLen);
  // Replaces S by its normal form when it has one.
  void NormaliseWStr(std::u16string &S);
};

class TWTextEmailNormaliser : public TWTextNormaliser {
public:
  bool IsNormal(const char16_t *W, int Len) override;
  bool Normalise(const char16_t *W, int Len, std::u16string &NewW, int &NewLen) override;

  // What a text holds, with its number of tabs.
  static TWTextAnalisysResults Analyse(const char16_t *W, int Len, int &Tabs);

private:
  const char16_t *LastW = nullptr;
  int LastWL = 0;
  TWTextAnalisysResults LastR = 0;
  int LastTabs = 0;
};

// The normaliser the text processors share.
TWTextEmailNormaliser &EmailNormaliser();
