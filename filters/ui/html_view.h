#pragma once
// The HTML view of the sorting office's information panes: a read-only
// pane that shows one page of simple HTML. Windows use it through this
// small interface, so that the rendering engine's viewer can take the
// place of the plain Qt text browser behind it.

#include <QTextBrowser>

#include <functional>
#include <string>

class IHtmlView {
public:
  virtual ~IHtmlView() = default;
  virtual void SetHtml(const std::u16string &Html) = 0;
  virtual std::u16string Html() const = 0;
  // The text as shown, without markup.
  virtual std::u16string ShownText() const = 0;
  virtual QWidget *Widget() = 0;
};

class TPlainHtmlView : public QTextBrowser, public IHtmlView {
  Q_OBJECT
public:
  explicit TPlainHtmlView(QWidget *Parent = nullptr);
  void SetHtml(const std::u16string &Html) override;
  std::u16string Html() const override { return fHtml; }
  std::u16string ShownText() const override;
  QWidget *Widget() override { return this; }

private:
  std::u16string fHtml;
};

// Makes the HTML view of the panes; unset, they show a TPlainHtmlView. The
// start-up fills it with the rendering engine's view.
struct THtmlViewServices {
  std::function<IHtmlView *(QWidget *Parent)> CreateView;
};
THtmlViewServices &HtmlViewServices();
// The view the service makes, a TPlainHtmlView without one.
IHtmlView *CreateHtmlView(QWidget *Parent);
