// Ogg Vorbis: the identification header, the comment header with its pictures, the play time
// from the last granule position, and saving through a rewrite of the header pages.
#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "OggPages.h"
#include "PictureBlock.h"
#include "PictureList.h"
#include "Interop.h"
#include "SafeRewrite.h"
#include "TagBounds.h"
#include "UnitRoutines.h"
#include "VorbisComment.h"

#include <QtEndian>

namespace {
const QString kBadVorbis = QStringLiteral("Invalid VORBIS_PARAMETER_ID");
const QString kDefaultVendor = QStringLiteral("Xiph.Org libVorbis I 20070622");
const QByteArray kPictureName = QByteArrayLiteral("METADATA_BLOCK_PICTURE");
constexpr qint64 kLastGranuleWindow = 12060;  // only the file's tail is searched
constexpr qint64 kMaxPicture = 64 * 1024 * 1024;


qint32 Le32(const QByteArray& bytes, int at) { return qFromLittleEndian<qint32>(bytes.constData() + at); }

// The older form some taggers still write: the image itself in Base64 under COVERART, its type
// in a COVERARTMIME comment beside it.
const QByteArray kLegacyCoverName = QByteArrayLiteral("COVERART");
const QByteArray kLegacyMimeName = QByteArrayLiteral("COVERARTMIME");

bool IsNamed(const QByteArray& entry, const QByteArray& name) {
  return entry.size() > name.size() && entry.at(name.size()) == '=' &&
         qstrnicmp(entry.constData(), name.constData(), name.size()) == 0;
}

bool ParsesAsPicture(const QByteArray& bytes) {
  try {
    TByteCursor cursor(bytes, QStringLiteral("the picture"));
    ReadPictureHeader(cursor);
    return true;
  } catch (const TEngineError&) {
    return false;
  }
}

// A picture comment's structure, and the comment a save writes back while it is kept: the comment
// itself when it is Base64 as the Vorbis comment standard has it; the raw structure that older
// writers stored under the exact upper-case name comes back as Base64. No structure when it is
// neither.
struct TPictureComment {
  QByteArray Structure, Written;
};

TPictureComment ReadPictureComment(const QByteArray& entry) {
  const QByteArray value = entry.mid(kPictureName.size() + 1);
  const auto decoded = QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
  if (decoded && ParsesAsPicture(decoded.decoded)) return {decoded.decoded, entry};
  if (entry.startsWith(kPictureName) && ParsesAsPicture(value))
    return {value, entry.left(kPictureName.size() + 1) + value.toBase64()};
  return {};
}

QByteArray PictureEntry(const QByteArray& structure) {
  return kPictureName + '=' + structure.toBase64();
}

}  // namespace

bool TAudioFile::AnalyzeOgg(const QString& fileName) {
  try {
    TFileSource& file = Source();
    RunTagProbes(file, true, false);  // Ogg files carry no APEv2 tag

    // Each logical stream starts with a page of its own; the Vorbis one is read.
    TOggPage first = ReadOggPage(file, Info.ID3v2Size);
    for (int streams = 1; !file.ReadAt(first.DataPos(), 7).startsWith("\x01vorbis"); ++streams) {
      if (!(first.Flags() & kOggFirstPage) || streams > 64) throw TEngineError(kBadVorbis);
      first = ReadOggPage(file, first.End());
    }
    std::memcpy(&Info.Ogg.FPage, first.Header.constData(), size_t(first.Header.size()));
    TOggPacketReader packets(file, first);
    const QByteArray identification = packets.NextPacket(first.DataSize, "the identification header");
    if (identification.size() < 30 || !identification.startsWith("\x01vorbis")) throw TEngineError(kBadVorbis);
    if (packets.PageHasMore())
      throw TEngineError(QStringLiteral("The first Ogg page holds more than the identification header"));
    Info.Ogg.Serial = first.Serial();
    Info.Ogg.SPagePos = first.End();
    ReadOggHeaders(file, packets);

    Info.Samples = FindLastGranule(file);
    Info.ChannelModeID = quint8(identification.at(11));
    Info.Channels = Info.ChannelModeID;
    Info.ChannelMode = ChannelCountName(Info.Channels);
    Info.SampleRate = Le32(identification, 12);
    const qint32 maximum = Le32(identification, 16), nominal = Le32(identification, 20),
                 minimum = Le32(identification, 24);
    Info.Ogg.BitRateNominal = int(RoundHalfEven(nominal / 1000.0));
    SetOggDurationAndBitRate(nominal, maximum, minimum);
    return true;
  } catch (const TEngineError& e) {
    ErrorMsg = e.Message();
    return false;
  }
}

