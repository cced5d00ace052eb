#include "OggVorbis.h"

#include "AudioFile.h"
#include "AudioPayload.h"
#include "EngineError.h"
#include "FileReader.h"
#include "OggFamily.h"
#include "OggPages.h"
#include "PictureBlock.h"
#include "PictureList.h"
#include "Interop.h"
#include "SafeRewrite.h"
#include "TagBounds.h"
#include "UnitRoutines.h"
#include "VorbisComment.h"

#include <QCryptographicHash>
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

TOggVorbis::TOggVorbis(TAudioFile& engine) : F(engine), Info(engine.Info) {}

std::unique_ptr<TFormatHandler> MakeOggVorbis(TAudioFile& engine) { return std::make_unique<TOggVorbis>(engine); }

bool TOggVorbis::Analyze(TFileSource& file) {
  Ogg = TOggLayout();
  try {
    F.RunTagProbes(file, true, false);  // Ogg files carry no APEv2 tag

    // Each logical stream starts with a page of its own; the Vorbis one is read.
    TOggPage first = ReadOggPage(file, Info.ID3v2Size);
    for (int streams = 1; !file.ReadAt(first.DataPos(), 7).startsWith("\x01vorbis"); ++streams) {
      if (!(first.Flags() & kOggFirstPage) || streams > 64) throw TEngineError(kBadVorbis);
      first = ReadOggPage(file, first.End());
    }
    std::memcpy(&Ogg.FPage, first.Header.constData(), size_t(first.Header.size()));
    TOggPacketReader packets(file, first);
    const QByteArray identification = packets.NextPacket(first.DataSize, "the identification header");
    if (identification.size() < 30 || !identification.startsWith("\x01vorbis")) throw TEngineError(kBadVorbis);
    if (packets.PageHasMore())
      throw TEngineError(QStringLiteral("The first Ogg page holds more than the identification header"));
    Ogg.Serial = first.Serial();
    Ogg.SPagePos = first.End();
    ReadOggHeaders(file, packets);

    Info.Samples = FindLastGranule(file);
    Info.ChannelModeID = quint8(identification.at(11));
    Info.Channels = Info.ChannelModeID;
    Info.ChannelMode = ChannelCountName(Info.Channels);
    Info.SampleRate = Le32(identification, 12);
    const qint32 maximum = Le32(identification, 16), nominal = Le32(identification, 20),
                 minimum = Le32(identification, 24);
    Ogg.BitRateNominal = int(RoundHalfEven(nominal / 1000.0));
    SetOggDurationAndBitRate(nominal, maximum, minimum);
    return true;
  } catch (const TEngineError& e) {
    F.ErrorMsg = e.Message();
    return false;
  }
}

void TOggVorbis::ReadOggHeaders(TFileSource& file, TOggPacketReader& packets) {
  const QByteArray comment =
      packets.NextPacket(std::min(file.Size(), TagBounds::kMaxTagBytes), "the comment header");
  const TOggPage second = ReadOggPage(file, Ogg.SPagePos);
  std::memcpy(&Ogg.SPage, second.Header.constData(), size_t(second.Header.size()));
  if (comment.size() < 7 || !comment.startsWith("\x03vorbis"))
    throw TEngineError(QStringLiteral("Invalid Vorbis comment header"));
  std::memcpy(Info.Tag.ID, comment.constData(), 7);
  const qsizetype end = ReadOggComments(comment.mid(7));
  Ogg.TagStartPos = packets.FilePos(7);
  Ogg.TagEndPos = packets.FilePos(7 + end);

  Ogg.Setup = packets.NextPacket(file.Size(), "the setup header");
  if (!Ogg.Setup.startsWith("\x05vorbis")) throw TEngineError(QStringLiteral("Invalid Vorbis setup header"));
  Ogg.HeaderPages = packets.PagesRead() - 1;  // all but the identification page
  Ogg.HeaderEnd = packets.Page().End();
  Ogg.AudioOnHeaderPage = packets.PageHasMore();
  if (Ogg.AudioOnHeaderPage) {
    // A rebuild gives these packets a page of their own, with the page's granule position: its
    // last packet still ends where it did. The page starts with a whole packet; an end of stream stays.
    QByteArray lacing, data;
    packets.RestOfPage(lacing, data);
    const TOggPage& page = packets.Page();
    Ogg.AudioRest = BuildOggPage(page.Flags() & 0x04, page.Granule(), page.Serial(), 0, lacing, data);
  }
}

