/*
 * Tests the Ogg Vorbis handler: reading properties, comments, pictures and play time from fixture
 * files, failing on malformed files with exact messages, and saving edits. A local walker, Pages,
 * splits a file into Ogg pages without the engine's help, so saves can be checked page by page:
 * rewritten header pages must carry valid checksums and consecutive sequence numbers, and audio
 * pages must stay byte for byte. LayoutOf reports what the handler parsed of the header pages.
 * AudioPages drops the fields that change when the header's page count changes, so audio can be
 * compared across a grow and a shrink.
 */
#include "AudioFile.h"
#include "FileReader.h"
#include "OggPages.h"
#include "OggVorbis.h"
#include "TestFiles.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {
// An independent walk over a file's Ogg pages.
struct Page {
  // Byte offset of the page's "OggS" capture within the file.
  qint64 pos;
  // The header is the 27 fixed bytes plus the segment table; data is the page body that follows
  // it.
  QByteArray header, data;
  // The page sequence number, stored little-endian at header offset 18.
  quint32 Sequence() const { return qFromLittleEndian<quint32>(header.constData() + 18); }
  // The granule position, a signed 64-bit little-endian value at header offset 6.
  qint64 Granule() const { return qFromLittleEndian<qint64>(header.constData() + 6); }
  // SetOggPageCRC stamps a checksum into bytes 22–25 of the joined copy; the page is valid when
  // that matches the checksum stored in the header.
  bool CrcValid() const {
    QByteArray page = header + data;
    SetOggPageCRC(page);
    return page.mid(22, 4) == header.mid(22, 4);
  }
};

// Parsing starts at offset 0 and goes on while the next four bytes are "OggS". The page size comes
// from the segment table. For example, 3 segments of 255, 255 and 10 give a 30-byte header and a
// 520-byte body, so the next page starts at pos + 550.
std::vector<Page> Pages(const QString& path) {
  const QByteArray bytes = ReadAll(path);
  std::vector<Page> pages;
  for (qsizetype pos = 0; bytes.mid(pos, 4) == "OggS";) {
    const int segments = quint8(bytes.at(pos + 26));
    const QByteArray header = bytes.mid(pos, 27 + segments);
    qsizetype size = 0;
    // The body length is the sum of the lacing values, one byte each.
    for (int i = 0; i < segments; ++i) size += quint8(header.at(27 + i));
    pages.push_back({pos, header, bytes.mid(pos + header.size(), size)});
    pos += header.size() + size;
  }
  return pages;
}

// What the format handler reads of the file's header pages.
TOggLayout LayoutOf(const QString& path) {
  // Analyze runs on its own handler and file source, so the engine's full read path is not used. A
  // failed analysis is recorded as a test failure, but the layout is still returned.
  TAudioFile engine;
  engine.ReadCover = false;
  TOggVorbis ogg(engine);
  TFileSource file(path);
  EXPECT_TRUE(ogg.Analyze(file)) << engine.ErrorMsg.toStdString();
  return ogg.Layout();
}

// The pages after the header pages: the audio, compared without sequence numbers and checksums.
QList<QByteArray> AudioPages(const QString& path, size_t headerPages) {
  QList<QByteArray> audio;
  const std::vector<Page> pages = Pages(path);
  // Header bytes 0–17 and 26 onward are kept, and bytes 18–25 (sequence number and checksum) are
  // dropped. Those two fields change for every audio page when the header takes a different number
  // of pages.
  for (size_t i = headerPages; i < pages.size(); ++i)
    audio << pages[i].header.left(18) + pages[i].header.mid(26) + pages[i].data;
  return audio;
}

// 150000 bytes is more than one page body can hold, which is 255 segments × 255 = 65025 bytes. A
// picture this size forces the comment header across several pages.
QString LargePicture(const QString& folder) {
  QByteArray noise(150000, '\0');
  // A multiplicative hash of the index gives varied bytes instead of a run of zeros.
  for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  const QString path = folder + QStringLiteral("/large.png");
  WriteAll(path, noise);
  return path;
}
}  // namespace