void TAudioFile::ReadOggHeaders(TFileSource& file, TOggPacketReader& packets) {
  const QByteArray comment =
      packets.NextPacket(std::min(file.Size(), TagBounds::kMaxTagBytes), "the comment header");
  const TOggPage second = ReadOggPage(file, Info.Ogg.SPagePos);
  std::memcpy(&Info.Ogg.SPage, second.Header.constData(), size_t(second.Header.size()));
  if (comment.size() < 7 || !comment.startsWith("\x03vorbis"))
    throw TEngineError(QStringLiteral("Invalid Vorbis comment header"));
  std::memcpy(Info.Tag.ID, comment.constData(), 7);
  const qsizetype end = ReadOggComments(comment.mid(7));
  Info.Ogg.TagStartPos = packets.FilePos(7);
  Info.Ogg.TagEndPos = packets.FilePos(7 + end);

  Info.Ogg.Setup = packets.NextPacket(file.Size(), "the setup header");
  if (!Info.Ogg.Setup.startsWith("\x05vorbis")) throw TEngineError(QStringLiteral("Invalid Vorbis setup header"));
  Info.Ogg.HeaderPages = packets.PagesRead() - 1;  // all but the identification page
  Info.Ogg.HeaderEnd = packets.Page().End();
  Info.Ogg.AudioOnHeaderPage = packets.PageHasMore();
  if (Info.Ogg.AudioOnHeaderPage) {
    // A rebuild gives these packets a page of their own, with the page's granule position: its
    // last packet still ends where it did. The page starts with a whole packet; an end of stream stays.
    QByteArray lacing, data;
    packets.RestOfPage(lacing, data);
    const TOggPage& page = packets.Page();
    Info.Ogg.AudioRest = BuildOggPage(page.Flags() & 0x04, page.Granule(), page.Serial(), 0, lacing, data);
  }
}

qsizetype TAudioFile::ReadOggComments(const QByteArray& body) {
  const TVorbisComments comments = ParseVorbisComments(body, QStringLiteral("the comment header"));
  Info.Tag.FieldData[SlotVendor] = comments.Vendor;
  Info.Tag.Fields = int(std::min<quint32>(comments.Count, INT_MAX));
  QList<QByteArray> legacyCovers, legacyMimes;
  QList<qsizetype> legacyPlaces;
  qint64 texts = 0;
  for (const QByteArray& entry : comments.Entries) {
    if (IsNamed(entry, kLegacyCoverName)) {
      legacyCovers.append(entry);
      legacyPlaces.append(Info.StoredItems.size());
    } else if (IsNamed(entry, kLegacyMimeName)) {
      legacyMimes.append(entry);
    } else if (!IsNamed(entry, kPictureName)) {
      texts += entry.size();
      TagBounds::CheckSize(texts, TagBounds::kMaxTagTextBytes, QStringLiteral("The texts of the comment header"));
      StoreVorbisEntry(entry, Info);
    } else if (const TPictureComment picture = ReadPictureComment(entry); !picture.Structure.isEmpty()) {
      ReadOggPicture(picture.Structure, {picture.Written}, QString::fromLatin1(kPictureName), Info.StoredItems.size());
    } else {  // neither form: not a picture anyone can show, but not this program's to drop
      Info.Ogg.UnreadPictures.append(entry);
      Info.Ogg.UnreadPicturePlaces.append(Info.StoredItems.size());
    }
  }
  ReadLegacyCovers(legacyCovers, legacyMimes, legacyPlaces);
  ShowVorbisFields(Info);
  return comments.End;
}

