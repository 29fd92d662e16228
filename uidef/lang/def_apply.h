#pragma once
// Applying accepted definitions to the property model: each top-level
// declaration of a parsed text becomes collections, properties, layouts,
// layout collections and modification lists, always through the property
// manager and its objects. What the language accepts without effect (named
// rules, enable and mask actions, when clauses, "need restart", "rgb"
// defaults, a top-level value set) is skipped without a message.

#include <cstdint>
#include <string>

#include "uidef/lang/def_parser.h"

// The user-interface settings that "user context" statements assign; the
// controller and the user's definition file read them.
struct TDefUserContexts {
  std::u16string Theme;
  int ToolbarCaptionMode = 0;
  int SimpleToolbarIcons = 0;
  int SimpleShortcutAssign = 0;
};
TDefUserContexts &DefUserContexts();

// The value of an integer value node: the number, or the name hash of a crc32 string.
std::int32_t DefIntValue(const TDefNode &Node);

// Applies one declaration of Tree to the property model.
void ApplyDefDeclaration(const TDefTree &Tree, const TDefNode &Declaration);
