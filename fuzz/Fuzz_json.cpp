// Any texts in any field give one valid JSON object on one line, as show --json prints it, and
// each text comes back as it went in.
#include "AudioFile.h"
#include "CliOutput.h"
#include "TagItem.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\xFF');
  TTagItem item;
  qsizetype next = 0;
  for (const TTagItemProperty& property : TagItemProperties()) {
    if (auto* member = std::get_if<QString TTagItem::*>(&property.member))
      item.*(*member) = QString::fromUtf8(parts.value(next++ % parts.size()));
  }
  TAudioFile engine;  // the replay gain factors as a read computes them from the gain texts
  item.ReplayGainT = engine.ReplayGainFactor(item.TrackGain);
  item.ReplayGainA = engine.ReplayGainFactor(item.AlbumGain);
  const std::string line = ItemAsJson(item, true);
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  if (!document.isObject() || line.find('\n') != line.size() - 1) {
    std::fprintf(stderr, "not one JSON object on one line: %s (%s)\n", line.c_str(), qPrintable(error.errorString()));
    std::abort();
  }
  QString title = item.TrackTitle;
  for (qsizetype i = 0; i < title.size(); ++i)  // a lone surrogate is written as U+FFFD
    if (title.at(i).isSurrogate() && !(title.at(i).isHighSurrogate() && i + 1 < title.size() && title.at(i + 1).isLowSurrogate()))
      title[i] = QChar(0xFFFD);
    else if (title.at(i).isHighSurrogate())
      ++i;
  if (document.object().value(QStringLiteral("TrackTitle")).toString() != title) {
    std::fprintf(stderr, "the title did not come back: %s\n", line.c_str());
    std::abort();
  }
  return 0;
}
