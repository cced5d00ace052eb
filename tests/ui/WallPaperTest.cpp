// The background control: where it draws for each position, and the window backgrounds.
#include "WallPaper.h"

#include <QTemporaryFile>
#include <QtTest>

class WallPaperTest : public QObject {
  Q_OBJECT

private Q_SLOTS:
  // Each named background must load, be 200 by 200, and be light at its centre (gray value above
  // 200).
  void windowBackgroundsAreLight200By200() {
    for (const char* name : {"main", "editor", "nstags"}) {
      const TAdvImage image = WindowBackground(name);
      QVERIFY2(!image.IsEmpty(), name);
      QCOMPARE(image.Image().size(), QSize(200, 200));
      QVERIFY(qGray(image.Image().pixel(100, 100)) > 200);
    }
  }

  // The control is 718 by 730 and the picture 200 by 200, so right and bottom offsets are 518 and
  // 530, the centre is at half of each (259, 265), and stretched fills the whole control.
  void positions_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QList<QRect>>("expected");
    const QSize image(200, 200);
    QTest::newRow("top left") << int(ipTopLeft) << QList<QRect>{QRect(QPoint(0, 0), image)};
    QTest::newRow("top right") << int(ipTopRight) << QList<QRect>{QRect(QPoint(518, 0), image)};
    QTest::newRow("bottom left") << int(ipBottomLeft) << QList<QRect>{QRect(QPoint(0, 530), image)};
    QTest::newRow("bottom right") << int(ipBottomRight) << QList<QRect>{QRect(QPoint(518, 530), image)};
    QTest::newRow("centre") << int(ipCenter) << QList<QRect>{QRect(QPoint(259, 265), image)};
    QTest::newRow("stretched") << int(ipStretched) << QList<QRect>{QRect(0, 0, 718, 730)};
  }

  // Every one of these positions yields exactly one rectangle.
  void positions() {
    QFETCH(int, position);
    QFETCH(QList<QRect>, expected);
    TWallPaper paper;
    paper.resize(718, 730);
    paper.SetAdvImage(WindowBackground("editor"));
    paper.SetImagePosition(TImagePosition(position));
    QCOMPARE(paper.DrawRects(), expected);
  }

  // Tiles keep the picture's full size even past the control's edge.
  void tilingCoversTheControlOnce() {
    TWallPaper paper;
    paper.SetAdvImage(WindowBackground("main"));
    paper.SetImagePosition(ipTiled);
    paper.resize(150, 120);  // smaller than the picture: one tile
    QCOMPARE(paper.DrawRects(), QList<QRect>{QRect(0, 0, 200, 200)});
    // At 401 wide, tiles start at x 0, 200 and 400, three in one row.
    paper.resize(401, 200);
    QCOMPARE(paper.DrawRects().size(), 3);
    paper.SetImagePosition(ipCenter);
    // Centred in 401 by 200 the offsets are (401 - 200) / 2 = 100 and 0.
    QCOMPARE(paper.DrawRects().first().topLeft(), QPoint(100, 0));  // negative offsets become 0
  }

  // Autosize gives the control the picture's size; a failed load leaves the image empty, and an
  // empty image draws nothing.
  void sizeRuleAndFailedLoads() {
    TWallPaper paper;
    paper.SetAutoSize(true);
    paper.SetAdvImage(WindowBackground("nstags"));
    QCOMPARE(paper.size(), QSize(200, 200));

    QTemporaryFile notAnImage;
    QVERIFY(notAnImage.open());
    notAnImage.write("plain text, not a picture");
    notAnImage.close();
    TAdvImage image;
    QVERIFY(!image.LoadFromFile(notAnImage.fileName()));
    QVERIFY(image.IsEmpty());
    paper.SetAdvImage(image);
    QVERIFY(paper.DrawRects().isEmpty());
    QString error;
    QVERIFY(!image.LoadFromData(QByteArray("nonsense"), &error));
    QCOMPARE(error, QStringLiteral("Could not load image. Invalid format"));
    QVERIFY(!image.LoadFromData(QByteArray(), &error));
    QCOMPARE(error, QStringLiteral("Empty image stream created"));
    QCOMPARE(TWallPaper::Version(), QStringLiteral("1.3.0.0"));
  }
};

QTEST_MAIN(WallPaperTest)
#include "WallPaperTest.moc"