// The page checksum, eight bytes a step, against the polynomial worked bit by bit: every length
// up to past two steps, from every start within a step, and the catalogue's check value.
TEST(OggPages, TheChecksumIsThePolynomialsBitByBit) {
  // This is the reference: an MSB-first CRC with polynomial 0x04C11DB7, starting at 0, with no
  // final XOR. Each byte is XORed into the top 8 bits, then shifted out one bit at a time.
  const auto bitwise = [](const char* data, qsizetype size) {
    quint32 crc = 0;
    for (qsizetype i = 0; i < size; ++i) {
      crc ^= quint32(quint8(data[i])) << 24;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
  };
  EXPECT_EQ(OggCRCUpdate(0, "123456789", 9), 0x89A1897Fu);
  QByteArray bytes(64, Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 151 + 7) ^ (i >> 3));
  // Each start from 0 to 7 is run with every length that still fits. Start 7 reaches length 57, so
  // the ragged head and tail around the eight-byte steps are covered.
  for (qsizetype from = 0; from < 8; ++from)
    for (qsizetype size = 0; from + size <= bytes.size(); ++size)
      EXPECT_EQ(OggCRCUpdate(0, bytes.constData() + from, size), bitwise(bytes.constData() + from, size)) << from << " " << size;
  // Feeding 13 bytes and then 40 must equal one pass over 53 bytes. The value passed back in is
  // therefore the running state, not a finished checksum.
  EXPECT_EQ(OggCRCUpdate(OggCRCUpdate(0, bytes.constData(), 13), bytes.constData() + 13, 40), bitwise(bytes.constData(), 53));
}

// The stereo fixture holds 66150 samples at 44100 Hz, which is 1.5 s. A comment value keeps
// everything after its first '='. Comments the engine has no field for land in NsTaglist.
TEST(OggRead, StereoFileGivesPropertiesFieldsAndUnknownComments) {
  TScopedCopy copy(QStringLiteral("stereo.ogg"));
  const auto engine = ReadQuietly(copy.Path());
  EXPECT_EQ(engine->AudioType, OGGVORBIS);
  EXPECT_EQ(engine->ChannelModeF, QLatin1String("Stereo (2)"));
  EXPECT_EQ(engine->SampleRate, 44100);
  EXPECT_EQ(engine->Samples, 66150);
  EXPECT_DOUBLE_EQ(engine->Duration, 1.5);
  EXPECT_TRUE(engine->VersionF.startsWith(QLatin1String("Nominal Bitrate ")));
  EXPECT_TRUE(engine->BitRateF.startsWith(QLatin1String("VBR ")));
  EXPECT_TRUE(engine->PlayerVersion.startsWith(QLatin1String("NomBR[")));
  EXPECT_TRUE(engine->Encoder.startsWith(QLatin1String("Xiph.Org libVorbis")));
  EXPECT_EQ(engine->TagType, QLatin1String("Vorbis Comments"));
  EXPECT_EQ(engine->TrackTitle, QLatin1String("Hello"));
  EXPECT_EQ(engine->Released, QLatin1String("1999"));
  EXPECT_EQ(engine->DiscNo, QLatin1String("2"));
  EXPECT_EQ(engine->TrackNo, QLatin1String("7"));
  EXPECT_EQ(engine->Comment, QLatin1String("a=b=c"));
  EXPECT_NEAR(engine->ReplayGainT, 0.4710, 1e-4);
  EXPECT_EQ(engine->NsTaglist, QLatin1String("ENCODER = fixture"));
  EXPECT_GT(engine->TagSize, 0);

  TScopedCopy mono(QStringLiteral("mono.ogg"));
  EXPECT_EQ(ReadQuietly(mono.Path())->ChannelModeF, QLatin1String("Mono (1)"));
}

// TmpDir points picture extraction into the copy's folder. A garbage picture still reads
// successfully, just with an empty ImageType.
TEST(OggRead, PicturesInBase64OrRawFormAndGarbageThatIsIgnored) {
  const struct {
    const char* fixture;
    const char* imageType;
  } cases[] = {{"cover-base64.ogg", "JPG"}, {"cover-raw.ogg", "JPG"}, {"picture-garbage.ogg", ""}};
  for (const auto& c : cases) {
    TScopedCopy copy(QString::fromUtf8(c.fixture));
    TAudioFile engine;
    engine.TmpDir = copy.Folder() + u'/';
    ASSERT_TRUE(engine.ReadFromFile(copy.Path())) << c.fixture;
    EXPECT_EQ(engine.ImageType, QLatin1String(c.imageType)) << c.fixture;
    if (*c.imageType) {  // the front cover wins over the back cover that comes first
      EXPECT_EQ(ReadAll(engine.ImageFn), ReadAll(FixturePath(QStringLiteral("cover.jpg"))));
    }
  }
}

