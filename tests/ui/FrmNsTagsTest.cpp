// The non-standard tags window on the lists the engine hands over.
#include "FrmNsTags.h"
#include "FrmShowTags.h"
#include "UiTestSupport.h"

#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

class FrmNsTagsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TTestRun> run;

private Q_SLOTS:
  void init() { run = std::make_unique<TTestRun>(); }
  void cleanup() {
    DeleteAllWindows();
    run.reset();
  }

  // Each row holds parallel lists of names and values; the cases cover separators inside a value,
  // an empty value, a value on two lines, and more entries than the grid's minimum row count.
  void rows_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("two entries") << QStringList{"Rating", "MOOD"} << QStringList{"5", "calm"};
    QTest::newRow("value with = and ;") << QStringList{"URL"} << QStringList{"http://x.org/?a=b;c=d"};
    QTest::newRow("empty value") << QStringList{"JUSTANAME"} << QStringList{""};
    QTest::newRow("two lines, shown whole") << QStringList{"COMM:notes"} << QStringList{"first line\nsecond line"};
    QStringList names, values;
    for (int i = 1; i <= 12; ++i) {
      names << QStringLiteral("N%1").arg(i);
      values << QStringLiteral("v%1").arg(i);
    }
    QTest::newRow("twelve") << names << values;
  }

  void rows() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    QList<TNsItem> items;
    // Names and values are paired by index into the list the window takes.
    for (qsizetype i = 0; i < names.size(); ++i) items.append({names[i], values[i]});
    auto* window = new TFrmNsTags(items);
    window->show();
    QTableWidget* grid = window->Grid();
    // The grid has at least 9 rows: two entries still give 9 rows, while twelve give 12.
    QCOMPARE(grid->rowCount(), std::max<int>(9, int(names.size())));
    for (int row = 0; row < names.size(); ++row) {
      QCOMPARE(grid->item(row, 0)->text(), names[row]);
      QCOMPARE(grid->item(row, 1)->text(), values[row]);
      QCOMPARE(grid->item(row, 1)->toolTip(), values[row]);
      // Names are right-aligned and values left-aligned; only the horizontal part of the alignment
      // is compared.
      QCOMPARE(grid->item(row, 0)->textAlignment() & Qt::AlignHorizontal_Mask, int(Qt::AlignRight));
      QCOMPARE(grid->item(row, 1)->textAlignment() & Qt::AlignHorizontal_Mask, int(Qt::AlignLeft));
      // A name is bold only when it is not empty.
      QCOMPARE(grid->item(row, 0)->font().bold(), !names[row].isEmpty());
      // A value on two lines gets a taller row so it is shown whole.
      if (values[row].contains(u'\n')) QVERIFY(grid->rowHeight(row) > 17);
    }
    // The status bar message starts with a space and ends with the number of entries.
    QCOMPARE(window->StatusBar()->currentMessage(), QStringLiteral(" Non-standard tag(s) found: %1").arg(names.size()));
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Tagname"));
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Value"));
  }

  void keepsItsSizeForTheNextTime() {
    // The size a window had when it closed is used for the next window, even for one with an empty
    // list.
    QPointer<TFrmNsTags> window = new TFrmNsTags({{QStringLiteral("A"), QStringLiteral("1")}});
    window->show();
    window->resize(520, 340);
    window->close();
    // Closing deletes the window; the test waits for that so the size has been kept.
    QTRY_VERIFY(!window);
    auto* again = new TFrmNsTags({});
    QCOMPARE(again->size(), QSize(520, 340));
  }

  void fitsTheValueColumnAndClosesOnEscape() {
    QPointer<TFrmNsTags> window = new TFrmNsTags({{QStringLiteral("A"), QStringLiteral("1")}});
    window->show();
    window->resize(400, 300);
    // The two columns plus 4 pixels fill the viewport, so the value column takes the rest of the
    // width; this is polled because the resize takes effect through events.
    QTRY_COMPARE(window->Grid()->columnWidth(0) + window->Grid()->columnWidth(1) + 4, window->Grid()->viewport()->width());
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!window);
  }

  void theEditorOpensItForFilesWithSuchTags() {
    const QString flac = run->Copy(QStringLiteral("many-unknown.flac"), QStringLiteral("n.flac"));
    // The file is copied from a sample with many unknown tags, and the editor shows the button
    // because the file has such tags.
    TFrmShowTags* editor = OpenEditor({flac}, 0);
    QToolButton* button = editor->ToolButton(QStringLiteral("btnNsTags"));
    QVERIFY(button->isVisible());
    // The button opens the window modally, so the checks are queued on a zero timer before the
    // click.
    QTimer::singleShot(0, this, [] {
      auto* window = qobject_cast<TFrmNsTags*>(QApplication::activeModalWidget());
      QVERIFY(window);
      QVERIFY(window->StatusBar()->currentMessage().startsWith(QStringLiteral(" Non-standard tag(s) found: ")));
      QVERIFY(window->Grid()->item(0, 0) && !window->Grid()->item(0, 0)->text().isEmpty());  // the file's list
      window->close();
    });
    button->click();
  }
};

QTEST_MAIN(FrmNsTagsTest)
#include "FrmNsTagsTest.moc"