// The n-th COVERART goes with the n-th COVERARTMIME; one that holds no image stays a comment.
void TAudioFile::ReadLegacyCovers(const QList<QByteArray>& covers, const QList<QByteArray>& mimes,
                                  const QList<qsizetype>& places) {
  for (qsizetype i = 0; i < std::max(covers.size(), mimes.size()); ++i) {
    const QByteArray cover = covers.value(i), mimeEntry = mimes.value(i);
    const auto decoded = QByteArray::fromBase64Encoding(cover.mid(kLegacyCoverName.size() + 1),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    QByteArray mime = mimeEntry.mid(kLegacyMimeName.size() + 1).trimmed();
    if (mime.isEmpty() && decoded) mime = SniffedImageMime(decoded.decoded).toLatin1();
    if (!decoded || decoded.decoded.isEmpty() || mime.isEmpty()) {
      for (const QByteArray& entry : {cover, mimeEntry})
        if (!entry.isEmpty()) StoreVorbisEntry(entry, Info);
      continue;
    }
    QList<QByteArray> stored{cover};
    if (!mimeEntry.isEmpty()) stored.append(mimeEntry);
    ReadOggPicture(FrontCoverStructure(mime, decoded.decoded), stored, QString::fromLatin1(kLegacyCoverName),
                   places.value(i, Info.StoredItems.size()));
    ++Info.Interop.LegacyCovers;
  }
}

void TAudioFile::ReadOggPicture(const QByteArray& structure, const QList<QByteArray>& stored, const QString& name,
                                qsizetype place) {
  TByteCursor cursor(structure, QStringLiteral("the picture"));
  const TPictureHeader picture = ReadPictureHeader(cursor);
  Info.Ogg.Pictures.append(structure);
  Info.Ogg.PictureComments.append(stored);
  Info.Ogg.PicturePlaces.append(place);
  // In the order of Info.Ogg.Pictures.
  const qsizetype item = AddPicture(Info, WithPixelSize({DescribedName(name, picture.Description), int(picture.Type),
                                                         picture.Mime, picture.DataLength},
                                                        structure.mid(cursor.Pos(), kPixelHeadBytes)));
  QString coverFile, imageType;
  if (!CoverFileFromMime(picture.Mime, TmpDir, coverFile, imageType) || !TakesCoverPlace(Info.Cover, picture.Type))
    return;
  Info.Cover = TCoverRef{.Mime = picture.Mime, .DataLength = picture.DataLength, .Found = true,
                         .PictureType = int(picture.Type), .Data = structure.mid(cursor.Pos(), picture.DataLength),
                         .Item = item};
  Info.Tag.FieldData[SlotImageType] = imageType;
  Info.Tag.FieldData[SlotImageSize] = QString::number(picture.DataLength);
}

qint64 TAudioFile::FindLastGranule(TFileSource& file) {
  // The page nearest to the end of the file that belongs to this stream and ends a packet.
  const qint64 from = std::max<qint64>(0, Info.FileSize - kLastGranuleWindow);
  const QByteArray tail = file.ReadAt(from, Info.FileSize - from);
  for (qsizetype at = tail.lastIndexOf("OggS"); at >= 0; at = at > 0 ? tail.lastIndexOf("OggS", at - 1) : -1) {
    const QByteArray header = file.ReadAt(from + at, 27);
    if (header.size() < 27 || qFromLittleEndian<quint32>(header.constData() + 14) != Info.Ogg.Serial) continue;
    const qint64 granule = qFromLittleEndian<qint64>(header.constData() + 6);
    if (granule >= 0) return granule;
  }
  return 0;
}

void TAudioFile::SetOggDurationAndBitRate(qint32 nominal, qint32 maximum, qint32 minimum) {
  const qint64 afterTag = Info.FileSize - Info.Ogg.TagEndPos;
  if (Info.Samples > 0)
    Info.Duration = Info.SampleRate >= 1 ? double(Info.Samples) / Info.SampleRate : 0;
  else if (Info.Ogg.BitRateNominal >= 1 && Info.Channels != 0)
    Info.Duration = double(afterTag) / Info.Ogg.BitRateNominal / Info.Channels / 125 * 2;
  else
    Info.Duration = 0;
  Info.BitRateVBR = !(nominal == maximum && nominal == minimum);
  if (Info.Duration <= 0)
    Info.BitRate = 0;
  else
    Info.BitRate = Info.BitRateVBR ? afterTag / Info.Duration / 125 : nominal / 1000;
}

bool TAudioFile::ReadOggTags(const QString& fileName) {
  if (ReadCover && Info.Cover.Found) ExtractOggCover();
  AudioType = OGGVORBIS;
  AudioTypeF = QLatin1String(AudioFormatRow(OGGVORBIS)->name);
  TakeStreamResults();
  VersionF = QStringLiteral("Nominal Bitrate %1 kbps").arg(Info.Ogg.BitRateNominal);
  Vendor = Encoder = Info.Tag.FieldData[SlotVendor];
  BitRateF = (BitRateVBR ? QStringLiteral("VBR ") : QStringLiteral("CBR ")) + FormatWhole(Locale, BitRate) +
             QStringLiteral(" kbps");
  SamplesF = FormatWhole(Locale, double(Samples));
  TagSize = Info.Ogg.TagEndPos - Info.Ogg.TagStartPos;
  SetCommonTexts();
  PlayerVersion = QStringLiteral("NomBR[%1 kbps] BR[").arg(Info.Ogg.BitRateNominal) + BitRateF +
                  QStringLiteral("] SR[") + SampleRateF + u']';
  SetNsTaglist();
  TagType = QStringLiteral("Vorbis Comments");
  SetTagFieldsFromSlots(Info.Tag.FieldData);
  return true;
}

void TAudioFile::ExtractOggCover() {
  QString coverFile, imageType;
  if (!CoverFileFromMime(Info.Cover.Mime, TmpDir, coverFile, imageType)) return;
  try {
    WriteFileReplacing(coverFile, Info.Cover.Data);
    Info.Tag.FieldData[SlotImageFn] = coverFile;
  } catch (const TEngineError& e) {
    ErrorMsg = QStringLiteral("Reading picture - ") + e.Message();  // the tag itself is still read
  }
}

bool TAudioFile::SaveOggTags(const QString& fileName) {
  if (!AnalyzeFile(fileName)) return false;
  try {
    TTagSlots& slots = Info.Tag.FieldData;
    const TTagSlots shown = slots;
    for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) slots[slot] = TrimText(SlotField(slot));
    // The file's own vendor stays unless the caller names one; the default only fills a gap.
    if (!TrimText(Vendor).isEmpty()) slots[SlotVendor] = TrimText(Vendor);
    if (slots[SlotVendor].isEmpty()) slots[SlotVendor] = kDefaultVendor;
    const bool keepPictures = ImageFn.isEmpty() && KeepImage;
    slots[SlotImageFn] = keepPictures ? QString() : TrimText(ImageFn);
    slots[SlotImageType] = TrimText(ImageType);

    const QByteArray packet = RunStep(QStringLiteral("Building tag - "), [&] { return BuildOggCommentPacket(shown); });
    RunStep(QStringLiteral("Rebuilding file - "), [&] { RebuildOggFile(packet); });
    return true;
  } catch (const TEngineError& e) {
    ErrorMsg = e.Message();
    return false;
  }
}

