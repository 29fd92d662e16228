#pragma once
// Conversions between the model's texts and shortcuts and Qt's.

#include <QKeySequence>
#include <QString>

#include <cstdint>
#include <string>

#include "uidef/model/shortcut_texts.h"

inline QString QtText(const std::u16string &S) { return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())); }

inline std::u16string ModelText(const QString &S) {
  return std::u16string(reinterpret_cast<const char16_t *>(S.utf16()), static_cast<std::size_t>(S.size()));
}

inline QKeySequence QtKeyOf(std::uint16_t ShortCut) {
  return QKeySequence::fromString(QString::fromStdString(ShortCutToText(ShortCut)), QKeySequence::PortableText);
}
