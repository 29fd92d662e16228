#include "widgets/address_search_texts.h"

#include "foundation/messages.h"

void FillAddressSearchTexts(std::vector<std::vector<std::u16string>> &Vals, std::vector<std::u16string> &BoxStrs) {
  if (Vals.size() < 3) Vals.resize(3);
  Vals[1] = {GetLngStringDef(333, u"Name"),         GetLngStringDef(366, u"E-mail"),
             GetLngStringDef(342, u"Phone"),        GetLngStringDef(343, u"Fax"),
             GetLngStringDef(357, u"Pager"),        GetLngStringDef(370, u"Organisation"),
             GetLngStringDef(371, u"Organisational unit"), GetLngStringDef(338, u"City"),
             GetLngStringDef(339, u"State"),        GetLngStringDef(341, u"Country")};
  Vals[2] = {GetLngStringDef(372, u"Present"),     GetLngStringDef(373, u"Not Present"),
             GetLngStringDef(374, u"Equals"),      GetLngStringDef(375, u"Not equals"),
             GetLngStringDef(376, u"Begins with"), GetLngStringDef(377, u"Ends with"),
             GetLngStringDef(378, u"Sounds like")};
  BoxStrs = {GetLngStringDef(379, u"Match of"), GetLngStringDef(176, u"Location"), GetLngStringDef(177, u"Presence")};
}
