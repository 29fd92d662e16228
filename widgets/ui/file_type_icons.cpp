/*
 * Turns an extension into a MIME type, looks up that type's icon in the current theme and appends
 * it to one list that lives as long as the program; an index stays valid because nothing is
 * removed.
 */
#include "widgets/ui/file_type_icons.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <vector>

namespace {

std::vector<QIcon> &Icons() {
  static std::vector<QIcon> icons;
  return icons;
}

}  // namespace

bool AddFileTypeIcon(const std::u16string &Ext) {
  if (Ext.size() < 2 || Ext.front() != u'.') return false;
  // The type is told by the name alone: no file is read.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("name") + QString::fromStdU16String(Ext),
                                                         QMimeDatabase::MatchExtension);
  // The default type, application/octet-stream, is Qt's answer for an unknown name.
  if (!type.isValid() || type.isDefault()) return false;
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  if (icon.isNull()) return false;
  Icons().push_back(icon);
  return true;
}

QIcon FileTypeIcon(int Index) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= Icons().size()) return QIcon();
  return Icons()[static_cast<std::size_t>(Index)];
}