QByteArray TAudioFile::BuildOggCommentPacket(const TTagSlots& shown) {
  const TTagSlots& slots = Info.Tag.FieldData;
  quint32 count = 0;
  QList<QByteArray> newPicture;
  if (!slots[SlotImageFn].isEmpty())
    newPicture.append(PictureEntry(RunStep(QStringLiteral("Building picture - "),
                                           [&] { return BuildPictureStructure(slots[SlotImageFn], kMaxPicture); })));
  // The pictures KeepsPicture keeps, and the picture comments no one can read, stay in their
  // places among the comments, in the comments they came in; a new one comes first, in the place
  // of the first picture, or behind the comments.
  // Mending an old COVERART picture writes its structure in the form every player reads.
  const bool mendLegacy = Mends(InteropCode::LegacyCover);
  const QList<qsizetype>& places = Info.Ogg.PicturePlaces;
  const qsizetype first = places.isEmpty() ? -1 : *std::min_element(places.begin(), places.end());
  const auto placed = [&](qsizetype place) {
    QList<QByteArray> here = place == first ? newPicture : QList<QByteArray>();
    for (qsizetype i = 0; i < Info.Ogg.PictureComments.size(); ++i) {
      if (places.value(i) != place || !KeepsPicture(i)) continue;
      if (mendLegacy && IsNamed(Info.Ogg.PictureComments[i].value(0), kLegacyCoverName))
        here.append(PictureEntry(Info.Ogg.Pictures[i]));
      else
        here.append(Info.Ogg.PictureComments[i]);
    }
    for (qsizetype i = 0; i < Info.Ogg.UnreadPictures.size() && !Removing; ++i)
      if (Info.Ogg.UnreadPicturePlaces.value(i) == place) here.append(Info.Ogg.UnreadPictures[i]);
    return here;
  };
  QByteArray entries = BuildVorbisEntries(Info, shown, slots, PreserveTags, count, placed);
  const QList<QByteArray> pictures = first < 0 ? newPicture : QList<QByteArray>();
  for (const QByteArray& entry : pictures) {
    AppendLittleEndian32(entries, quint32(entry.size()));
    entries.append(entry);
    ++count;
  }
  Info.Tag.Fields = int(count);
  // The packet type and "vorbis" as read, the comments, and the framing bit.
  const QByteArray packet = QByteArray(Info.Tag.ID, 7) + BuildVorbisCommentBody(slots[SlotVendor], count, entries) + '\x01';
  TagBounds::CheckSize(packet.size(), TagBounds::kMaxTagBytes, QStringLiteral("The new comment header"));
  return packet;
}

