#pragma once
// Conversions between the model's texts and shortcuts and Qt's.

#include <QKeySequence>
#include <QList>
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

// The Qt keys of a stored shortcut. The stored "Enter" is the key code of
// both Enter keys, while Qt names the keypad's "Enter" and the main one
// "Return": such a shortcut is both, the keypad's first (as it is written).
inline QList<QKeySequence> QtKeysOf(std::uint16_t ShortCut) {
  const QKeySequence key = QtKeyOf(ShortCut);
  QList<QKeySequence> keys{key};
  if (key.count() == 1 && key[0].key() == Qt::Key_Enter)
    keys << QKeySequence(QKeyCombination(key[0].keyboardModifiers(), Qt::Key_Return));
  return keys;
}
