// How fast the windows answer (Google Benchmark, offscreen): a folder of 2,000 audio files
// listed by the browser's file list, a folder of 20,000 listed and its tag columns filled with
// the longest pause of the event loop meanwhile, and the editor opened on a 10 MB MP3 with a 1 MB cover,
// from its creation to its first paint with every grid filled and the cover shown.
#include "FolderListModel.h"
#include "FrmMain.h"
#include "FrmShowTags.h"
#include "TagItem.h"
#include "TagService.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <benchmark/benchmark.h>

namespace {
TTestRun* gRun = nullptr;

QString Fixture(const QString& name) { return QStringLiteral(TAGWRIGHT_TEST_DATA "/") + name; }

void BM_ListFolderOf2000Files(benchmark::State& state) {
  static const QString folder = [] {
    const QString path = gRun->Path(QStringLiteral("library"));
    QDir().mkpath(path);
    for (int i = 0; i < 2000; ++i)
      QFile::copy(Fixture(QStringLiteral("stereo.flac")), path + QStringLiteral("/track%1.flac").arg(i, 4, 10, QChar(u'0')));
    return path;
  }();
  for (auto _ : state) {
    TFolderListModel model(TFrmMain::AudioFilePatterns(), nullptr);
    model.SetFolder(folder);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_ListFolderOf2000Files)->Unit(benchmark::kMillisecond);

// From choosing the folder to the last tag column filled; "longest stall ms" is the longest gap
// between two turns of the event loop meanwhile, what a user would feel as the window hanging.
void BM_ListAndReadFolderOf20000Files(benchmark::State& state) {
  static const QString folder = [] {
    const QString path = gRun->Path(QStringLiteral("library20k"));
    QDir().mkpath(path);
    for (int i = 0; i < 20000; ++i)
      QFile::copy(Fixture(QStringLiteral("aac.m4a")), path + QStringLiteral("/track%1.m4a").arg(i, 5, 10, QChar(u'0')));
    return path;
  }();
  qint64 longest = 0;
  for (auto _ : state) {
    TFolderListModel model(TFrmMain::AudioFilePatterns(), nullptr);
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longest = std::max(longest, clock.elapsed() - last);
      last = clock.elapsed();
    });
    QEventLoop loop;
    QObject::connect(&model, &TFolderListModel::TagsRead, &loop, &QEventLoop::quit);
    clock.start();
    ticker.start(0);
    model.SetTagReading(true);
    model.SetFolder(folder);
    longest = std::max(longest, clock.elapsed() - last);  // the choice itself
    last = clock.elapsed();
    loop.exec();
    benchmark::DoNotOptimize(model.rowCount());
  }
  state.counters["longest stall ms"] = double(longest);
}
BENCHMARK(BM_ListAndReadFolderOf20000Files)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10 MB of MPEG audio behind a tag with a 1 MB JPEG cover (noise, so it stays that large).
QString LargeMp3() {
  const QString file = gRun->Path(QStringLiteral("large.mp3"));
  QByteArray audio;
  const QByteArray frames = [] {
    QFile f(Fixture(QStringLiteral("cbr.mp3")));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  while (audio.size() < 10 * 1024 * 1024) audio += frames;
  QFile out(file);
  out.open(QIODevice::WriteOnly);
  out.write(audio);
  out.close();
  QImage cover(1400, 1400, QImage::Format_RGB32);
  for (int y = 0; y < cover.height(); ++y)
    for (int x = 0; x < cover.width(); ++x) cover.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x ^ y) % 256, (x * y) % 256));
  const QString coverFile = gRun->Path(QStringLiteral("cover.jpg"));
  cover.save(coverFile, "JPG", 90);
  TTagItem item;
  item.Filename = file;
  ReadAudioTag(item, false);
  item.TrackTitle = QStringLiteral("Large");
  item.ImageFn = coverFile;
  SaveAudioTag(item);
  return file;
}

void BM_OpenEditorOnA10MBMp3WithA1MBCover(benchmark::State& state) {
  static const QString file = LargeMp3();
  state.counters["cover bytes"] = double(QFileInfo(gRun->Path(QStringLiteral("cover.jpg"))).size());
  for (auto _ : state) {
    TFrmShowTags* editor = OpenEditor({file}, 0);
    if (!QTest::qWaitForWindowExposed(editor)) state.SkipWithError("the editor was never shown");
    editor->repaint();
    state.PauseTiming();
    delete editor;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenEditorOnA10MBMp3WithA1MBCover)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  TTestRun run;
  gRun = &run;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
