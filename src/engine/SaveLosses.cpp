#include "SaveLosses.h"

#include "AudioFormat.h"

namespace {
constexpr int kNamesShown = 4;

QString CountedList(qsizetype count, const char* one, const char* many, const QStringList& names) {
  QStringList shown = names.mid(0, kNamesShown);
  if (names.size() > kNamesShown) shown << QStringLiteral("…");
  const QString noun = count == 1 ? QLatin1String(one) : QString::number(count) + u' ' + QLatin1String(many);
  return noun + QStringLiteral(" (") + shown.join(QStringLiteral(", ")) + u')';
}

QStringList Names(const TTagItem& read, bool pictures) {
  QStringList names;
  for (const TNsItem& item : read.NsItems) {
    if (item.Picture != pictures) continue;
    // A picture is named by its kind, the text before its first comma ("Back cover, image/jpeg, ...").
    const QString name = pictures ? item.Value.section(u',', 0, 0).trimmed() : item.Name;
    if (!names.contains(name)) names << name;
  }
  return names;
}

qsizetype Count(const TTagItem& read, bool pictures) {
  return std::count_if(read.NsItems.cbegin(), read.NsItems.cend(), [&](const TNsItem& item) { return item.Picture == pictures; });
}

bool WritesID3(const TTagItem& read) {
  const int format = read.AudioType_num;
  const bool apeFamily = format == MONKEY || format == WAVPACK || format == MPEGPLUS || format == AAC;
  return format == MPEG || format == TTA || (apeFamily && read.ID3v2exist && !read.APEexist);
}

// Formats whose writer drops the items no field shows unless "Preserve non-standard tags" is on.
bool HonoursPreserve(const TTagItem& read) {
  const int format = read.AudioType_num;
  return format == FLAC || format == OGGVORBIS ||
         ((format == MONKEY || format == WAVPACK || format == MPEGPLUS || format == AAC) && !WritesID3(read));
}

// 3 or 4 for an ID3v2.3 or 2.4 tag ("ID3v2.4 ¤ UTF-8"), 0 for none or another.
int ID3MajorVersion(const TTagItem& read) {
  if (!read.ID3v2exist || !read.TagType.startsWith(QLatin1String("ID3v2."))) return 0;
  const int major = read.TagType.mid(6, 1).toInt();
  return major == 3 || major == 4 ? major : 0;
}

QString Conversion(const TTagItem& read, const TTagItem& save) {
  const int present = ID3MajorVersion(read);
  if (!WritesID3(read) || present == 0 || !(save.ConvertID3Version || save.RemoveBefore)) return {};
  const int target = save.WriteFormat ? 4 : 3;
  if (target == present) return {};
  return QStringLiteral("the ID3v2.%1 tag's version (it becomes ID3v2.%2)").arg(present).arg(target);
}
}  // namespace

QStringList SaveLosses(const TTagItem& read, const TTagItem& save) {
  QStringList losses;
  const bool removeAll = save.RemoveBefore;
  const qsizetype texts = Count(read, false);
  if (texts > 0 && (removeAll || (!save.PreserveTags && HonoursPreserve(read))))
    losses << CountedList(texts, "1 non-standard item", "non-standard items", Names(read, false));
  // A new or removed cover leaves the other pictures; only a removal of the whole tag takes them.
  const qsizetype pictures = Count(read, true);
  if (pictures > 0 && removeAll)
    losses << CountedList(pictures, "1 other picture", "other pictures", Names(read, true));
  if (removeAll) {
    // Pictures to keep as stored cannot be kept by a save that removes the tag first.
    if (save.KeepImage && save.ImageFn.isEmpty() && !read.ImageType.isEmpty()) losses << QStringLiteral("the front cover");
    const bool id3Family = read.AudioType_num == MPEG || read.AudioType_num == TTA;
    if (read.ID3v1exist) losses << QStringLiteral("the ID3v1 block");
    if (id3Family && read.APEexist) losses << QStringLiteral("the APEv2 tag");
    if (!read.TrackGain.isEmpty() || !read.AlbumGain.isEmpty()) losses << QStringLiteral("the ReplayGain values");
    if (WritesID3(read) && !read.CommentDesc.isEmpty() && !read.Comment.isEmpty())
      losses << QStringLiteral("the comment's description \"%1\"").arg(read.CommentDesc);
  }
  if (const QString conversion = Conversion(read, save); !conversion.isEmpty()) losses << conversion;
  return losses;
}

QString SaveLossText(const QStringList& losses) {
  if (losses.isEmpty()) return {};
  QString text = losses.first();
  for (qsizetype i = 1; i < losses.size(); ++i)
    text += (i + 1 == losses.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + losses.at(i);
  return QStringLiteral("Saving will remove: ") + text;
}
