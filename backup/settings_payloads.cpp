/*
 * Turns the hot keys and the editor settings into archive payload bytes and back. The writers take
 * the settings as they are, while the readers collect into local copies and assign those once the
 * payload has proved whole. For the editor payload one small helper puts a tag before a value, and
 * its counterpart reads the value after ReadEditorSettings has taken the tag. The stream does not
 * say what kind of value follows a tag, so both directions must agree on it.
 */
#include "backup/settings_payloads.h"

#include "config/editor_sections.h"

#include <algorithm>
#include "config/workplace_settings.h"
#include "foundation/lists.h"
#include "platform/utf.h"

namespace {

// Shares the number space of the setting tags, so no setting may use this value as its tag.
constexpr std::uint32_t kEndTag = 0x7FFFFFFF;

class TTaggedWriter {
public:
  explicit TTaggedWriter(TStream &S) : fS(S) {}
  void Flag(std::uint32_t Tag, bool V) {
    WriteVarUInt(fS, Tag);
    WriteStreamByte(fS, V ? 1 : 0);
  }
  void Number(std::uint32_t Tag, std::uint32_t V) {
    WriteVarUInt(fS, Tag);
    WriteVarUInt(fS, V);
  }
  void Text(std::uint32_t Tag, const std::u16string &V) {
    const std::string u = Utf16ToUtf8(V);
    Block(Tag, u.data(), u.size());
  }
  void Block(std::uint32_t Tag, const void *Data, std::size_t Size) {
    WriteVarUInt(fS, Tag);
    WriteVarUInt(fS, static_cast<std::uint32_t>(Size));
    fS.Write(Data, static_cast<std::int64_t>(Size));
  }

private:
  TStream &fS;
};

// Reads the tagged values of an editor payload, each within the stream.
class TTaggedReader {
public:
  explicit TTaggedReader(TStream &S) : fS(S) {}
  bool Flag(bool &V) {
    std::uint8_t b = 0;
    if (!ReadStreamByte(fS, b)) return false;
    V = b != 0;
    return true;
  }
  bool Number(std::uint32_t &V) { return ReadVarUInt(fS, V); }
  template <class T>
  bool Int(T &V) {
    std::uint32_t n = 0;
    // The bound keeps the cast to a signed type from turning a large number negative. Colours such
    // as 0xFF000005 would fail here, which is why they are read with Number.
    if (!Number(n) || n > 0x7FFFFFFFu) return false;
    V = static_cast<T>(n);
    return true;
  }
  bool Text(std::u16string &V) {
    std::string u;
    // The limit is 65536 bytes of UTF-8, checked before the buffer is sized.
    if (!Bytes(u, 1u << 16)) return false;
    V = Utf8ToUtf16(u);
    return true;
  }
  // A block of exactly Size bytes.
  bool Block(void *Data, std::size_t Size) {
    std::string b;
    // Bytes refuses a longer block and the comparison a shorter one, so Data is written in full or
    // not touched.
    if (!Bytes(b, Size) || b.size() != Size) return false;
    std::copy(b.begin(), b.end(), static_cast<char *>(Data));
    return true;
  }

private:
  bool Bytes(std::string &Out, std::size_t Limit) {
    std::uint32_t n = 0;
    // The length is checked against the rest of the stream before Out grows, so a damaged length
    // cannot ask for a huge buffer: 127 with one byte left fails here.
    if (!ReadVarUInt(fS, n) || n > Limit || n > fS.GetSize() - fS.GetPosition()) return false;
    Out.resize(n);
    return n == 0 || fS.Read(Out.data(), n) == static_cast<std::int64_t>(n);
  }
  TStream &fS;
};

}  // namespace

int ReadHotKeys(TStream &S, std::vector<THotkeyItemConfig> &Keys) {
  Keys.clear();
  std::uint32_t count = 0;
  // Each key takes two bytes at least.
  if (!ReadVarUInt(S, count) || count > (S.GetSize() - S.GetPosition()) / 2) return 1;
  std::vector<THotkeyItemConfig> keys;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t id = 0, key = 0;
    // The limits are those of the fields, a signed 32-bit identifier and a 16-bit key code;
    // without them the casts below would quietly change the value.
    if (!ReadVarUInt(S, id) || !ReadVarUInt(S, key) || id > 0x7FFFFFFFu || key > 0xFFFFu) return 1;
    keys.push_back({static_cast<std::int32_t>(id), static_cast<std::uint16_t>(key)});
  }
  Keys = std::move(keys);
  return 0;
}

