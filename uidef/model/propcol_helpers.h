#pragma once
// Helpers over a window's property collection that do nothing (or give an
// empty text, false or 0) for a missing collection or an unknown id. An
// assignment given a client keeps that client silent while it runs, so that
// the client does not hear of its own change.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "uidef/model/collections.h"
#include "uidef/model/properties.h"

// A window's client of its own collection: each change goes to OnChange
// until Detach, which the window calls when it goes before the collection.
class TWindowPropertyClient : public IPropertyClient {
public:
  explicit TWindowPropertyClient(std::function<void(TProperty &)> OnChange) : fOnChange(std::move(OnChange)) {}
  void PropertyValueChanged(TProperty &P, std::uint32_t) override {
    if (fOnChange) fOnChange(P);
  }
  void Detach() { fOnChange = nullptr; }

private:
  std::function<void(TProperty &)> fOnChange;
};

void PropColEnableProps(TPropertyCollection *Col, const std::vector<std::uint32_t> &Ids, bool State);
void PropColShowProps(TPropertyCollection *Col, const std::vector<std::uint32_t> &Ids, bool Show);
void PropColAssignColor(TPropertyCollection *Col, std::uint32_t Id, std::uint32_t Color,
                        const TPropertyClientRef &Client = nullptr);
void PropColAssignInt(TPropertyCollection *Col, std::uint32_t Id, std::intptr_t Value,
                      const TPropertyClientRef &Client = nullptr);
void PropColAssignText(TPropertyCollection *Col, std::uint32_t Id, const std::u16string &Text,
                       const TPropertyClientRef &Client = nullptr);
void PropColAssignBool(TPropertyCollection *Col, std::uint32_t Id, bool Value,
                       const TPropertyClientRef &Client = nullptr);
// The NAME and SIZE parts of a font property.
void PropColAssignFontName(TPropertyCollection *Col, std::uint32_t Id, const std::u16string &Name);
void PropColAssignFontSize(TPropertyCollection *Col, std::uint32_t Id, int Size);
std::u16string PropColGetText(TPropertyCollection *Col, std::uint32_t Id);
bool PropColGetBool(TPropertyCollection *Col, std::uint32_t Id);
std::intptr_t PropColGetInt(TPropertyCollection *Col, std::uint32_t Id);
std::uint32_t PropColGetDWord(TPropertyCollection *Col, std::uint32_t Id);
// Selects each value in a selection property.
void PropColSelectValues(TPropertyCollection *Col, std::uint32_t Id, const std::vector<std::intptr_t> &Values);
