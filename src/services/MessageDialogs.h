#pragma once

#include "MessageSink.h"

#include <QString>
#include <QStringList>

class TLogFile;

// A message as a dialog shows it: caption, HTML body (the subset: centred paragraph, <B>, <BR>,
// named pictures "Warning3", "Question", "Error4", "Information"), button captions and bounds.
struct TDialogRequest {
  QString Caption;
  QString Body;
  QStringList Buttons;  // one to three
  QString CheckBox;      // a check box's caption under the text ("Don't ask again"); none when empty
  bool* Checked = nullptr;  // where the presenter leaves the check box's state
  int MinWidth = 200, MinHeight = 100, MaxWidth = 0, MaxHeight = 0, Margin = 12;
};

// Shows a request and tells which button ended it: 0 the first, 1 the second, -1 none (closed).
// The program's presenter is the modal dialog of the windows; tests answer through their own.
class TDialogPresenter {
public:
  virtual ~TDialogPresenter() = default;
  virtual int Present(const TDialogRequest& request) = 0;
};

// "&", "<", ">" and the double quotation mark as HTML entities, in that order.
QString HandleHTMLescapeChars(const QString& text);
// The picture tag that starts a message of kind 1 warning, 2 question, 3 error, 4 information.
QString PictureTag(int msgType);
// Half the screen in each direction, halves rounded to even.
void DialogBounds(TDialogRequest& request, int screenWidth, int screenHeight);

// The data module's message dialogs: every message to the user passes here and is logged.
class TMessageDialogs : public TMessageSink {
public:
  TMessageDialogs(TDialogPresenter& presenter, TLogFile* log, QString programName, int screenWidth, int screenHeight)
      : FPresenter(presenter), FLog(log), FName(std::move(programName)), FScreenWidth(screenWidth),
        FScreenHeight(screenHeight) {}

  bool ShowSMD(int msgType, const QString& btn1, const QString& btn2, const QString& text1,
               const QString& text2) override;
  // A question with up to three answers: the pressed button's index, -1 when the dialog was
  // closed. With a check box caption, its state is left in *checked.
  int Ask(int msgType, const QStringList& buttons, const QString& text1, const QString& text2,
          const QString& checkBox = QString(), bool* checked = nullptr);
  bool ShowMsgError(const QString& errorMessage, const QString& text1);
  void ShowSMD2(const QString& heading, const QString& text);

private:
  TDialogRequest Request(const QString& caption) const;

  TDialogPresenter& FPresenter;
  TLogFile* FLog;
  QString FName;
  int FScreenWidth, FScreenHeight;
};

// The run's message dialogs (the data module's).
TMessageDialogs& Dialogs();
