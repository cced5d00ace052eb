#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// What the browser's tag columns show of one file, or why it could not be read.
struct TTagColumnValues {
  QString Path;
  QStringList Values;  // Title, Artist, Album, Track, Year, Genre, Duration, Problems
  int DurationSecs = 0;
  QString Error;
  qint64 Size = 0;  // the file as it was read, to tell a later change
  QDateTime Modified;
};

// The tag columns' captions, in their order.
constexpr int kTagColumnCount = 8;
QStringList TagColumnCaptions();

// Reads files' tags with the engine on one thread per core and hands each file's values to the
// receiver in the files' order as they come, a slice of at most kSliceMs at a time, so the
// window answers while a large folder fills. A new Read, Stop or the reader's end stops the
// pass under way.
class TTagColumnReader : public QObject {
  Q_OBJECT
public:
  explicit TTagColumnReader(QObject* parent = nullptr) : QObject(parent) {}
  ~TTagColumnReader() override { Stop(); }

  void Read(const QStringList& paths);
  void Stop();
  bool Busy() const { return FPending > 0; }
  static constexpr int kSliceMs = 20;

Q_SIGNALS:
  void FileRead(const TTagColumnValues& values);
  void AllRead();

private:
  bool Queue(TTagColumnValues& values);
  void Drain();

  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::mutex FLock;  // guards the three below
  std::condition_variable FRoom;
  std::deque<TTagColumnValues> FReady;  // read, not yet handed on; bounded by kMaxReady
  bool FDrainPosted = false;
  int FPass = 0;
  int FPending = 0;
};
