// The system clipboard under Qt for the 8-bit text helpers of the foundation.
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "foundation/clipboard.h"
#include "foundation/startup_mgr.h"

namespace {

// 8-bit text travels as the bytes of "text/plain", untouched by any codec.
class TQtClipboard : public TClipboardBackend {
public:
  void SetAnsiText(const std::string &Text) override {
    QClipboard *cb = QGuiApplication::clipboard();
    if (!cb) return;
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), QByteArray(Text.data(), static_cast<qsizetype>(Text.size())));
    cb->setMimeData(data);
  }
  bool GetAnsiText(std::string &Text) override {
    QClipboard *cb = QGuiApplication::clipboard();
    const QMimeData *data = cb ? cb->mimeData() : nullptr;
    if (!data || !data->hasFormat(QStringLiteral("text/plain"))) return false;
    QByteArray bytes = data->data(QStringLiteral("text/plain"));
    Text.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
  }
};

void InitClipbrd() { SetClipboard(std::make_unique<TClipboardX>(std::make_unique<TQtClipboard>())); }

TStartupRegistration gInitClipbrd(InitClipbrd, slmAppCreated, 570, u"InitClipbrd");

}  // namespace
