/*
 * Builds dialog requests for messages to the user, logs each message through the optional log, and
 * hands the request to the presenter. Each request gets its caption and half-screen bounds from
 * Request and a centred HTML body that starts with the picture tag for its kind. ShowSMD wraps Ask
 * with one or two buttons, and TLogFile reports its own failures back through ShowSMD.
 */
#include "MessageDialogs.h"

#include "LogFile.h"
#include "UnitRoutines.h"

QString HandleHTMLescapeChars(const QString& text) {
  QString escaped = text;
  // The ampersand is replaced first so that later entities are not escaped again: "<" becomes
  // "&lt;", not "&amp;lt;".
  escaped.replace(u'&', QStringLiteral("&amp;"));
  escaped.replace(u'<', QStringLiteral("&lt;"));
  escaped.replace(u'>', QStringLiteral("&gt;"));
  escaped.replace(u'"', QStringLiteral("&quot;"));
  return escaped;
}

QString PictureTag(int msgType) {
  static const char* const kPictures[] = {"Warning3", "Question", "Error4", "Information"};
  // A kind outside 1 to 4 gets no picture.
  if (msgType < 1 || msgType > 4) return {};
  return QStringLiteral("<IMG src=\"%1\" width=\"32\" height=\"32\"><BR>").arg(QLatin1String(kPictures[msgType - 1]));
}

void DialogBounds(TDialogRequest& request, int screenWidth, int screenHeight) {
  // For example, a width of 1366 gives 683, and 1365 gives 682.5, which rounds to the even 682.
  request.MaxWidth = int(RoundHalfEven(screenWidth * 0.5));
  request.MaxHeight = int(RoundHalfEven(screenHeight * 0.5));
}

TDialogRequest TMessageDialogs::Request(const QString& caption) const {
  TDialogRequest request;
  request.Caption = caption;
  DialogBounds(request, FScreenWidth, FScreenHeight);
  return request;
}

bool TMessageDialogs::ShowSMD(int msgType, const QString& btn1, const QString& btn2, const QString& text1,
                              const QString& text2) {
  QStringList buttons{btn1};
  // An empty second caption gives a one-button dialog.
  if (!btn2.isEmpty()) buttons << btn2;
  // True only for the first button; the second button and a closed dialog (-1) both give false.
  return Ask(msgType, buttons, text1, text2) == 0;
}

int TMessageDialogs::Ask(int msgType, const QStringList& buttons, const QString& text1, const QString& text2,
                         const QString& checkBox, bool* checked) {
  // The early-exit message is not logged: the log may be what failed.
  if (FLog && buttons.value(0) != QLatin1String("Exit Program"))
    FLog->WriteToLog(QStringLiteral("TDM.ShowSMD"), text1 + u'*' + text2);
  TDialogRequest request = Request(FName);
  request.Buttons = buttons;
  request.CheckBox = checkBox;
  request.Checked = checked;
  request.Body = QStringLiteral("<P align=\"center\">") + PictureTag(msgType) + text1 +
                 (text2.isEmpty() ? QString() : QStringLiteral("<BR>") + text2) + QStringLiteral("</P>");
  return FPresenter.Present(request);
}

bool TMessageDialogs::ShowMsgError(const QString& errorMessage, const QString& text1) {
  if (FLog) FLog->WriteToLog(QStringLiteral("TDM.ShowMsgError"), text1 + u'*' + errorMessage);
  TDialogRequest request = Request(FName);
  request.Buttons << QStringLiteral("OK");
  // Always uses the error picture, with the error message on a second line.
  request.Body = QStringLiteral("<P align=\"center\">") + PictureTag(3) + text1 +
                 (errorMessage.isEmpty() ? QString() : QStringLiteral("<BR>") + errorMessage) + QStringLiteral("</P>");
  return FPresenter.Present(request) == 0;
}

void TMessageDialogs::ShowSMD2(const QString& heading, const QString& text) {
  if (FLog) FLog->WriteToLog(QStringLiteral("TDM.ShowSMD2"), heading + u'*' + text);
  // An empty heading falls back to the program name. The text is used as the body as given, with
  // no picture and no centring.
  TDialogRequest request = Request(heading.isEmpty() ? FName : heading);
  request.Buttons << QStringLiteral("OK");
  request.Body = text;
  FPresenter.Present(request);
}
