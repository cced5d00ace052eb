// The message dialog as a real window, offscreen.
#include "MessageDialog.h"

#include <QAbstractTextDocumentLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

class MessageDialogTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // The caption must become the window title, the body must render as rich text with the "Error4"
  // picture registered as a document resource, the size must stay between 200x100 and the
  // request's maximum, and there must be one push button for each requested button.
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

  // The dialog grows to its text within the bounds: a long line is not wrapped word by word, and
  // everything shows without a scroll bar.
  void sizesItselfToItsText() {
    for (const QString& body : {QStringLiteral("Short."),
                                QStringLiteral("<B>Checking for updates</B><BR>") + QStringLiteral("a longer explanation ").repeated(12)}) {
      TDialogRequest request;
      request.Body = body;
      request.Buttons = {QStringLiteral("Continue")};
      request.MaxWidth = 683;
      request.MaxHeight = 384;
      TMessageDialog dialog(request);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      QTextDocument* document = dialog.Body()->document();
      // The +1 allows for rounding between the document's fractional size and the viewport's whole
      // pixels.
      QVERIFY2(document->size().height() <= dialog.Body()->viewport()->height() + 1, qPrintable(body));
      QVERIFY2(document->size().width() <= dialog.Body()->viewport()->width() + 1, qPrintable(body));
      // Integer division of the laid-out height by the default font's line spacing counts lines: a
      // height of 70 with a spacing of 17 gives 4. The long body must therefore be laid out wide
      // rather than wrapped into a narrow column.
      const int lines = document->documentLayout()->documentSize().height() / QFontMetrics(document->defaultFont()).lineSpacing();
      QVERIFY2(lines <= 4, qPrintable(QStringLiteral("%1 lines, dialog %2, viewport %3, doc %4").arg(lines).arg(dialog.width()).arg(dialog.Body()->viewport()->width()).arg(document->size().width())));
      QVERIFY(dialog.width() <= 683);
    }
  }

  // Each row is the index of the button to press; -1 means the dialog is closed without any
  // button.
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
    // A zero-delay timer fires only after exec() has entered its event loop, so the press reaches
    // a dialog that is already running modally.
    QTimer::singleShot(0, &dialog, [&] {
      if (press < 0) {
        dialog.reject();
        return;
      }
      // Buttons are matched by their text against the request's list, so the captions must be
      // different from one another.
      for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == request.Buttons.at(press)) button->click();
    });
    dialog.exec();
    // The pressed index must come back unchanged, or -1 after reject().
    QCOMPARE(dialog.PressedButton(), press);
  }
};

QTEST_MAIN(MessageDialogTest)
#include "MessageDialogTest.moc"