// A granule of 3000000000 does not fit in 32 bits. The duration is samples divided by the rate,
// about 68027.2 s.
TEST(OggRead, PlayTimeFromSixtyFourBitGranulesAndTheSearchedTail) {
  TScopedCopy far(QStringLiteral("granule-past-2g.ogg"));
  const auto engine = ReadQuietly(far.Path());
  EXPECT_EQ(engine->Samples, 3000000000LL);
  EXPECT_DOUBLE_EQ(engine->Duration, 3000000000.0 / 44100);

  TScopedCopy outside(QStringLiteral("last-page-far.ogg"));
  const auto nominal = ReadQuietly(outside.Path());
  EXPECT_EQ(nominal->Samples, 0);  // the last page lies before the 12060 bytes searched
  // With no granule found, the duration comes from another source. It is only checked to be
  // positive and not the true 1.5 s.
  EXPECT_GT(nominal->Duration, 0);
  EXPECT_NE(nominal->Duration, 1.5);
}

// Each fixture must fail, with ErrorMsg equal to the expected text exactly.
TEST(OggRead, MalformedFilesFailWithAClearMessage) {
  const struct {
    const char* fixture;
    const char* error;
  } cases[] = {
      {"bad-capture.ogg", "Invalid OGG_PAGE_ID"},
      {"not-vorbis.ogg", "Invalid VORBIS_PARAMETER_ID"},
      {"truncated-page.ogg", "An Ogg page runs past the end of the file"},
      {"comment-count-past-packet.ogg", "the comment count 50000 is larger than the comment header holds"},
      {"comment-length-past-packet.ogg", "a comment runs past the end of the comment header"},
  };
  for (const auto& c : cases) {
    TScopedCopy copy(QString::fromUtf8(c.fixture));
    TAudioFile engine;
    EXPECT_FALSE(engine.ReadFromFile(copy.Path())) << c.fixture;
    EXPECT_EQ(engine.ErrorMsg, QLatin1String(c.error)) << c.fixture;
  }
}

// The genre edit must keep the comment header on one page. Otherwise the later pages would be
// renumbered and these byte comparisons would fail.
TEST(OggSave, OnePageHeaderLeavesEveryOtherPageAsItWas) {
  TScopedCopy copy(QStringLiteral("stereo.ogg"));
  const std::vector<Page> before = Pages(copy.Path());
  const QByteArray setup = LayoutOf(copy.Path()).Setup;
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.Genre = QStringLiteral("Tone"); }));
  const std::vector<Page> after = Pages(copy.Path());
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0].header + after[0].data, before[0].header + before[0].data);
  EXPECT_TRUE(after[1].CrcValid());
  for (size_t i = 2; i < after.size(); ++i) EXPECT_EQ(after[i].header + after[i].data, before[i].header + before[i].data);
  EXPECT_TRUE(after[1].data.contains("YEAR=1999"));  // untouched comments as they were
  EXPECT_TRUE(after[1].data.contains("DISC=2"));
  EXPECT_TRUE(after[1].data.contains("TRACK=7"));
  EXPECT_TRUE(after[1].data.contains("Genre=Tone"));  // a field the file lacked: the name written for it
  EXPECT_FALSE(after[1].data.contains("ENCODER="));  // unknown comments go unless preserved
  // The setup header shares page 1 with the comments and must follow them unchanged.
  EXPECT_TRUE(after[1].data.endsWith(setup));
  const auto reread = ReadQuietly(copy.Path());
  EXPECT_EQ(reread->Genre, QLatin1String("Tone"));
  EXPECT_EQ(reread->Released, QLatin1String("1999"));
  EXPECT_TRUE(reread->Vendor.startsWith(QLatin1String("Xiph.Org libVorbis I 2020")));
}

