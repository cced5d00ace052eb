// FLAC: the stream header, the metadata block chain, Vorbis comments, the picture, and saving
// in place or through a rewrite.
#include "AudioFile.h"
#include "EngineError.h"
#include "FileReader.h"
#include "FlacFamily.h"
#include "FlacID3v2.h"
#include "FlacLayout.h"
#include "Interop.h"
#include "PictureBlock.h"
#include "PictureList.h"
#include "SafeRewrite.h"
#include "TagBounds.h"
#include "UnitRoutines.h"
#include "VorbisComment.h"

#include <QtEndian>

namespace {
enum FlacBlockType { Padding = 1, Application = 2, SeekTable = 3, VorbisComment = 4, CueSheet = 5, Picture = 6 };

constexpr qint64 kMarkerAndStreamInfo = 42;  // "fLaC", block header, 34-byte STREAMINFO
constexpr qint64 kMaxBlockBody = 0xFFFFFF;   // a block length has 24 bits

const QString kNotFlac = QStringLiteral("Not a valid FLAC-file");
const QString kBadStructure = QStringLiteral("Invalid metadata structure. The file is corrupt!");
const QString kBadBlockSize = QStringLiteral("Metadata blocksize is incorrect. The file is corrupt!");

QString ChannelName(int channels) {
  switch (channels) {
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Left,right");
    case 3: return QStringLiteral("Left,right,center");
    case 4: return QStringLiteral("Left,right,back left,back right");
    default: return QStringLiteral("%1 channels").arg(channels);
  }
}

QByteArray BlockHeader(int type, bool last, qint64 bodyLength) {
  QByteArray header;
  header.append(char(type | (last ? 0x80 : 0)));
  AppendBigEndian24(header, quint32(bodyLength));
  return header;
}

void CheckBodyLength(qint64 length, const char* what) {
  if (length > kMaxBlockBody)
    throw TEngineError(QStringLiteral("the %1 (%2 bytes) is too large for a FLAC metadata block")
                           .arg(QLatin1String(what))
                           .arg(length));
}

// One piece of the new metadata area: new bytes, or a block of the file kept as it is.
struct FlacPiece {
  QByteArray Bytes;
  TBlockRef Block{};
  bool FromFile = false;
  qint64 Size() const { return FromFile ? Block.Length : Bytes.size(); }
};

// Everything of the new metadata area after STREAMINFO, in the order it is written. The blocks
// kept as they are stay in the file until they are written: twenty pictures of 16 MB are
// copied, not held.
struct FlacMetadata {
  std::vector<FlacPiece> pieces;
  QByteArray padding;
  qint64 SizeWithoutPadding() const {
    qint64 size = 0;
    for (const FlacPiece& piece : pieces) size += piece.Size();
    return size;
  }
};
}  // namespace

