/*
 * Writes a contact as an HTML table and turns the text of an address header into display entries.
 * For the card, small helpers first join several fields into one value, such as an address or the
 * list of e-mail addresses; Row then escapes label and value and leaves out the row when the value
 * is blank. The order of the Row calls is the order on the card. Line breaks that must stay
 * visible travel through the escaping as a mark character. The address entries are built
 * separately, from the parsed and decoded list.
 */
#include "addrbook/contact_card.h"

#include "addrbook/address_item.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "msgformat/address_lists.h"
#include "msgformat/encoded_words.h"

namespace {

constexpr char16_t kLineMark = u'\x03';  // a line break the escaping turns into <br>

std::u16string Trim(const std::u16string &S) { return TrimW(S); }

// A street's lines, each trimmed, joined by the line mark.
std::u16string StreetLines(const std::u16string &S) {
  std::u16string out, line;
  // Ends the current line and adds it when something is left after trimming. CRLF therefore counts
  // as one break: the LF ends an empty line, which adds nothing, and blank lines vanish in the
  // same way.
  auto flush = [&] {
    if (const std::u16string t = Trim(line); !t.empty()) out += (out.empty() ? u"" : std::u16string(1, kLineMark)) + t;
    line.clear();
  };
  for (char16_t c : S)
    if (c == u'\r' || c == u'\n')
      flush();
    else
      line += c;
  // The last line has no break behind it and would be lost without this call.
  flush();
  return out;
}

// Street, city, "state postcode" and country, the blank ones left out, a line each.
std::u16string AddressValue(TAddressItem &E, int Street) {
  // The outer Trim around state and postcode removes the joining space when one of them is blank,
  // so a postcode "LS1" without a state stands alone, and with both blank the part is empty and
  // gets no line.
  const std::u16string parts[] = {StreetLines(E.GetIdxAttr(Street)), Trim(E.GetIdxAttr(Street + 1)),
                                  Trim(Trim(E.GetIdxAttr(Street + 2)) + u" " + Trim(E.GetIdxAttr(Street + 3))),
                                  Trim(E.GetIdxAttr(Street + 4))};
  std::u16string out;
  for (const std::u16string &p : parts)
    if (!p.empty()) out += (out.empty() ? u"" : std::u16string(1, kLineMark)) + p;
  return out;
}

// Other line breaks show as spaces in the page; they stay in the text.
std::string Row(const std::u16string &Label, const std::u16string &Value) {
  // Trimming only decides whether there is a row; the value itself is written with its outer
  // spaces.
  if (Trim(Value).empty()) return {};
  return "<TR VAlign=top>\r\n<TD align=right><B>" + TextToHtmlA(Label) + "</B></TD>\r\n<TD>&nbsp;</TD>\r\n<TD align=left>" +
         TextToHtmlA(Value) + "</TD>\r\n</TR>\r\n";
}

std::u16string EmailList(TAddressItem &E) {
  std::u16string out;
  for (const std::u16string &a : E.Emails())
    if (!Trim(a).empty()) out += (out.empty() ? u"" : u", ") + Trim(a);
  return out;
}

std::u16string DefaultBirthday(const TSystemTime &T) { return FormatDateSysTime(u"", T, "", DATE_LONGDATE); }

}  // namespace

std::string ContactCardHtml(TAddressItem &E, bool WithPhoto,
                            const std::function<std::u16string(const TSystemTime &)> &Birthday) {
  std::string h = "<HTML><BODY>\r\n<TABLE FRAME=VOID BORDER=0 cellspacing=0>\r\n<TR Align=center VAlign=center>\r\n";
  const std::string name = TextToHtmlA(E.Name());
  if (WithPhoto)
    h += "<TD><H3>" + name + "</H3></TD><TD>&nbsp;</TD>\r\n<TD><IMG SRC=\"" + TextToHtmlA(kCardPhotoSource) +
         "\"></TD>\r\n</TR>\r\n";
  else
    h += "<TD COLSPAN=2><H3>" + name + "</H3></TD>\r\n</TR>\r\n";
  // Stays empty when the contact has no birthday or it cannot be formatted, and Row then leaves
  // the line out.
  std::u16string birthday;
  TSystemTime b{};
  // Covers the formatting as well as the reading, so an Exception thrown by the caller's Birthday
  // function also costs only this one row and not the card.
  try {
    if (E.GetBirthday(b)) birthday = Birthday ? Birthday(b) : DefaultBirthday(b);
  } catch (const Exception &) {
    // A stored birthday that does not read is left off the card.
  }
  h += Row(GetLngStringDef(333, u"Name"), E.FullName());
  h += Row(GetLngStringDef(336, u"Handle"), E.Handle());
  h += Row(GetLngStringDef(363, u"Birthday"), birthday);
  h += Row(GetLngStringDef(352, u"Job title"), E.GetIdxAttr(15));
  h += Row(GetLngStringDef(353, u"Department"), E.GetIdxAttr(16));
  h += Row(GetLngStringDef(354, u"Office"), E.GetIdxAttr(17));
  h += Row(GetLngStringDef(347, u"B/Address"), AddressValue(E, 10));
  h += Row(GetLngStringDef(337, u"Address"), AddressValue(E, 0));
  h += Row(GetLngStringDef(355, u"B/Phone"), E.GetIdxAttr(18));
  h += Row(GetLngStringDef(356, u"B/Fax"), E.GetIdxAttr(19));
  h += Row(GetLngStringDef(357, u"Pager"), E.GetIdxAttr(20));
  h += Row(GetLngStringDef(342, u"Phone"), E.GetIdxAttr(5));
  h += Row(GetLngStringDef(343, u"Fax"), E.GetIdxAttr(6));
  h += Row(GetLngStringDef(344, u"Mobile"), E.GetIdxAttr(7));
  h += Row(GetLngStringDef(366, u"E-mail"), EmailList(E));
  h += Row(GetLngStringDef(358, u"B/Homepage"), E.GetIdxAttr(21));
  h += Row(GetLngStringDef(345, u"Homepage"), E.GetIdxAttr(8));
  h += Row(GetLngStringDef(359, u"Memo"), E.GetIdxAttr(22));
  h += "</TABLE>\r\n</BODY></HTML>\r\n";
  return h;
}

std::vector<std::u16string> AddressViewerEntries(const std::u16string &Addresses) {
  std::vector<std::u16string> out;
  TRFCAddressList list;
  list.AddFromString(std::u16string_view(Addresses));
  for (int i = 0; i < list.Count(); ++i) {
    TRFCAddressItem *a = list.GetAddress(i);
    std::u16string name;
    // Decoding comes before the quotes are looked at, because an encoded name shows its quotes
    // only once it is decoded.
    DecodeHeaderW(a->Name(), false, name);
    name = Trim(name);
    // The size check keeps a name that is a single quote character from counting as both its
    // opening and closing quote. The inner text is trimmed again, since spaces may stand inside
    // the quotes.
    if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"') name = Trim(name.substr(1, name.size() - 2));
    const std::u16string addr = Trim(a->AddrW());
    // An item with neither name nor address adds nothing, so separators without content give no
    // entries.
    if (!name.empty() && !addr.empty())
      out.push_back(name + u" <" + addr + u">");
    else if (!name.empty())
      out.push_back(name);
    else if (!addr.empty())
      out.push_back(addr);
  }
  return out;
}
