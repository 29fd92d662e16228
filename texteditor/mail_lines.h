#pragma once
// The line store for mail text: besides links it finds the header block at
// the top (the lines up to the first empty one, with ShowRfcHeader), the
// signature block at the bottom (from the last separator line on, with
// ShowSignature) and quoted lines by their quote prefix and level, styles
// them, and keeps both block positions current while lines change.

#include "texteditor/text_lines.h"

class TWEmailTextStrings : public TWTextStrings {
public:
  void Assign(const TStringsOf<std::string> &Source) override;
  void Assign(const TStringsOf<std::u16string> &Source) override;
  void Clear() override;
  void Delete(int Index) override;
  void Exchange(int Index1, int Index2) override;
  void InsertObject(int Index, const std::u16string &Str, TObject *AObject) override;
  void Put(int Index, const std::u16string &Str) override;

  void CalculateLineStyles(int LineIndex, const std::u16string &S, TWTextStyleArray &Styles) override;
  // 6 below the last line while the signature is shown (with or without one).
  int GetAfterEndStyleID() const override;
  // "msgid:" for the Message-ID, References and In-Reply-To lines of the header block.
  std::u16string GetDefaultURLPrefix(int Index) const override;

  bool ShowRfcHeader() const { return fShowHeader; }
  void SetShowRfcHeader(bool Value);
  bool ShowSignature() const { return fShowSignature; }
  void SetShowSignature(bool Value);
  // Sets the header flag alone, without looking for the header block.
  void SetShowHeaderSilent(bool Value) { fShowHeader = Value; }
  // The first empty line (-1: none, every line is a header line) and the
  // signature separator line (-1: none).
  int HeaderStart() const { return fHeaderStart; }
  int SignatureStart() const { return fSignatureStart; }

  TWNotifyEvent fOnSignaturePosChanged;
  TWNotifyEvent fOnHeaderPosChanged;

  // The quote level of a quote prefix: the ">" counted backwards from its
  // end over blanks and ">" up to the first other character.
  static int QuoteLevel(std::u16string_view Prefix);

private:
  int FindHeaderStart() const;
  int FindSignatureStart() const;
  // Moves a block start, restyling the lines whose block changes; the
  // header block lies above its start, the signature block below.
  void MoveStart(int &Start, int Value, bool Header);
  void SearchBlocks();

  bool fShowHeader = false;
  bool fShowSignature = false;
  int fHeaderStart = -1;
  int fSignatureStart = -1;
};