namespace {
// The marker and STREAMINFO; false when they are not a FLAC stream's.
bool ParseStreamInfo(const QByteArray& head, FileInfo& info) {
  const auto* h = reinterpret_cast<const uchar*>(head.constData());
  const bool streamInfoHeader = (h[4] & 0x7F) == 0 && BigEndian24(head.constData() + 5) == 34;
  info.SampleRate = int((quint32(h[18]) << 12) | (quint32(h[19]) << 4) | (h[20] >> 4));
  info.Channels = ((h[20] >> 1) & 0x07) + 1;
  info.Bps = (((h[20] & 0x01) << 4) | (h[21] >> 4)) + 1;
  info.Samples = (qint64(h[21] & 0x0F) << 32) | qFromBigEndian<quint32>(h + 22);  // all 36 bits
  info.ChannelMode = ChannelName(info.Channels);
  // A total of 0 means "unknown" (a stream encoder wrote it); the last frame tells it then.
  return head.startsWith("fLaC") && streamInfoHeader && info.SampleRate != 0;
}

void SetLength(FileInfo& info) {
  info.Duration = double(info.Samples) / info.SampleRate;
  info.Ratio = double(info.FileSize) * 100.0 / (double(info.Samples) * info.Channels * info.Bps / 8.0);
}

quint8 Crc8(const uchar* bytes, qsizetype length) {
  quint8 crc = 0;
  for (qsizetype i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = quint8((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

// The samples up to and including the frame whose header starts at h (at most 16 bytes
// available), or -1 when h holds no valid frame header. fixedBlockSize is STREAMINFO's.
qint64 SamplesThroughFrame(const uchar* h, qsizetype available, int fixedBlockSize) {
  if (available < 6 || h[0] != 0xFF || (h[1] & 0xFE) != 0xF8 || (h[3] & 0x01)) return -1;
  const bool variable = h[1] & 0x01;
  const int sizeCode = h[2] >> 4, rateCode = h[2] & 0x0F;
  if (sizeCode == 0 || rateCode == 0x0F || (h[3] >> 4) > 10 || ((h[3] >> 1) & 0x07) == 3) return -1;
  // The frame or sample number, UTF-8 coded in up to 7 bytes.
  qsizetype pos = 4;
  int extra = 0;
  quint64 number = h[pos];
  if (number >= 0x80) {
    for (quint8 mask = 0x40; number & mask; mask >>= 1) ++extra;
    if (extra == 0 || extra > 6) return -1;
    number &= 0x3F >> (extra - 1);
  }
  ++pos;
  for (int k = 0; k < extra; ++k, ++pos) {
    if (pos >= available || (h[pos] & 0xC0) != 0x80) return -1;
    number = (number << 6) | (h[pos] & 0x3F);
  }
  qint64 blockSize;
  if (sizeCode == 1) blockSize = 192;
  else if (sizeCode <= 5) blockSize = 576 << (sizeCode - 2);
  else if (sizeCode >= 8) blockSize = 256 << (sizeCode - 8);
  else {
    const int bytes = sizeCode == 6 ? 1 : 2;
    if (pos + bytes > available) return -1;
    blockSize = (bytes == 1 ? h[pos] : (h[pos] << 8) | h[pos + 1]) + 1;
    pos += bytes;
  }
  if (rateCode >= 12) pos += rateCode == 12 ? 1 : 2;
  if (pos >= available || Crc8(h, pos) != h[pos]) return -1;
  return variable ? qint64(number) + blockSize : qint64(number) * fixedBlockSize + blockSize;
}

// The total sample count from the last frame header before `end`, or 0 when none is found.
qint64 SamplesFromLastFrame(TFileSource& file, qint64 audioStart, qint64 end, int fixedBlockSize) {
  constexpr qint64 kWindow = 1 << 20;  // far larger than any frame a FLAC encoder writes
  const qint64 from = std::max(audioStart, end - kWindow);
  const QByteArray tail = file.ReadAt(from, end - from);
  const auto* bytes = reinterpret_cast<const uchar*>(tail.constData());
  for (qsizetype at = tail.size() - 2; at >= 0; --at)
    if (bytes[at] == 0xFF && (bytes[at + 1] & 0xFE) == 0xF8)
      if (const qint64 samples = SamplesThroughFrame(bytes + at, std::min<qsizetype>(16, tail.size() - at), fixedBlockSize);
          samples > 0)
        return samples;
  return 0;
}

bool IsKnownBlockType(int type) { return type >= Padding && type <= Picture; }

bool IsFrameSync(const QByteArray& bytes) {
  return bytes.size() == 2 && uchar(bytes.at(0)) == 0xFF &&
         (uchar(bytes.at(1)) == 0xF8 || uchar(bytes.at(1)) == 0xF9);
}
}  // namespace

namespace {
// The first frame header from pos on that fits the stream (its checksum, and rate and sample
// size codes that agree with STREAMINFO), or -1.
qint64 FirstFrameFrom(TFileSource& file, qint64 pos, const FileInfo& info) {
  static constexpr int kRates[] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
  static constexpr int kBits[] = {0, 8, 12, 0, 16, 20, 24, 32};
  constexpr qint64 kWindow = 16 << 20;
  const QByteArray bytes = file.ReadAt(pos, std::min(kWindow, file.Size() - pos));
  const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
  for (qsizetype at = 0; at + 2 <= bytes.size(); ++at) {
    if (b[at] != 0xFF || (b[at + 1] & 0xFE) != 0xF8 || at + 4 > bytes.size()) continue;
    const int rateCode = b[at + 2] & 0x0F, bitsCode = (b[at + 3] >> 1) & 0x07;
    if (rateCode >= 1 && rateCode <= 11 && kRates[rateCode] != info.SampleRate) continue;
    if (bitsCode != 0 && kBits[bitsCode] != info.Bps) continue;
    if (SamplesThroughFrame(b + at, std::min<qsizetype>(16, bytes.size() - at), 4096) > 0) return pos + at;
  }
  return -1;
}
}  // namespace

class TFlac : public TFormatHandler {
public:
  explicit TFlac(TAudioFile& engine) : F(engine), Info(engine.Info) {}

  bool Analyze(TFileSource& file) override;
  bool ReadTags(TFileSource& file) override;
  bool SaveTags(TFileSource& file, TWriteTarget& target) override;
  bool RemoveTag(TFileSource& file, TWriteTarget&) override { return F.RemoveByClearingAndSaving(file.FileName()); }
  bool HashPayload(TFileSource& file) override {
    return F.HashRanges(file.FileName(), {{Layout.MetaEndPos, Info.FileSize - Layout.MetaEndPos}});
  }

private:
  qint64 FlacAudioBehindDamage(TFileSource& file, qint64 from, const QString& why, const QString& unreadable);
  void ReadFLACBlock(TFileSource& file, int type, qint64 start, qint64 body);
  void ReadFLACComments(TFileSource& file, qint64 bodyPos, qint64 bodyLength);
  void ReadFLACPicture(TFileSource& file, qint64 bodyPos, qint64 bodyLength);
  std::vector<TBlockRef> KeptPictureBlocks() const;
  void RewriteFLAC(TFileSource& original, TWriteTarget& target, const std::function<void(TSafeRewrite&)>& writeMetadata);
  bool DropsFlacID3v2() const;

  TAudioFile& F;
  FileInfo& Info;
  TFlacLayout Layout;  // as the last analysis found it
};

std::unique_ptr<TFormatHandler> MakeFlac(TAudioFile& engine) { return std::make_unique<TFlac>(engine); }

bool TFlac::Analyze(TFileSource& file) {
  Layout = TFlacLayout();
  try {
    F.RunTagProbes(file, true, true);

    TFileReader reader(file, Info.ID3v2Size, Info.FileSize, QStringLiteral("the file"));
    if (reader.Remaining() < kMarkerAndStreamInfo) throw TEngineError(kNotFlac);
    const QByteArray head = reader.Read(kMarkerAndStreamInfo, "STREAMINFO");
    if (!ParseStreamInfo(head, Info)) throw TEngineError(kNotFlac);

    Layout.MetaStartPos = reader.Pos();
    qint64 blocks = 0;
    for (bool last = head.at(4) & 0x80; !last;) {
      TagBounds::CheckCount(++blocks, TagBounds::kMaxItems, QStringLiteral("The metadata"));
      const qint64 start = reader.Pos();
      if (reader.Remaining() < 4) throw TEngineError(kBadBlockSize);
      const QByteArray header = reader.Read(4, "a block header");
      last = header.at(0) & 0x80;
      const int type = header.at(0) & 0x7F;
      const qint64 body = BigEndian24(header.constData() + 1);
      if (body > reader.Remaining() && last) {
        // Another writer's bug: the audio is found by its first frame, and the last block, whatever
        // it held, is dropped by the next save.
        const qint64 audio = FirstFrameFrom(file, start + 4, Info);
        if (audio < 0) throw TEngineError(kBadBlockSize);
        F.AddNote(QStringLiteral("A metadata block whose size runs past the end of the file was dropped "
                                 "(%1 bytes from byte %2)").arg(audio - start).arg(start));
        reader.Seek(audio);
        break;
      }
      if (!IsKnownBlockType(type) || body > reader.Remaining()) {
        const QString why = body > reader.Remaining()
                                ? QStringLiteral("the metadata block at byte %1 runs past the end of the file").arg(start)
                                : QStringLiteral("the metadata block at byte %1 has type %2, which is no FLAC block type")
                                      .arg(start)
                                      .arg(type);
        reader.Seek(FlacAudioBehindDamage(file, start, why, IsKnownBlockType(type) ? kBadBlockSize : kBadStructure));
        break;
      }
      ReadFLACBlock(file, type, start, body);
      reader.Seek(start + 4 + body);
    }
    Layout.MetaEndPos = reader.Pos();
    if (!IsFrameSync(file.ReadAt(Layout.MetaEndPos, 2))) throw TEngineError(kBadBlockSize);
    if (Info.Samples == 0) {
      const int blockSize = qFromBigEndian<quint16>(head.constData() + 10);  // STREAMINFO's largest
      Info.Samples = SamplesFromLastFrame(file, Layout.MetaEndPos, Info.FileSize - Info.APEsize - Info.ID3v1Size,
                                          blockSize);
      if (Info.Samples == 0) throw TEngineError(kNotFlac);
    }
    SetLength(Info);
    return true;
  } catch (const TEngineError& e) {
    F.ErrorMsg = e.Message();
    return false;
  }
}

// A wrong size or overwritten bytes: what was read before stays shown, the audio is found by its
// first frame, and a save is refused, since it would lose whatever the damaged blocks hold.
qint64 TFlac::FlacAudioBehindDamage(TFileSource& file, qint64 from, const QString& why, const QString& unreadable) {
  const qint64 audio = FirstFrameFrom(file, from, Info);
  if (audio < 0) throw TEngineError(unreadable);
  Layout.Damage = why + QStringLiteral("; the file is left as it is, since a save would lose what the damaged "
                                       "metadata holds");
  F.AddNote(QStringLiteral("The metadata is damaged: ") + why);
  return audio;
}

void TFlac::ReadFLACBlock(TFileSource& file, int type, qint64 start, qint64 body) {
  switch (type) {
    case VorbisComment:
      Layout.VorStartPos = start;
      Layout.CommentBytes += body;  // every comment block is read into one tag
      ++Info.Interop.CommentBlocks;
      TagBounds::CheckSize(Layout.CommentBytes, TagBounds::kMaxTagTextBytes, QStringLiteral("The comment blocks"));
      RunStep(QStringLiteral("Error reading tags - "), [&] { ReadFLACComments(file, start + 4, body); });
      break;
    case Picture:
      Layout.PicStartPos = start;
      try {
        ReadFLACPicture(file, start + 4, body);
      } catch (const TEngineError& e) {
        // A picture that cannot be read is no cover to keep: a save drops its block.
        F.AddNote(QStringLiteral("A damaged picture block was dropped: ") + e.Message());
        return;
      }
      break;
    case Application:
      Layout.AppStartPos = start;
      Layout.AppLength = int(body + 4);
      break;
    case SeekTable:
      Layout.SeekStartPos = start;
      Layout.SeekLength = int(body + 4);
      break;
    case CueSheet:
      Layout.CueStartPos = start;
      Layout.CueLength = int(body + 4);
      break;
    case Padding:
      Layout.PadStartPos = start;
      return;
    default:
      return;  // IsKnownBlockType holds the types the walk lets through
  }
  Layout.Blocks.push_back({type, start, body + 4});
}

void TFlac::ReadFLACComments(TFileSource& file, qint64 bodyPos, qint64 bodyLength) {
  TFileReader reader(file, bodyPos, bodyPos + bodyLength, QStringLiteral("the comment block"));
  // Other writers' bugs leave counts and lengths that do not fit: what fits is shown, and a save
  // writes a clean block.
  QString damage;
  const TVorbisComments comments =
      ParseVorbisComments(reader.Read(bodyLength, "the comment block"), QStringLiteral("the comment block"), &damage);
  if (!damage.isEmpty())
    F.AddNote(QStringLiteral("The comment block was damaged (%1): %2 comments were read and kept, the rest dropped")
                  .arg(damage)
                  .arg(comments.Entries.size()));
  Info.Tag.FieldData[SlotVendor] = comments.Vendor;
  Info.Tag.Fields = int(std::min<quint32>(comments.Count, INT_MAX));
  TagBounds::CheckCount(Info.StoredItems.size() + comments.Entries.size(), TagBounds::kMaxItems,
                        QStringLiteral("The comment blocks"));
  for (const QByteArray& entry : comments.Entries) StoreVorbisEntry(entry, Info);
  ShowVorbisFields(Info);
}

void TFlac::ReadFLACPicture(TFileSource& file, qint64 bodyPos, qint64 bodyLength) {
  TFileReader reader(file, bodyPos, bodyPos + bodyLength, QStringLiteral("the picture block"));
  const TPictureHeader picture = ReadPictureHeader(reader);
  // In the order of the picture blocks in Layout.Blocks: a block that cannot be read is in neither.
  const qsizetype item =
      AddPicture(Info, WithPixelSize({DescribedName(QStringLiteral("PICTURE"), picture.Description), int(picture.Type),
                                      picture.Mime, picture.DataLength},
                                     file, reader.Pos()));
  QString coverFile, imageType;
  if (!CoverFileFromMime(picture.Mime, F.TmpDir, coverFile, imageType) || !TakesCoverPlace(Info.Cover, picture.Type))
    return;
  Info.Cover = TCoverRef{.Mime = picture.Mime, .DataPos = reader.Pos(), .DataLength = picture.DataLength,
                         .Found = true, .PictureType = int(picture.Type), .Item = item};
  Info.Tag.FieldData[SlotImageType] = imageType;
  Info.Tag.FieldData[SlotImageSize] = QString::number(picture.DataLength);
}

bool TFlac::ReadTags(TFileSource&) {
  if (F.ReadCover) F.ExtractCoverBytes(QStringLiteral("Error reading picture - "));
  F.AudioType = FLAC;
  F.AudioTypeF = QLatin1String(AudioFormatRow(FLAC)->name);
  F.TakeStreamResults();
  F.Duration = Info.Samples > 0 && Info.SampleRate > 0 ? Info.Duration : 0;
  F.Version.clear();
  F.VersionF = QStringLiteral("Bps (%1) Samples (%2)").arg(Info.Bps).arg(FormatWhole(F.Locale, double(Info.Samples)));
  F.Vendor = F.Encoder = Info.Tag.FieldData[SlotVendor];
  F.BitRate = (qint64(Info.Bps) * Info.SampleRate * Info.Channels) / 1000;
  F.BitRateF = FormatWhole(F.Locale, F.BitRate) + QStringLiteral(" kbps");
  F.RatioF = QString::number(100 - RoundHalfEven(F.Ratio)) + QStringLiteral(" % compressed");
  F.BitsPerSample = quint8(Info.Bps);
  F.BitsPerSampleF = QString::number(Info.Bps) + QStringLiteral(" bits");
  F.SamplesF = FormatWhole(F.Locale, double(F.Samples));
  F.TagSize = Layout.MetaEndPos - Layout.MetaStartPos;
  F.SetCommonTexts();
  F.PlayerVersion = QStringLiteral(" BR[") + F.BitRateF + QStringLiteral("] SR[") + F.SampleRateF +
                    QStringLiteral("] Bps[") + F.BitsPerSampleF + QStringLiteral("] Samples[") + F.SamplesF + u']';
  F.SetNsTaglist();
  F.TagType = QStringLiteral("Vorbis Comments");
  F.SetTagFieldsFromSlots(Info.Tag.FieldData);
  return true;
}

namespace {
// The comment entries of slots 1 to 28 and, when asked, the non-standard items, then `added`
// (as stored); counts them.
QByteArray BuildVorbisItems(const TAudioFile& file, TTagSlots& slots, const QList<QByteArray>& added, int& count) {
  const TTagSlots shown = slots;
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) slots[slot] = TrimText(file.SlotField(slot));
  quint32 entries = 0;
  const qsizetype end = file.Info.StoredItems.size();
  const QByteArray bytes = BuildVorbisEntries(file.Info, shown, slots, file.PreserveTags, entries,
                                              [&](qsizetype index) { return index == end ? added : QList<QByteArray>(); });
  count = int(entries);
  return bytes;
}

QByteArray BuildVorbisBlock(const QString& fileVendor, int count, const QByteArray& entries) {
  if (count == 0) return {};
  const QString vendor = fileVendor.isEmpty() ? QStringLiteral("unknown") : fileVendor;
  const QByteArray body = BuildVorbisCommentBody(vendor, quint32(count), entries);
  CheckBodyLength(body.size(), "comment block");
  return BlockHeader(VorbisComment, false, body.size()) + body;
}

QByteArray BuildPictureBlock(const QString& pictureFile) {
  const QByteArray body = BuildPictureStructure(pictureFile, kMaxBlockBody);
  return BlockHeader(Picture, false, body.size()) + body;
}

QByteArray PictureBlocks(const QList<QByteArray>& bodies) {
  QByteArray blocks;
  for (const QByteArray& body : bodies) {
    CheckBodyLength(body.size(), "picture");
    blocks += BlockHeader(Picture, false, body.size()) + body;
  }
  return blocks;
}

// A kept block's header byte: its type, the last-block flag cleared.
QByteArray KeptBlockType(const TBlockRef& block) { return QByteArray(1, char(block.Type)); }

// The new blocks in the file's order: the comment block in the first one's place (first when
// the file had none), a new picture in the first picture's place (behind the comment block when
// the file had none), the kept pictures and every other block where they were.
std::vector<FlacPiece> LayOutBlocks(const std::vector<TBlockRef>& blocks, const std::vector<TBlockRef>& keptPictures,
                                    const QByteArray& comments, const QByteArray& newPicture) {
  const auto any = [&](int type) {
    return std::any_of(blocks.begin(), blocks.end(), [&](const TBlockRef& block) { return block.Type == type; });
  };
  const auto kept = [&](const TBlockRef& block) {
    return std::any_of(keptPictures.begin(), keptPictures.end(), [&](const TBlockRef& k) { return k.Pos == block.Pos; });
  };
  const bool hadPictures = any(Picture);
  bool commentsPlaced = false, picturePlaced = false;
  std::vector<FlacPiece> out;
  const auto add = [&](const QByteArray& bytes) {
    if (!bytes.isEmpty()) out.push_back({bytes});
  };
  const auto placeComments = [&] {
    add(comments);
    if (!hadPictures) add(newPicture);
    commentsPlaced = true;
  };
  if (!any(VorbisComment)) placeComments();
  for (const TBlockRef& block : blocks) {
    if (block.Type == VorbisComment) {
      if (!commentsPlaced) placeComments();
      continue;
    }
    if (block.Type == Picture && !std::exchange(picturePlaced, true)) add(newPicture);
    if (block.Type != Picture || kept(block)) out.push_back({QByteArray(), block, true});
  }
  return out;
}

// The whole new metadata area in one buffer, for a write in place.
QByteArray MetadataBytes(TFileSource& file, const FlacMetadata& meta) {
  QByteArray out;
  for (const FlacPiece& piece : meta.pieces) {
    if (!piece.FromFile) {
      out += piece.Bytes;
      continue;
    }
    TFileReader reader(file, piece.Block.Pos + 1, piece.Block.Pos + piece.Block.Length, QStringLiteral("the file"));
    out += KeptBlockType(piece.Block) + reader.Read(piece.Block.Length - 1, "a metadata block");
  }
  return out + meta.padding;
}

// The same into a rewrite, the kept blocks copied in chunks.
void WriteMetadata(TFileSource& file, const FlacMetadata& meta, TSafeRewrite& out) {
  for (const FlacPiece& piece : meta.pieces) {
    if (!piece.FromFile) {
      out.Write(piece.Bytes);
      continue;
    }
    out.Write(KeptBlockType(piece.Block));
    out.CopyRange(file, piece.Block.Pos + 1, piece.Block.Length - 1);
  }
  out.Write(meta.padding);
}

QByteArray BuildPaddingBlock(qint64 room) {
  return BlockHeader(Padding, true, room - 4) + QByteArray(room - 4, '\0');
}
}  // namespace

bool TFlac::SaveTags(TFileSource& file, TWriteTarget& target) {
  if (!F.AnalyzeFile(file.FileName())) return false;
  try {
    if (!Layout.Damage.isEmpty()) throw TEngineError(Layout.Damage);
    TTagSlots& slots = Info.Tag.FieldData;
    FlacMetadata meta;
    // Mending an ID3v2 tag in front of the stream moves what it holds into the blocks; the
    // rewrite leaves it out.
    const TFlacCarriedItems carried = DropsFlacID3v2() ? CarryFlacID3v2Items(F, file) : TFlacCarriedItems();
    int count = 0;
    const QByteArray entries = RunStep(QStringLiteral("Writing tags - "),
                                       [&] { return BuildVorbisItems(F, slots, carried.Entries, count); });
    Info.Tag.Fields = count;
    const QByteArray comments = RunStep(QStringLiteral("Writing vorbis block - "),
                                        [&] { return BuildVorbisBlock(slots[SlotVendor], count, entries); });
    // No new picture and KeepImage: the file's pictures stay exactly as they are. Otherwise the
    // new picture, if any, comes first, and the pictures besides the cover stay as they are.
    const bool keepPictures = F.ImageFn.isEmpty() && F.KeepImage;
    slots[SlotImageFn] = keepPictures ? QString() : TrimText(F.ImageFn);
    slots[SlotImageType] = TrimText(F.ImageType);
    const QByteArray picture = RunStep(QStringLiteral("Writing picture - "), [&] {
      return slots[SlotImageFn].isEmpty() ? PictureBlocks(carried.Pictures) : BuildPictureBlock(slots[SlotImageFn]);
    });
    meta.pieces = LayOutBlocks(Layout.Blocks, KeptPictureBlocks(), comments, picture);

    const qint64 audioSize = Info.FileSize - Layout.MetaEndPos;
    const qint64 room = (Layout.MetaEndPos - Layout.MetaStartPos) - meta.SizeWithoutPadding();
    // In place the area is one write from one buffer, so only an area that memory can hold.
    const bool inPlace = !DropsFlacID3v2() && room >= 4 && room <= 10 * 1024 + audioSize / 100 && room - 4 <= kMaxBlockBody &&
                         Layout.MetaEndPos - Layout.MetaStartPos <= TagBounds::kMaxTagBytes;
    meta.padding = RunStep(QStringLiteral("Writing padding block - "), [&] {
      return BuildPaddingBlock(inPlace ? room : std::min(1024 + audioSize / 1000, kMaxBlockBody + 4));
    });

    if (inPlace) {
      RunStep(QStringLiteral("Rewriting file - "),
              [&] { target.WriteAt(Layout.MetaStartPos, MetadataBytes(file, meta)); });
    } else {
      RunStep(QStringLiteral("Writing file - "),
              [&] { RewriteFLAC(file, target, [&](TSafeRewrite& out) { WriteMetadata(file, meta, out); }); });
    }
    return true;
  } catch (const TEngineError& e) {
    F.ErrorMsg = e.Message();
    return false;
  }
}

bool TFlac::DropsFlacID3v2() const { return Info.ID3v2Size > 0 && F.Mends(InteropCode::ExtraTag); }

std::vector<TBlockRef> TFlac::KeptPictureBlocks() const {
  std::vector<TBlockRef> kept;
  qsizetype picture = 0;  // the picture blocks are Info.Pictures, in order
  for (const TBlockRef& block : Layout.Blocks)
    if (block.Type == Picture && F.KeepsPicture(picture++)) kept.push_back(block);
  return kept;
}

void TFlac::RewriteFLAC(TFileSource& original, TWriteTarget& target,
                        const std::function<void(TSafeRewrite&)>& writeMetadata) {
  TSafeRewrite out(target);
  const qint64 from = DropsFlacID3v2() ? Info.ID3v2Size : 0, metaStart = Layout.MetaStartPos - from;
  TFileReader reader(original, from, Layout.MetaStartPos, QStringLiteral("the file"));
  QByteArray head = reader.Read(metaStart, "the stream header");
  head[Info.ID3v2Size - from + 4] = char(head.at(Info.ID3v2Size - from + 4) & 0x7F);  // blocks follow STREAMINFO now
  out.Write(head);
  writeMetadata(out);
  // The audio is proved equal as it is copied (read back chunk by chunk from the copy, against
  // the bytes read from the original); the analysis below proves the copy's audio begins where
  // it was copied to and has its length, so the audio is neither read nor compared again.
  const qint64 audioSize = Info.FileSize - Layout.MetaEndPos;
  const qint64 audioAt = out.CopyRangeChecked(original, Layout.MetaEndPos, audioSize);
  out.Finish();

  // The copy must be a FLAC file whose stream header and audio are the original's, byte for byte;
  // a handler of its own on an engine of its own reads it, and holds where its audio begins.
  TAudioFile copy;
  TFlac check(copy);
  if (!check.Analyze(out.Source()))
    throw TEngineError(QStringLiteral("the new file does not read back: ") + copy.ErrorMsg);
  TFileSource& written = out.Source();
  if (check.Layout.MetaEndPos != audioAt || written.Size() - audioAt != audioSize)
    throw TEngineError(QStringLiteral("the audio of the new file has a different place or length"));
  CompareRanges(original, from, written, 0, Info.ID3v2Size - from + 4, QStringLiteral("the stream header"));
  CompareRanges(original, Layout.MetaStartPos - 34, written, metaStart - 34, 34, QStringLiteral("STREAMINFO"));
  out.Commit();
}
