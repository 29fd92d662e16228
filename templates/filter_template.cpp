/*
 * Answers the filter macros from the message source given to the constructor and passes everything
 * else on to TAccountTemplate. Every path leaves its text in one variable, so the file-name
 * clean-up at the end covers inherited macros as well.
 */
#include "templates/filter_template.h"

#include "foundation/files_paths.h"
#include "foundation/text_utils.h"

std::u16string TFilterTemplate::ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID,
                                             TMacroParams &Params) {
  // Worked out on the first call only; later calls just compare numbers.
  static const std::uint32_t kName = MacroNameID(u"FILTERNAME");
  static const std::uint32_t kTag = MacroNameID(u"FILTERTAG");
  static const std::uint32_t kResults = MacroNameID(u"FILTERRESULTS");
  static const std::uint32_t kUserParams = MacroNameID(u"USERPARAMS");
  static const std::uint32_t kSetUserParam = MacroNameID(u"SETUSERPARAM");
  static const std::uint32_t kHeaderField = MacroNameID(u"HEADERFIELD");
  std::u16string r;
  if (fSource && MacroID == kName) {
    r = fSource->FilterName();
  } else if (fSource && MacroID == kTag) {
    r = fSource->FilterTag();
  } else if (fSource && MacroID == kResults) {
    // The parameters only count the results wanted; their texts are not read.
    int n = Params.Count() == 0 ? 1 : Params.Count();
    for (int k = 0; k < n; ++k) r += fSource->FilterResult(k);
  } else if (fSource && MacroID == kUserParams) {
    for (int k = 0; k < Params.Count(); ++k) r += fSource->UserParam(Params.Get(k));
  } else if (fSource && MacroID == kSetUserParam) {
    // With fewer than two parameters nothing is stored; the macro itself yields no text.
    if (Params.Count() >= 2) fSource->SetUserParam(Params.Get(0), Params.Get(1));
  } else if (fSource && MacroID == kHeaderField) {
    r = fSource->HeaderField(UpperCaseW(Params.Get(0)));
  } else {
    // Without a source the filter macros land here too.
    r = TAccountTemplate::ProcessMacro(AMacro, MacroID, Params);
  }
  // Cleans one macro's result at a time: Work: invoices comes out as Work_ invoices.
  if (fNormalizeResults && !r.empty()) {
    std::u16string safe;
    SanitizeFileName(r, safe);
    r = safe;
  }
  return r;
}
