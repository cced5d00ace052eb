// MP4, WMA and WAV, whose tags TagLib writes behind the library class.
#include "AudioFile.h"
#include "AudioGenie3TagLib.h"
#include "EngineError.h"
#include "FileReader.h"
#include "TestFiles.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

TEST(Mp4, AppleLosslessLabelDiscAndPictures) {
  TScopedCopy copy(QStringLiteral("tagged-alac.m4a"));
  const auto engine = ReadQuietly(copy.Path());
  EXPECT_EQ(engine->AudioTypeF, QLatin1String("MPEG-4 Audio File (ALAC)"));
  EXPECT_EQ(engine->Encoder, QLatin1String("Apple Lossless (ALAC)"));  // no ©too
  EXPECT_EQ(engine->BitRateF, QLatin1String("1,411 kbps"));
  EXPECT_FALSE(engine->RatioF.isEmpty());
  EXPECT_EQ(engine->AlbumLabel, QLatin1String("Label only"));  // labl
  EXPECT_EQ(engine->DiscNo, QLatin1String("2/3"));             // disk
  EXPECT_EQ(engine->TrackNo, QLatin1String("7/12"));
  EXPECT_EQ(engine->TrackGain, QLatin1String("-6.54 dB"));
  EXPECT_EQ(engine->ImageType, QLatin1String("JPG"));

  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) {
    f.ImageFn = FixturePath(QStringLiteral("cover.png"));
    f.ImageType = QStringLiteral("PNG");
    f.TrackTitle.clear();
  }));
  TAudioGenie3 library;
  ASSERT_EQ(library.AUDIOAnalyzeFileW(copy.Path()), MP4M4A);
  EXPECT_EQ(library.MP4GetPictureCountW(), 2);  // the first replaced, the second kept
  EXPECT_EQ(library.MP4GetPictureMimeW(1), QLatin1String("image/png"));  // the new one is the one shown
  EXPECT_EQ(library.MP4GetTextFrameW(FrameCode("labl")), QLatin1String("Label only"));  // untouched, where it was
  EXPECT_TRUE(library.MP4GetiTuneFrameW(QStringLiteral("PUBLISHER")).isEmpty());
  EXPECT_TRUE(library.MP4GetTextFrameW(FrameCode("\xA9" "nam")).isEmpty());  // a cleared field empties its item
  EXPECT_EQ(library.MP4GetTextFrameW(0x2064736B), QLatin1String("2/3"));
  EXPECT_THROW(library.MP4DeletePictureW(3), TEngineError);  // there are two
  EXPECT_EQ(library.MP4GetPictureCountW(), 2);
  EXPECT_EQ(ReadQuietly(copy.Path())->TrackGain, QLatin1String("-6.54 dB"));

  ASSERT_TRUE(TAudioFile().RemoveTag(copy.Path()));
  const auto removed = ReadQuietly(copy.Path());
  EXPECT_TRUE(removed->AlbumLabel.isEmpty());
  EXPECT_TRUE(removed->ImageType.isEmpty());
}

TEST(Mp4, FilesTagLibWouldDamageAreRefused) {
  const struct {
    const char* fixture;
    const char* error;
  } cases[] = {
      {"fragmented.m4a", "Fragmented MP4 files are not supported for writing"},
      {"broken-stco.m4a", "The MP4 file's structure is damaged (a chunk-offset table has more entries than its atom "
                          "holds); it is left as it is"},
  };
  for (const auto& c : cases) {
    TScopedCopy copy(QString::fromUtf8(c.fixture));
    const QByteArray before = ReadAll(copy.Path());
    QString error;
    EXPECT_FALSE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.TrackTitle = QStringLiteral("x"); }, &error));
    EXPECT_EQ(error, QLatin1String(c.error));
    EXPECT_EQ(ReadAll(copy.Path()), before);
    EXPECT_EQ(FilesIn(copy.Folder()).size(), 1);
  }
}

