#include "Mp4ItemOrder.h"

#include "EngineError.h"
#include "FileReader.h"
#include "Mp4Atoms.h"
#include "NativeFile.h"

#include <QHash>
#include <QtEndian>
#include <algorithm>
#include <deque>

namespace {
const QByteArrayList kListPath = {"moov", "udta", "meta", "ilst"};

// The item's name; a freeform item's bytes are bounded by the list's (CheckMp4TagBounds).
QByteArray ItemName(TFileSource& file, const TMp4Atom& item) {
  if (item.type == "gnre") return "\xA9gen";  // TagLib writes a numbered genre as text
  if (item.type != "----") return item.type;
  QByteArray name = item.type;
  for (qint64 pos = item.Body(); pos + 8 <= item.End();) {
    const QByteArray head = file.ReadAt(pos, 8);
    const qint64 size = head.size() == 8 ? qFromBigEndian<quint32>(head.constData()) : 0;
    if (size < 8 || size > item.End() - pos) break;
    if (head.mid(4, 4) == "mean" || head.mid(4, 4) == "name") name += file.ReadAt(pos, size);
    pos += size;
  }
  return name;
}
}  // namespace

std::vector<QByteArray> Mp4ItemOrder(TFileSource& file) {
  std::vector<QByteArray> order;
  for (const TMp4Atom& item : Mp4ChildrenAt(file, kListPath)) order.push_back(ItemName(file, item));
  return order;
}

void RestoreMp4ItemOrder(const QString& path, const std::vector<QByteArray>& order) {
  TFileSource copy(path);
  const std::vector<TMp4Atom> items = Mp4ChildrenAt(copy, kListPath);
  if (items.empty()) return;
  // An item's rank: where its name first stands in the file's order, counting each name's
  // earlier copies, so that several items of one name keep theirs.
  QHash<QByteArray, std::deque<size_t>> places;
  for (size_t j = 0; j < order.size(); ++j) places[order[j]].push_back(j);
  std::vector<std::pair<size_t, size_t>> ranked;  // (rank, index in the copy)
  for (size_t i = 0; i < items.size(); ++i) {
    std::deque<size_t>& free = places[ItemName(copy, items[i])];
    ranked.emplace_back(free.empty() ? order.size() + i : free.front(), i);
    if (!free.empty()) free.pop_front();
  }
  if (std::is_sorted(ranked.begin(), ranked.end())) return;
  std::stable_sort(ranked.begin(), ranked.end());
  QByteArray list;
  for (const auto& [rank, index] : ranked) list += copy.ReadAt(items[index].pos, items[index].size);
  const qint64 from = items.front().pos;
  if (list.size() != items.back().End() - from) throw TEngineError(QStringLiteral("The MP4 item list could not be put back in order"));
  TFile file(path);
  if (!file.Open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !file.seek(from) || file.write(list) != list.size())
    throw TEngineError(file.errorString());
  file.close();
  if (file.error() != QFileDevice::NoError) throw TEngineError(file.errorString());
}