// The first save grows the header past one page and renumbers every page. The second save drops
// the picture, after which the pages from 2 on must match the original again, sequence numbers and
// checksums included.
TEST(OggSave, LargeCoverSpreadsTheHeaderOverPagesAndShrinksBack) {
  TScopedCopy copy(QStringLiteral("stereo.ogg"));
  const std::vector<Page> original = Pages(copy.Path());
  const QList<QByteArray> audio = AudioPages(copy.Path(), 2);
  const QString picture = LargePicture(copy.Folder());

  ASSERT_TRUE(SaveWithEdits(copy.Path(), [&](TAudioFile& f) {
    f.ImageFn = picture;
    f.ImageType = QStringLiteral("PNG");
  }));
  const std::vector<Page> grown = Pages(copy.Path());
  // The layout's count excludes the identification page, hence the +1. If comments and setup take
  // 4 pages, headerPages is 5 and the file gains 3 pages over the original's 2 header pages.
  const size_t headerPages = size_t(LayoutOf(copy.Path()).HeaderPages) + 1;
  ASSERT_GT(headerPages, 3u);
  EXPECT_EQ(grown.size(), original.size() + headerPages - 2);
  for (size_t i = 0; i < grown.size(); ++i) {
    EXPECT_EQ(grown[i].Sequence(), quint32(i)) << i;
    EXPECT_TRUE(grown[i].CrcValid()) << i;
  }
  EXPECT_EQ(AudioPages(copy.Path(), headerPages), audio);
  EXPECT_EQ(ReadQuietly(copy.Path())->ImageSize, QStringLiteral("150000"));

  // KeepImage is unset here, so the picture goes and the header fits back on two pages.
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.PreserveTags = true; }));
  const std::vector<Page> shrunk = Pages(copy.Path());
  ASSERT_EQ(shrunk.size(), original.size());
  for (size_t i = 2; i < shrunk.size(); ++i)
    EXPECT_EQ(shrunk[i].header + shrunk[i].data, original[i].header + original[i].data) << i;
}

// The picture comments' bytes; which pictures a save keeps, drops or replaces is the format
// contract's (FormatContractTest.cpp).
TEST(OggSave, PictureCommentsKeptByteForByteAndWrittenAsBase64) {
  TScopedCopy copy(QStringLiteral("cover-base64.ogg"));
  // The fixture has two picture comments; the back cover comes first.
  const QList<QByteArray> pictures = LayoutOf(copy.Path()).Pictures;
  ASSERT_EQ(pictures.size(), 2);
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.KeepImage = true; }));
  EXPECT_EQ(LayoutOf(copy.Path()).Pictures, pictures);
  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile&) {}));  // the front cover goes, the back cover stays
  EXPECT_EQ(LayoutOf(copy.Path()).Pictures, pictures.first(1));

  TScopedCopy raw(QStringLiteral("cover-raw.ogg"));  // a kept raw picture is written as Base64
  ASSERT_TRUE(SaveWithEdits(raw.Path(), [](TAudioFile& f) { f.KeepImage = true; }));
  // The kept raw picture must appear in the file as a Base64 comment under this field name.
  EXPECT_TRUE(ReadAll(raw.Path()).contains("METADATA_BLOCK_PICTURE=AAAAAw"));
  EXPECT_EQ(ReadQuietly(raw.Path())->ImageType, QLatin1String("JPG"));
}

// RemoveTag clears the fields but keeps the vendor string. A named vendor is written as given. A
// file with an empty vendor gets the default one on save.
TEST(OggSave, VendorIsKeptNamedOrDefaulted) {
  TScopedCopy copy(QStringLiteral("stereo.ogg"));
  const QString vendor = ReadQuietly(copy.Path())->Vendor;
  ASSERT_TRUE(TAudioFile().RemoveTag(copy.Path()));
  const auto removed = ReadQuietly(copy.Path());
  EXPECT_EQ(removed->Vendor, vendor);
  EXPECT_TRUE(removed->TrackTitle.isEmpty());
  EXPECT_FALSE(removed->NsTagsExist);

  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.Vendor = QStringLiteral("Named"); }));
  EXPECT_EQ(ReadQuietly(copy.Path())->Vendor, QLatin1String("Named"));

  TScopedCopy empty(QStringLiteral("empty-vendor.ogg"));
  ASSERT_TRUE(SaveWithEdits(empty.Path(), [](TAudioFile&) {}));
  EXPECT_EQ(ReadQuietly(empty.Path())->Vendor, QLatin1String("Xiph.Org libVorbis I 20070622"));
}

