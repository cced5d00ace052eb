/*
 * Turns one ID3v2 frame into an item name and readable text, choosing by frame id: text frames
 * join their values, role lists pair roles with names, described frames carry their description in
 * the name, and binary frames show owner, file name or type with a byte count.
 */
#include "Id3Items.h"

#include "PictureList.h"
#include "TagSlots.h"
#include "UnitRoutines.h"

namespace {
// The reader puts this between a frame's values, so splitting on it gives the values back.
const QString kLineBreak = QStringLiteral("\r\n");  // between the values of a frame, as the reader gives them

QString ByteCount(const QLocale& locale, qint64 count) {
  return FormatWhole(locale, double(count)) + QStringLiteral(" bytes");
}

// Empty values are dropped: "a\r\n\r\nb" gives two values.
QString Values(const QString& text) { return JoinValues(text.split(kLineBreak, Qt::SkipEmptyParts)); }

// TIPL, TMCL and IPLS alternate a role and a name: "producer: Ann; mixer: Bo".
QString Pairs(const QString& text) {
  // Empty parts are kept here so that roles and names stay paired. "producer\r\nAnn\r\nmixer"
  // shows as "producer: Ann" and then "mixer" alone.
  const QStringList parts = text.split(kLineBreak);
  QStringList pairs;
  for (qsizetype i = 0; i < parts.size(); i += 2)
    pairs << (i + 1 < parts.size() ? parts[i] + QStringLiteral(": ") + parts[i + 1] : parts[i]);
  return JoinValues(pairs);
}

// Empty parts are removed so that the join leaves no bare ", ".
QString Listed(QStringList parts) {
  parts.removeAll(QString());
  return parts.join(QStringLiteral(", "));
}

QString Popularimeter(const TID3v2Tag& tag, int index) {
  int rating = 0;
  // -1 means no play count, and the text then says nothing of plays.
  qint64 playCount = -1;
  const QString email = tag.GetPopularimeter(index, rating, playCount);
  QString text = QStringLiteral("rating %1").arg(rating);
  if (!email.isEmpty()) text += QStringLiteral(" by ") + email;
  if (playCount >= 0) text += QStringLiteral(", played %1").arg(playCount);
  return text;
}
}  // namespace

TNsItem ID3FrameItem(const TID3v2Tag& tag, int index, const QLocale& locale) {
  const TID3v2Frame& frame = tag.Frames[size_t(index)];
  const QString id = FrameIDToString(frame.ID).remove(QChar(0));
  // A frame that is not decoded has no readable content, so only its stored size is shown.
  if (!frame.Decoded) return {id, QStringLiteral("encrypted, ") + ByteCount(locale, frame.Stream.size())};
  QString description;
  QByteArray data;
  if (id == QLatin1String("TXXX")) {
    const QString text = tag.GetUnicodeUserDefinedTextInformation(index, description);
    return {DescribedName(id, description), Values(text)};
  }
  if (id == QLatin1String("COMM") || id == QLatin1String("USLT")) {
    QByteArray language;
    const QString text = tag.GetUnicodeComment(index, language, description);
    return {DescribedName(id, description), text};
  }
  if (id == QLatin1String("TIPL") || id == QLatin1String("TMCL") || id == QLatin1String("IPLS"))
    return {id, Pairs(tag.GetUnicodeText(index))};
  // This test comes after the TXXX and role-list tests because those ids also start with T and
  // must not fall through to here.
  if (id.startsWith(u'T')) return {id, Values(tag.GetUnicodeText(index))};
  if (id.startsWith(u'W')) {
    const QString address = tag.GetUnicodeURL(index, description);
    return {DescribedName(id, description), address};
  }
  if (id == QLatin1String("UFID") || id == QLatin1String("PRIV")) {
    const QString owner = tag.GetOwnerAndData(index, data);
    return {id, Listed({owner, ByteCount(locale, data.size())})};
  }
  if (id == QLatin1String("POPM")) return {id, Popularimeter(tag, index)};
  if (id == QLatin1String("PCNT")) {
    const qint64 count = tag.GetPlayCounter(index);
    // A negative count shows as empty text.
    return {id, count < 0 ? QString() : QString::number(count)};
  }
  if (id == QLatin1String("GEOB")) {
    QString mime, fileName;
    description = tag.GetUnicodeObject(index, mime, fileName, data);
    return {id, Listed({description, fileName, mime, ByteCount(locale, data.size())})};
  }
  return {id, ByteCount(locale, frame.Stream.size())};  // MCDI and every other binary frame
}