qsizetype TOggVorbis::ReadOggComments(const QByteArray& body) {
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
      Ogg.UnreadPictures.append(entry);
      Ogg.UnreadPicturePlaces.append(Info.StoredItems.size());
    }
  }
  ReadLegacyCovers(legacyCovers, legacyMimes, legacyPlaces);
  ShowVorbisFields(Info);
  return comments.End;
}

// The n-th COVERART goes with the n-th COVERARTMIME; one that holds no image stays a comment.
void TOggVorbis::ReadLegacyCovers(const QList<QByteArray>& covers, const QList<QByteArray>& mimes,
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

void TOggVorbis::ReadOggPicture(const QByteArray& structure, const QList<QByteArray>& stored, const QString& name,
                                qsizetype place) {
  TByteCursor cursor(structure, QStringLiteral("the picture"));
  const TPictureHeader picture = ReadPictureHeader(cursor);
  Ogg.Pictures.append(structure);
  Ogg.PictureComments.append(stored);
  Ogg.PicturePlaces.append(place);
  // In the order of Ogg.Pictures.
  const qsizetype item = AddPicture(Info, WithPixelSize({DescribedName(name, picture.Description), int(picture.Type),
                                                         picture.Mime, picture.DataLength},
                                                        structure.mid(cursor.Pos(), kPixelHeadBytes)));
  QString coverFile, imageType;
  if (!CoverFileFromMime(picture.Mime, F.TmpDir, coverFile, imageType) || !TakesCoverPlace(Info.Cover, picture.Type))
    return;
  Info.Cover = TCoverRef{.Mime = picture.Mime, .DataLength = picture.DataLength, .Found = true,
                         .PictureType = int(picture.Type), .Data = structure.mid(cursor.Pos(), picture.DataLength),
                         .Item = item};
  Info.Tag.FieldData[SlotImageType] = imageType;
  Info.Tag.FieldData[SlotImageSize] = QString::number(picture.DataLength);
}

qint64 TOggVorbis::FindLastGranule(TFileSource& file) {
  // The page nearest to the end of the file that belongs to this stream and ends a packet.
  const qint64 from = std::max<qint64>(0, Info.FileSize - kLastGranuleWindow);
  const QByteArray tail = file.ReadAt(from, Info.FileSize - from);
  for (qsizetype at = tail.lastIndexOf("OggS"); at >= 0; at = at > 0 ? tail.lastIndexOf("OggS", at - 1) : -1) {
    const QByteArray header = file.ReadAt(from + at, 27);
    if (header.size() < 27 || qFromLittleEndian<quint32>(header.constData() + 14) != Ogg.Serial) continue;
    const qint64 granule = qFromLittleEndian<qint64>(header.constData() + 6);
    if (granule >= 0) return granule;
  }
  return 0;
}

void TOggVorbis::SetOggDurationAndBitRate(qint32 nominal, qint32 maximum, qint32 minimum) {
  const qint64 afterTag = Info.FileSize - Ogg.TagEndPos;
  if (Info.Samples > 0)
    Info.Duration = Info.SampleRate >= 1 ? double(Info.Samples) / Info.SampleRate : 0;
  else if (Ogg.BitRateNominal >= 1 && Info.Channels != 0)
    Info.Duration = double(afterTag) / Ogg.BitRateNominal / Info.Channels / 125 * 2;
  else
    Info.Duration = 0;
  Info.BitRateVBR = !(nominal == maximum && nominal == minimum);
  if (Info.Duration <= 0)
    Info.BitRate = 0;
  else
    Info.BitRate = Info.BitRateVBR ? afterTag / Info.Duration / 125 : nominal / 1000;
}

bool TOggVorbis::ReadTags(TFileSource&) {
  if (F.ReadCover && Info.Cover.Found) ExtractOggCover();
  F.AudioType = OGGVORBIS;
  F.AudioTypeF = QLatin1String(AudioFormatRow(OGGVORBIS)->name);
  F.TakeStreamResults();
  F.VersionF = QStringLiteral("Nominal Bitrate %1 kbps").arg(Ogg.BitRateNominal);
  F.Vendor = F.Encoder = Info.Tag.FieldData[SlotVendor];
  F.BitRateF = (F.BitRateVBR ? QStringLiteral("VBR ") : QStringLiteral("CBR ")) + FormatWhole(F.Locale, F.BitRate) +
               QStringLiteral(" kbps");
  F.SamplesF = FormatWhole(F.Locale, double(F.Samples));
  F.TagSize = Ogg.TagEndPos - Ogg.TagStartPos;
  F.SetCommonTexts();
  F.PlayerVersion = QStringLiteral("NomBR[%1 kbps] BR[").arg(Ogg.BitRateNominal) + F.BitRateF +
                    QStringLiteral("] SR[") + F.SampleRateF + u']';
  F.SetNsTaglist();
  F.TagType = QStringLiteral("Vorbis Comments");
  F.SetTagFieldsFromSlots(Info.Tag.FieldData);
  return true;
}

void TOggVorbis::ExtractOggCover() {
  QString coverFile, imageType;
  if (!CoverFileFromMime(Info.Cover.Mime, F.TmpDir, coverFile, imageType)) return;
  try {
    WriteFileReplacing(coverFile, Info.Cover.Data);
    Info.Tag.FieldData[SlotImageFn] = coverFile;
  } catch (const TEngineError& e) {
    F.ErrorMsg = QStringLiteral("Reading picture - ") + e.Message();  // the tag itself is still read
  }
}

bool TOggVorbis::SaveTags(TFileSource& file, TWriteTarget& target) {
  if (!F.AnalyzeFile(file.FileName())) return false;
  try {
    TTagSlots& slots = Info.Tag.FieldData;
    const TTagSlots shown = slots;
    for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) slots[slot] = TrimText(F.SlotField(slot));
    // The file's own vendor stays unless the caller names one; the default only fills a gap.
    if (!TrimText(F.Vendor).isEmpty()) slots[SlotVendor] = TrimText(F.Vendor);
    if (slots[SlotVendor].isEmpty()) slots[SlotVendor] = kDefaultVendor;
    const bool keepPictures = F.ImageFn.isEmpty() && F.KeepImage;
    slots[SlotImageFn] = keepPictures ? QString() : TrimText(F.ImageFn);
    slots[SlotImageType] = TrimText(F.ImageType);

    const QByteArray packet = RunStep(QStringLiteral("Building tag - "), [&] { return BuildOggCommentPacket(shown); });
    RunStep(QStringLiteral("Rebuilding file - "), [&] { RebuildOggFile(file, target, packet); });
    return true;
  } catch (const TEngineError& e) {
    F.ErrorMsg = e.Message();
    return false;
  }
}

