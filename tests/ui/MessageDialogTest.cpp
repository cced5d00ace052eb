// The message dialog as a real window, offscreen.
#include "MessageDialog.h"

#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

class MessageDialogTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void showsBodyPicturesAndButtons() {
    TDialogRequest request;
    request.Caption = QStringLiteral("Tagwright");
    request.Body = QStringLiteral("<P align=\"center\"><IMG src=\"Error4\" width=\"32\" height=\"32\"><BR><B>Bold</B><BR>second</P>");
    request.Buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
    request.MaxWidth = 683;
    request.MaxHeight = 384;
    TMessageDialog dialog(request);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tagwright"));
    QVERIFY(dialog.Body()->toPlainText().contains(QStringLiteral("Bold")));
    QVERIFY(!dialog.Body()->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("Error4"))).isNull());
    QVERIFY(dialog.width() <= 683 && dialog.width() >= 200);
    QVERIFY(dialog.height() <= 384 && dialog.height() >= 100);
    const auto buttons = dialog.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 2);
  }

  void reportsTheButtonThatEndedIt_data() {
    QTest::addColumn<int>("press");
    QTest::newRow("first") << 0;
    QTest::newRow("second") << 1;
    QTest::newRow("closed") << -1;
  }

  void reportsTheButtonThatEndedIt() {
    QFETCH(int, press);
    TDialogRequest request;
    request.Body = QStringLiteral("Sure?");
    request.Buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
    request.MaxWidth = 600;
    request.MaxHeight = 400;
    TMessageDialog dialog(request);
    QTimer::singleShot(0, &dialog, [&] {
      if (press < 0) {
        dialog.reject();
        return;
      }
      for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == request.Buttons.at(press)) button->click();
    });
    dialog.exec();
    QCOMPARE(dialog.PressedButton(), press);
  }
};

QTEST_MAIN(MessageDialogTest)
#include "MessageDialogTest.moc"