TEST(Wma, FallbackNamesAndFrontCovers) {
  TScopedCopy copy(QStringLiteral("tagged.wma"));
  const auto engine = ReadQuietly(copy.Path());
  EXPECT_EQ(engine->TagType, QLatin1String("WMAtags"));
  EXPECT_EQ(engine->TrackTitle, QStringLiteral("Hello ☃"));
  EXPECT_EQ(engine->Orchestra, QLatin1String("Orch only"));  // "Orchestra"
  EXPECT_EQ(engine->Compilation, QLatin1String("1"));        // "IsCompilation"
  EXPECT_EQ(engine->ImageType, QLatin1String("JPG"));        // the front cover, not the first picture

  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.KeepImage = true; }));
  TAudioGenie3 library;
  ASSERT_EQ(library.AUDIOAnalyzeFileW(copy.Path()), WMA);
  EXPECT_EQ(library.WMAGetPictureCountW(), 2);
  // Untouched fields stay under the names the file used.
  EXPECT_EQ(library.WMAGetUserItemW(QStringLiteral("Orchestra")), QLatin1String("Orch only"));
  EXPECT_EQ(library.WMAGetUserItemW(QStringLiteral("IsCompilation")), QLatin1String("1"));
  EXPECT_TRUE(library.WMAGetUserItemW(QStringLiteral("WM/Orchestra")).isEmpty());
  EXPECT_EQ(library.WMAGetUserItemW(QStringLiteral("replaygain_track_gain")), QLatin1String("-6.54 dB"));

  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile&) {}));  // every front cover goes, the back stays
  ASSERT_EQ(library.AUDIOAnalyzeFileW(copy.Path()), WMA);
  ASSERT_EQ(library.WMAGetPictureCountW(), 1);
  EXPECT_EQ(library.WMAGetPictureTypeW(1), 4);
  EXPECT_THROW(library.WMAGetPictureFileW(copy.Folder() + QStringLiteral("/p.jpg"), 2), TEngineError);
  EXPECT_FALSE(QFile::exists(copy.Folder() + QStringLiteral("/p.jpg")));

  ASSERT_TRUE(TAudioFile().RemoveTag(copy.Path()));
  const auto removed = ReadQuietly(copy.Path());
  EXPECT_TRUE(removed->TrackTitle.isEmpty());
  EXPECT_EQ(removed->TrackGain, QLatin1String("-6.54 dB"));  // never written, so never removed
}

// Crafted sizes and counts in an ASF header are refused before TagLib sees them: it trusts them,
// and a save could run for minutes or grow the file without bound.
TEST(Wma, CraftedHeaderNumbersAreRefused) {
  const QByteArray original = ReadAll(FixturePath(QStringLiteral("tagged.wma")));
  const auto at = [&](const char* guidHex) { return original.indexOf(QByteArray::fromHex(guidHex)); };
  const qint64 extended = at("40a4d0d207e3d21197f000a0c95ea850"), library = at("941c23449894d149a1411d134e457054");
  ASSERT_GT(extended, 0);
  ASSERT_GT(library, 0);
  const struct {
    const char* what;
    qint64 pos;
    QByteArray bytes;
  } cases[] = {
      {"header size", 16, QByteArray::fromHex("ffffffffffffff00")},
      {"object count", 24, QByteArray::fromHex("ffffff00")},
      {"child object size", 30 + 16, QByteArray::fromHex("ffffffff00000000")},
      {"attribute count", extended + 24, QByteArray::fromHex("ffff")},
      {"library record data length", library + 24 + 2 + 8, QByteArray::fromHex("ffffff7f")},
  };
  for (const auto& c : cases) {
    TScopedCopy copy(QStringLiteral("tagged.wma"));
    QByteArray bytes = original;
    bytes.replace(c.pos, c.bytes.size(), c.bytes);
    WriteAll(copy.Path(), bytes);
    TAudioFile reader;
    EXPECT_FALSE(reader.ReadFromFile(copy.Path())) << c.what;
    EXPECT_TRUE(reader.ErrorMsg.contains(QLatin1String("Invalid ASF header"))) << c.what << ": " << reader.ErrorMsg.toStdString();
    TAudioFile writer;
    writer.TrackTitle = QStringLiteral("x");
    EXPECT_FALSE(writer.SaveTag(copy.Path())) << c.what;
    EXPECT_EQ(ReadAll(copy.Path()), bytes) << c.what;
  }
}

// A data object that runs past the end is a file cut short: other readers show its tags, so
// Tagwright does too, and refuses only to write it.
TEST(Wma, DataObjectPastTheEndIsReadButNotWritten) {
  QByteArray bytes = ReadAll(FixturePath(QStringLiteral("tagged.wma")));
  const qint64 header = qFromLittleEndian<quint64>(bytes.constData() + 16);
  bytes.replace(header + 16, 8, QByteArray::fromHex("ffffffffffff0000"));
  TScopedCopy copy(QStringLiteral("tagged.wma"));
  WriteAll(copy.Path(), bytes);
  const auto reader = ReadQuietly(copy.Path());
  EXPECT_FALSE(reader->TrackTitle.isEmpty());
  TAudioFile writer;
  writer.TrackTitle = QStringLiteral("x");
  EXPECT_FALSE(writer.SaveTag(copy.Path()));
  EXPECT_TRUE(writer.ErrorMsg.contains(QLatin1String("runs past the end of the file"))) << writer.ErrorMsg.toStdString();
  EXPECT_EQ(ReadAll(copy.Path()), bytes);
}