int ReadEditorSettings(TStream &S) {
  // The copies start from the live values, so a setting whose tag is absent keeps its present
  // value. Tags are taken in whatever order they come, and a repeated tag overwrites the earlier
  // value.
  TEditorSettings e = EditorSettings();
  TEditorColors c = EditorColors();
  TWorkplaceSettings &live = WorkplaceSettings();
  int wrapWidth = live.QuoteWrapWidth, nameLimit = live.QuoteNameLimit;
  bool wrapInEditor = live.WrapInWindowsEditor;
  TTaggedReader r(S);
  while (true) {
    std::uint32_t tag = 0;
    if (!ReadVarUInt(S, tag)) return 1;
    bool ok = true;
    switch (tag) {
      case kEndTag: {
        std::uint8_t last = 0;
        // Reading ends with this byte; whatever follows it in the stream is left unread.
        if (!ReadStreamByte(S, last) || last != 1) return 1;
        EditorSettings() = e;
        EditorColors() = c;
        live.QuoteWrapWidth = wrapWidth;
        live.QuoteNameLimit = nameLimit;
        live.WrapInWindowsEditor = wrapInEditor;
        return 0;
      }
      case 0: ok = r.Flag(e.EmptySubjectWarning); break;
      case 1: ok = r.Flag(e.Autospell); break;
      case 29: ok = r.Text(e.Languages); break;
      case 12: ok = r.Flag(e.ConfirmReceipt); break;
      case 10: ok = r.Flag(e.ShowOriginalText); break;
      // The stored block must have exactly the size of Options, or the whole payload is refused.
      case 13: ok = r.Block(e.Options.data(), e.Options.size()); break;
      case 14: ok = r.Int(wrapWidth); break;
      case 30: ok = r.Flag(wrapInEditor); break;
      case 15: ok = r.Int(e.Autosave); break;
      case 16: ok = r.Int(nameLimit); break;
      case 17: ok = r.Text(e.Font); break;
      case 18: ok = r.Int(e.FontSize); break;
      case 19: ok = r.Int(e.FontCharset); break;
      case 20: ok = r.Number(c.Background); break;
      case 21: ok = r.Number(c.Kinds[etkText].TextColor); break;
      case 22: ok = r.Number(c.SelectedBackground); break;
      case 23: ok = r.Number(c.SelectedText); break;
      case 24: ok = r.Number(c.Kinds[etkQuotation].TextColor); break;
      case 25: ok = r.Number(c.Kinds[etkReferences].TextColor); break;
      case 26: ok = r.Block(&c.Kinds[etkText].Style, 1); break;
      case 27: ok = r.Block(&c.Kinds[etkQuotation].Style, 1); break;
      case 28: ok = r.Block(&c.Kinds[etkReferences].Style, 1); break;
      // An unknown tag cannot be skipped, because nothing tells how long its value is.
      default: return 1;
    }
    if (!ok) return 1;
  }
}

void WriteHotKeys(TStream &S, const std::vector<THotkeyItemConfig> &Keys) {
  WriteVarUInt(S, static_cast<std::uint32_t>(Keys.size()));
  for (const THotkeyItemConfig &k : Keys) {
    WriteVarUInt(S, static_cast<std::uint32_t>(k.Id));
    WriteVarUInt(S, k.Key);
  }
}

// A new setting needs a line here and a case in ReadEditorSettings that reads the same kind of
// value; a reader without that case refuses the whole payload.
void WriteEditorSettings(TStream &S) {
  const TEditorSettings &e = EditorSettings();
  const TEditorColors &c = EditorColors();
  const TWorkplaceSettings &w = WorkplaceSettings();
  TTaggedWriter t(S);
  t.Flag(0, e.EmptySubjectWarning);
  t.Flag(1, e.Autospell);
  t.Text(29, e.Languages);
  t.Flag(12, e.ConfirmReceipt);
  t.Flag(10, e.ShowOriginalText);
  t.Block(13, e.Options.data(), e.Options.size());
  t.Number(14, static_cast<std::uint32_t>(w.QuoteWrapWidth));
  t.Flag(30, w.WrapInWindowsEditor);
  t.Number(15, static_cast<std::uint32_t>(e.Autosave));
  t.Number(16, static_cast<std::uint32_t>(w.QuoteNameLimit));
  t.Text(17, e.Font);
  t.Number(18, static_cast<std::uint32_t>(e.FontSize));
  t.Number(19, static_cast<std::uint32_t>(e.FontCharset));
  t.Number(20, c.Background);
  t.Number(21, c.Kinds[etkText].TextColor);
  t.Number(22, c.SelectedBackground);
  t.Number(23, c.SelectedText);
  t.Number(24, c.Kinds[etkQuotation].TextColor);
  t.Number(25, c.Kinds[etkReferences].TextColor);
  t.Block(26, &c.Kinds[etkText].Style, 1);
  t.Block(27, &c.Kinds[etkQuotation].Style, 1);
  t.Block(28, &c.Kinds[etkReferences].Style, 1);
  // Takes five bytes, 87 FF FF FF 7F, so the complete end mark with the byte below is six bytes
  // long.
  WriteVarUInt(S, kEndTag);
  WriteStreamByte(S, 1);
}
