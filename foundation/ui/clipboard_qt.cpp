// The system clipboard under Qt: every format of the foundation's clipboard
// is one MIME type of the clipboard's QMimeData, its bytes untouched by any
// codec (8-bit text is "text/plain").
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "foundation/ui/clipboard_qt.h"
#include "foundation/startup_mgr.h"

namespace {

class TQtClipboard : public TClipboardBackend {
public:
  // Puts all formats into one QMimeData before the single setMimeData call, since each such call
  // replaces the whole clipboard content. An empty list clears the clipboard instead.
  void SetFormats(const TClipboardFormats &Formats) override {
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb) return;
    if (Formats.empty()) {
      cb->clear();
      return;
    }
    auto *data = new QMimeData;
    for (const TClipboardFormat &f : Formats)
      data->setData(QString::fromStdString(f.MimeType),
                    QByteArray(f.Data.data(), static_cast<qsizetype>(f.Data.size())));
    // The clipboard takes ownership of the object here, so it must not be deleted or changed
    // afterwards.
    cb->setMimeData(data);
  }
  bool GetFormat(const std::string &MimeType, std::string &Data) override {
    QClipboard *cb = QGuiApplication::clipboard();
    const QMimeData *data = cb ? cb->mimeData() : nullptr;
    const QString type = QString::fromStdString(MimeType);
    // An absent type has to be told apart from an empty one, because data() gives an empty array
    // for both. On false, Data keeps its old value.
    if (!data || !data->hasFormat(type)) return false;
    const QByteArray bytes = data->data(type);
    // The explicit length keeps zero bytes inside the data.
    Data.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
  }
  std::vector<std::string> FormatTypes() override {
    QClipboard *cb = QGuiApplication::clipboard();
    const QMimeData *data = cb ? cb->mimeData() : nullptr;
    std::vector<std::string> types;
    if (data)
      for (const QString &type : data->formats()) types.push_back(type.toStdString());
    return types;
  }
};

// The backend holds no state: each method asks Qt for the clipboard afresh and copes with getting
// none.
void InitClipbrd() { SetClipboard(std::make_unique<TClipboardX>(std::make_unique<TQtClipboard>())); }

TStartupRegistration gInitClipbrd(InitClipbrd, slmAppCreated, 570, u"InitClipbrd");

}  // namespace

std::unique_ptr<TClipboardBackend> CreateQtClipboardBackend() { return std::make_unique<TQtClipboard>(); }
