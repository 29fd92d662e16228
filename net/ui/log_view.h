#pragma once
// The read-only log view of the network windows: a plain-text pane that the
// Connection Centre and the server message manager fill line by line. The
// windows talk to it through this small interface; the plain-text editor
// control can take its place behind it.

#include <QPlainTextEdit>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class ILogView {
public:
  virtual ~ILogView() = default;
  virtual void ClearLog() = 0;
  virtual void AppendLine(const std::u16string &S) = 0;
  virtual void SetLines(const std::vector<std::u16string> &Lines) = 0;
  virtual std::u16string LogText() const = 0;
  virtual QWidget *Widget() = 0;
};

// The log view over a QPlainTextEdit: read-only, both scroll bars, no
// wrapping. Lines appended while the program is busy join the view together
// at the next turn of the event loop, so that a fetch logging a line per
// message does not lay out and paint the pane once per line.
class TPlainLogView : public QPlainTextEdit, public ILogView {
  Q_OBJECT
public:
  explicit TPlainLogView(QWidget *Parent = nullptr);
  void ClearLog() override;
  void AppendLine(const std::u16string &S) override;
  void SetLines(const std::vector<std::u16string> &Lines) override;
  // The shown lines and those still waiting to join them.
  std::u16string LogText() const override;
  QWidget *Widget() override { return this; }
  // With Hold, lines that come while the pane is not shown (its window
  // hidden) wait, the last maximumBlockCount() of them, and join the pane
  // when it shows: a hidden pane does not lay out a line per fetched message.
  void SetHoldWhileHidden(bool Hold) { fHoldWhileHidden = Hold; }
  // With a Source (which answers every line the pane is to show), lines that
  // come while the pane is held hidden are not kept at all: the pane reads
  // Source once it shows. The owner keeps the lines anyway, so a hidden pane
  // holds no second copy of a long session's log.
  void SetHiddenSource(std::function<std::vector<std::u16string>()> Source) { fHiddenSource = std::move(Source); }

protected:
  void showEvent(QShowEvent *E) override;

private:
  void AppendPending();
  bool Holding() const { return fHoldWhileHidden && !isVisible(); }

  // Takes the lines of the source in place of the pane's (Holding, with a source).
  void ReadSource();

  QStringList fPending;
  std::function<std::vector<std::u16string>()> fHiddenSource;
  // Lines came or were set while held hidden with a source: the pane reads
  // the source when it shows.
  bool fStale = false;
  bool fAppendQueued = false;
  bool fHoldWhileHidden = false;
};