bool TOggVorbis::RemoveTag(TFileSource& file, TWriteTarget&) { return F.RemoveByClearingAndSaving(file.FileName()); }

QByteArray TOggVorbis::BuildOggCommentPacket(const TTagSlots& shown) {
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
  const bool mendLegacy = F.Mends(InteropCode::LegacyCover);
  const QList<qsizetype>& places = Ogg.PicturePlaces;
  const qsizetype first = places.isEmpty() ? -1 : *std::min_element(places.begin(), places.end());
  const auto placed = [&](qsizetype place) {
    QList<QByteArray> here = place == first ? newPicture : QList<QByteArray>();
    for (qsizetype i = 0; i < Ogg.PictureComments.size(); ++i) {
      if (places.value(i) != place || !F.KeepsPicture(i)) continue;
      if (mendLegacy && IsNamed(Ogg.PictureComments[i].value(0), kLegacyCoverName))
        here.append(PictureEntry(Ogg.Pictures[i]));
      else
        here.append(Ogg.PictureComments[i]);
    }
    for (qsizetype i = 0; i < Ogg.UnreadPictures.size() && !F.Removing; ++i)
      if (Ogg.UnreadPicturePlaces.value(i) == place) here.append(Ogg.UnreadPictures[i]);
    return here;
  };
  QByteArray entries = BuildVorbisEntries(Info, shown, slots, F.PreserveTags, count, placed);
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

void TOggVorbis::RebuildOggFile(TFileSource& original, TWriteTarget& target, const QByteArray& commentPacket) {
  TSafeRewrite out(target);
  out.CopyRange(original, 0, Ogg.SPagePos);  // ID3v2 tag, the first page of every stream
  int pageCount = 0;
  const quint32 firstSequence = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(&Ogg.SPage.PageNumber));
  QList<QByteArray> pages =
      SplitOggPages(PaginateOggPackets({commentPacket, Ogg.Setup}, Ogg.Serial, firstSequence, pageCount));
  QByteArray restPage;
  if (Ogg.AudioOnHeaderPage) {  // the audio that shared the setup header's page
    restPage = Ogg.AudioRest;
    qToLittleEndian<quint32>(firstSequence + quint32(pageCount++), restPage.data() + 18);
    SetOggPageCRC(restPage);
    pages.append(restPage);
  }
  // Other streams' pages between the Vorbis header pages (a multiplexed file) stay where they are.
  ReplaceStreamPages(original, Ogg.SPagePos, Ogg.HeaderEnd, Ogg.Serial, pages, out);
  const qint32 delta = pageCount - Ogg.HeaderPages;
  if (delta == 0)
    out.CopyRange(original, Ogg.HeaderEnd, Info.FileSize - Ogg.HeaderEnd);
  else
    CopyOggPagesRenumbered(original, Ogg.HeaderEnd, Ogg.Serial, delta, out);
  out.Finish();

  // The new file must read back with the same identification page, setup header and audio pages:
  // a handler of its own, on an engine of its own, reads the copy's layout.
  TAudioFile engine;
  engine.ReadCover = false;
  TOggVorbis copy(engine);
  TFileSource& written = out.Source();
  if (!copy.Analyze(written))
    throw TEngineError(QStringLiteral("the new file does not read back: ") + engine.ErrorMsg);
  const TOggLayout& read = copy.Layout();
  CompareRanges(original, 0, written, 0, Ogg.SPagePos, QStringLiteral("the first page"));
  if (read.Setup != Ogg.Setup) throw TEngineError(QStringLiteral("the setup header differs"));
  if (written.ReadAt(read.HeaderEnd, restPage.size()) != restPage)
    throw TEngineError(QStringLiteral("the audio of the new file differs"));
  if (OtherStreamPages(original, Ogg.SPagePos, Ogg.HeaderEnd, Ogg.Serial) !=
      OtherStreamPages(written, Ogg.SPagePos, read.HeaderEnd, Ogg.Serial))
    throw TEngineError(QStringLiteral("another stream's pages differ in the new file"));
  CompareOggPages(original, Ogg.HeaderEnd, written, read.HeaderEnd + restPage.size());
  out.Commit();
}

bool TOggVorbis::HashPayload(TFileSource& file) {
  // The audio pages as a rebuild keeps them: everything but their sequence numbers and
  // checksums, which change when the header needs another number of pages.
  try {
    QCryptographicHash md5(QCryptographicHash::Md5);
    qint64 pos = Ogg.HeaderEnd;
    // Audio that shares the setup header's page counts as the page a rebuild gives it.
    const QByteArray& rest = Ogg.AudioRest;
    if (Ogg.AudioOnHeaderPage) md5.addData(rest.left(18) + rest.mid(26));
    for (; IsOggPageAt(file, pos);) {
      const TOggPage page = ReadOggPage(file, pos);
      md5.addData(page.Header.left(18));
      md5.addData(page.Header.mid(26));
      AddPayloadRange(md5, file, page.DataPos(), page.DataSize);
      pos = page.End();
    }
    AddPayloadRange(md5, file, pos, file.Size() - pos);
    F.MD5value = PayloadDigest(md5);
    return true;
  } catch (const TEngineError& e) {
    F.ErrorMsg = e.Message();
    return false;
  }
}