TEST(Wav, InfoTextsUnderTheirIdentifiers) {
  TScopedCopy copy(QStringLiteral("tagged.wav"));
  const auto engine = ReadQuietly(copy.Path());
  EXPECT_EQ(engine->TagType, QLatin1String("INFOtags"));
  EXPECT_EQ(engine->Version, QLatin1String("PCM"));
  EXPECT_EQ(engine->TrackTitle, QStringLiteral("Café"));      // Latin-1 bytes
  EXPECT_EQ(engine->AlbumArtist, QStringLiteral("Ünï ☃"));    // UTF-8 under XAAR
  EXPECT_EQ(engine->Comment, QLatin1String("a comment"));

  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) {
    f.AlbumArtist.clear();
    f.Lyrics = QStringLiteral("la la");
    f.BPM = QStringLiteral("99");
  }));
  const QByteArray bytes = ReadAll(copy.Path());
  EXPECT_FALSE(bytes.contains("XAAR"));  // a cleared field removes its sub-chunk
  EXPECT_TRUE(bytes.contains("ISFT"));   // identifiers the program does not know stay
  EXPECT_TRUE(bytes.contains(QByteArray("INAM\x05\0\0\0Caf\xe9", 12)));  // an unchanged text stays as stored
  const auto reread = ReadQuietly(copy.Path());
  EXPECT_EQ(reread->Lyrics, QLatin1String("la la"));
  EXPECT_EQ(reread->BPM, QLatin1String("99"));
  EXPECT_EQ(reread->TrackTitle, QStringLiteral("Café"));
}

// What TagLib writes into a save's copy lands there as it would in the file itself: inserts that
// grow or shrink what follows (moved in steps of 1 MiB, over several), removals, overwrites and
// cuts; reads and the length then see the copy as it is. Growth past the copy's limit (a crafted
// file making TagLib write on) is refused and reported.
TEST(TagLibSource, WritesIntoTheCopyAsIntoTheFileItself) {
  QByteArray content(2'600'000, Qt::Uninitialized);
  for (qsizetype k = 0; k < content.size(); ++k) content[k] = char(k * 7 + k / 1013);
  const TagLib::ByteVector block("new tag bytes", 13);
  const QByteArray blockBytes("new tag bytes");
  const struct {
    const char* what;
    std::function<void(TTagLibSource&)> write;
    std::function<void(QByteArray&)> expected;
  } cases[] = {
      {"grow", [&](TTagLibSource& s) { s.insert(block, 100, 2); }, [&](QByteArray& c) { c.replace(100, 2, blockBytes); }},
      {"shrink", [&](TTagLibSource& s) { s.insert(block, 100, 1'500'000); },
       [&](QByteArray& c) { c.replace(100, 1'500'000, blockBytes); }},
      {"same size", [&](TTagLibSource& s) { s.insert(block, 2'000'000, 13); },
       [&](QByteArray& c) { c.replace(2'000'000, 13, blockBytes); }},
      {"at the end", [&](TTagLibSource& s) { s.insert(block, 2'600'000, 0); }, [&](QByteArray& c) { c += blockBytes; }},
      {"remove", [&](TTagLibSource& s) { s.removeBlock(10, 1 << 20); }, [&](QByteArray& c) { c.remove(10, 1 << 20); }},
      {"overwrite", [&](TTagLibSource& s) { s.seek(-5, TagLib::IOStream::End), s.writeBlock(block); },
       [&](QByteArray& c) { c.replace(c.size() - 5, 5, blockBytes); }},
      {"cut", [&](TTagLibSource& s) { s.truncate(1234); }, [&](QByteArray& c) { c.truncate(1234); }},
      {"past the limit", [&](TTagLibSource& s) { s.insert(TagLib::ByteVector(200'000, 'g'), 10, 0); }, nullptr},
      {"cut past the limit", [&](TTagLibSource& s) { s.truncate(2'700'000); }, nullptr},
  };
  for (const auto& row : cases) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.m4a")), copyPath = dir.filePath(QStringLiteral("copy"));
    WriteAll(path, content);
    WriteAll(copyPath, content);
    const int copy = ::open(QFile::encodeName(copyPath).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(copy, 0);
    TFileSource source(path);
    TTagLibSource stream(source, path);
    EXPECT_TRUE(stream.readOnly());
    stream.WriteInto(copy, 2'650'000);
    EXPECT_FALSE(stream.readOnly());
    row.write(stream);
    if (!row.expected) {
      EXPECT_THROW(stream.CheckWrites(), TEngineError) << row.what;
      EXPECT_EQ(ReadAll(copyPath).size(), content.size()) << row.what;  // nothing moved past the end
      ::close(copy);
      continue;
    }
    EXPECT_NO_THROW(stream.CheckWrites()) << row.what;
    QByteArray expected = content;
    row.expected(expected);
    EXPECT_TRUE(ReadAll(copyPath) == expected) << row.what;
    EXPECT_EQ(ReadAll(path), content) << row.what;  // the file itself is untouched
    EXPECT_EQ(stream.length(), expected.size()) << row.what;
    stream.seek(0);
    const TagLib::ByteVector read = stream.readBlock(ulong(expected.size()) + 10);
    EXPECT_TRUE(QByteArray(read.data(), read.size()) == expected) << row.what;
    ::close(copy);
  }
}
