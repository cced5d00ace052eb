#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

// The files of a batch command (`apply`, `fromname`, `number`, `check`) worked on one thread per
// core, each item's output printed in the input's order. Items are worked on in runs; a run ends
// before an item naming a file that an earlier item of the run names (by device and inode, so
// through any link): saves of one file keep the input's order, the later one working on what
// the earlier one wrote.
class TOrderedBatch {
public:
  // One item's work, printing through Print; true when it succeeded. It may run on any thread.
  using TWork = std::function<bool()>;

  // file: the file the item saves; empty when it names none (a line that is no edit).
  void Add(const QString& file, TWork work);
  // Works on what is left; true when every item's work succeeded.
  bool Finish();

private:
  void RunPending();

  std::vector<TWork> FRun;
  QSet<QByteArray> FFiles;
  bool FAllDone = true;
};