void TAudioFile::RebuildOggFile(const QByteArray& commentPacket) {
  TFileSource& original = Source();
  TSafeRewrite out(Target());
  out.CopyRange(original, 0, Info.Ogg.SPagePos);  // ID3v2 tag, the first page of every stream
  int pageCount = 0;
  const quint32 firstSequence = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(&Info.Ogg.SPage.PageNumber));
  QList<QByteArray> pages =
      SplitOggPages(PaginateOggPackets({commentPacket, Info.Ogg.Setup}, Info.Ogg.Serial, firstSequence, pageCount));
  QByteArray restPage;
  if (Info.Ogg.AudioOnHeaderPage) {  // the audio that shared the setup header's page
    restPage = Info.Ogg.AudioRest;
    qToLittleEndian<quint32>(firstSequence + quint32(pageCount++), restPage.data() + 18);
    SetOggPageCRC(restPage);
    pages.append(restPage);
  }
  // Other streams' pages between the Vorbis header pages (a multiplexed file) stay where they are.
  ReplaceStreamPages(original, Info.Ogg.SPagePos, Info.Ogg.HeaderEnd, Info.Ogg.Serial, pages, out);
  const qint32 delta = pageCount - Info.Ogg.HeaderPages;
  if (delta == 0)
    out.CopyRange(original, Info.Ogg.HeaderEnd, Info.FileSize - Info.Ogg.HeaderEnd);
  else
    CopyOggPagesRenumbered(original, Info.Ogg.HeaderEnd, Info.Ogg.Serial, delta, out);
  out.Finish();

  // The new file must read back with the same identification page, setup header and audio pages.
  TAudioFile copy;
  copy.ReadCover = false;
  if (!copy.AnalyzeCopy(out, OGGVORBIS))
    throw TEngineError(QStringLiteral("the new file does not read back: ") + copy.ErrorMsg);
  TFileSource& written = out.Source();
  CompareRanges(original, 0, written, 0, Info.Ogg.SPagePos, QStringLiteral("the first page"));
  if (copy.Info.Ogg.Setup != Info.Ogg.Setup) throw TEngineError(QStringLiteral("the setup header differs"));
  if (written.ReadAt(copy.Info.Ogg.HeaderEnd, restPage.size()) != restPage)
    throw TEngineError(QStringLiteral("the audio of the new file differs"));
  if (OtherStreamPages(original, Info.Ogg.SPagePos, Info.Ogg.HeaderEnd, Info.Ogg.Serial) !=
      OtherStreamPages(written, Info.Ogg.SPagePos, copy.Info.Ogg.HeaderEnd, Info.Ogg.Serial))
    throw TEngineError(QStringLiteral("another stream's pages differ in the new file"));
  CompareOggPages(original, Info.Ogg.HeaderEnd, written, copy.Info.Ogg.HeaderEnd + restPage.size());
  out.Commit();
}
