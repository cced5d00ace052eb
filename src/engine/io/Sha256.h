#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// SHA-256 of what is added, through the system's crypto library: its processor instructions hash
// about ten times as fast as Qt's portable code, and the undo journal hashes every file it keeps
// a record of (the old content and the new) before a save may touch it.
class TSha256 {
public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void AddData(QByteArrayView data);
  QByteArray Result();  // 32 bytes; the hash is then spent

  static QByteArray Of(QByteArrayView data);

private:
  struct TContext;
  std::unique_ptr<TContext> FContext;
};
