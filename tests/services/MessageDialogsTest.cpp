/*
 * Tests TMessageDialogs, which turns a kind, buttons and two texts into an HTML body and a request
 * for a TDialogPresenter. It sizes the dialog from the screen size it was given and logs what it
 * shows. AnsweringPresenter returns a preset button index, so the boolean result can be checked
 * for each answer.
 */
#include "LogFile.h"
#include "MessageDialogs.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {
// Answers every dialog with a chosen button and keeps what was asked.
struct AnsweringPresenter : TDialogPresenter {
  int Present(const TDialogRequest& request) override {
    asked.push_back(request);
    return answer;
  }
  int answer = 0;
  std::vector<TDialogRequest> asked;
};
}  // namespace

TEST(MessageDialogs, BodyButtonsResultAndLogLine) {
  QTemporaryDir dir;
  TLogFile log(dir.filePath(QStringLiteral("log.txt")), nullptr);
  AnsweringPresenter presenter;
  // The maximum size is half the given screen: 1366 / 2 = 683 and 768 / 2 = 384. The minimum stays
  // 200 × 100.
  TMessageDialogs dialogs(presenter, &log, QStringLiteral("Tagwright"), 1366, 768);
  // LogMode is global, so it is set back to false by hand at the end.
  LogMode = true;
  EXPECT_TRUE(dialogs.ShowSMD(3, QStringLiteral("OK"), QString(), QStringLiteral("A"), QString()));
  const TDialogRequest& request = presenter.asked.back();
  EXPECT_EQ(request.Caption, QLatin1String("Tagwright"));
  EXPECT_EQ(request.Body, QLatin1String("<P align=\"center\"><IMG src=\"Error4\" width=\"32\" height=\"32\"><BR>A</P>"));
  EXPECT_EQ(request.Buttons, QStringList{QStringLiteral("OK")});
  EXPECT_EQ((std::array{request.MaxWidth, request.MaxHeight, request.MinWidth, request.MinHeight}),
            (std::array{683, 384, 200, 100}));
  // The shown text reaches the log followed by an asterisk.
  EXPECT_TRUE(QString::fromUtf8(ReadAll(log.FileName())).contains(QStringLiteral("TDM.ShowSMD                    - A*")));

  presenter.answer = 1;
  // Only index 0, the first button, gives true; the second button and a closed dialog (-1) both
  // give false. The two texts are joined with <BR>.
  EXPECT_FALSE(dialogs.ShowSMD(2, QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Sure?"), QStringLiteral("Really")));
  EXPECT_EQ(presenter.asked.back().Buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
  EXPECT_TRUE(presenter.asked.back().Body.endsWith(QLatin1String("Sure?<BR>Really</P>")));
  presenter.answer = -1;  // closed
  EXPECT_FALSE(dialogs.ShowSMD(2, QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("x"), QString()));

  const qsizetype before = ReadAll(log.FileName()).size();
  presenter.answer = 0;
  // Kind 0 is neither logged nor given a picture.
  dialogs.ShowSMD(0, QStringLiteral("Exit Program"), QString(), QStringLiteral("Gone"), QString());
  EXPECT_EQ(ReadAll(log.FileName()).size(), before);  // not logged
  EXPECT_EQ(presenter.asked.back().Body, QLatin1String("<P align=\"center\">Gone</P>"));  // no picture
  LogMode = false;
}

TEST(MessageDialogs, ErrorAndPlainDialogsBoundsAndEscaping) {
  AnsweringPresenter presenter;
  TMessageDialogs dialogs(presenter, nullptr, QStringLiteral("Tagwright"), 1365, 767);
  EXPECT_TRUE(dialogs.ShowMsgError(QStringLiteral("disk full"), QStringLiteral("Saving failed")));
  EXPECT_TRUE(presenter.asked.back().Body.endsWith(QLatin1String("Saving failed<BR>disk full</P>")));
  EXPECT_EQ(presenter.asked.back().MaxWidth, 682);
  // Halves are rounded to even: 1365 / 2 = 682.5 gives 682, and 767 / 2 = 383.5 gives 384.
  EXPECT_EQ(presenter.asked.back().MaxHeight, 384);  // 383.5 to even
  // An empty caption falls back to the program caption, and the body is passed on unescaped.
  dialogs.ShowSMD2(QString(), QStringLiteral("<B>notes</B>"));
  EXPECT_EQ(presenter.asked.back().Caption, QLatin1String("Tagwright"));
  EXPECT_EQ(presenter.asked.back().Body, QLatin1String("<B>notes</B>"));
  EXPECT_EQ(HandleHTMLescapeChars(QStringLiteral("a<b>&\"c\"")), QLatin1String("a&lt;b&gt;&amp;&quot;c&quot;"));
  EXPECT_TRUE(PictureTag(5).isEmpty());
  EXPECT_TRUE(PictureTag(1).contains(QLatin1String("Warning3")));
}
