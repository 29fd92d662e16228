#pragma once
// The template of filter actions: an account template that also answers the
// filter macros from the message being filtered (its filter, results and
// parameters), and can make every result usable as a file name.

#include <string>

#include "templates/account_template.h"

// The message being filtered as the filter macros see it; the filter engine
// gives its message source through this interface.
class ITemplateFilterSource {
public:
  virtual ~ITemplateFilterSource() = default;
  virtual std::u16string FilterName() = 0;
  virtual std::u16string FilterTag() = 0;
  // Result N of the filter run (0 the first); empty past the last.
  virtual std::u16string FilterResult(int N) = 0;
  virtual std::u16string UserParam(const std::u16string &Name) = 0;
  virtual void SetUserParam(const std::u16string &Name, const std::u16string &Value) = 0;
  // The value of the message's header field of that (upper-cased) name.
  virtual std::u16string HeaderField(const std::u16string &Name) = 0;
};

class TFilterTemplate : public TAccountTemplate {
public:
  TFilterTemplate(ITemplateFilterSource *ASource, bool ANormalizeResults)
      : fSource(ASource), fNormalizeResults(ANormalizeResults) {}
  const char *ClassName() const override { return "TFilterTemplate"; }
  std::u16string ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID, TMacroParams &Params) override;

private:
  ITemplateFilterSource *fSource;  // not owned
  bool fNormalizeResults;
};
