#pragma once
// The account's six message templates as the "Account Properties" window
// edits them (one position per template page, the text "Restore Default
// Template" puts back), and the postponed-sending presets in their stored
// form: each description and its postponement, each followed by U+0001.

#include <array>
#include <string>
#include <vector>

class TUser;

// The template positions, one per page.
enum TAccountTemplatePos : int { atpNew, atpReply, atpForward, atpConfirm, atpSave, atpQReply, atpCount };

// The template position of a page number (-1 for a page without a template).
int AccountTemplatePosOfPage(int Page);
// The text "Restore Default Template" puts at a position.
std::u16string DefaultAccountTemplate(int Pos);
// The account's six templates, by position.
std::array<std::u16string, atpCount> AccountTemplates(TUser &U);
// Stores the six templates, each without its trailing line breaks.
void StoreAccountTemplates(TUser &U, const std::array<std::u16string, atpCount> &Templates);

// One postponed-sending preset: its description and the postponement text.
struct TPostponedPreset {
  std::u16string Description, Parameter;
  bool operator==(const TPostponedPreset &) const = default;
};
// The presets of a stored value, in order; a last description without its
// parameter is dropped.
std::vector<TPostponedPreset> ParsePostponedPresets(const std::u16string &Value);
// The stored value of the presets (empty for none).
std::u16string PostponedPresetsValue(const std::vector<TPostponedPreset> &Presets);
