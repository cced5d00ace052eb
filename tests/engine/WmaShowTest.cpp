// A WMA file read for showing (Tagwright's own walk of the header) gives what the analysis through
// TagLib gives: stream figures, every attribute the reader asks for, the split attributes, the
// pictures. The files come from the fixtures, ffmpeg and mutagen (exiftool does not write ASF);
// damaged ones either fail with the engine's error or read the same both ways.
#include "AudioFormat.h"
#include "AudioGenie3.h"
#include "EngineError.h"
#include "FileReader.h"
#include "TestFiles.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {
// The interpreter that runs the mutagen scripts built in Mutagen.
constexpr const char* kPython = "/usr/bin/python3";

// Every name the reader asks for, names mutagen writes below, and some no file has.
const char* const kNames[] = {
    "WM/EncodedBy", "WM/Title", "WM/Author", "WM/AlbumTitle", "WM/AlbumArtist", "WM/Publisher", "WM/Genre", "WM/Year",
    "date", "WM/OriginalReleaseYear", "WM/Composer", "WM/Writer", "WM/Conductor", "WM/Orchestra", "Orchestra",
    "WM/OriginalArtist", "WM/SubTitle", "WM/PartOfSet", "WM/TrackNumber", "WM/BeatsPerMinute", "WM/BPM",
    "WM/AlbumSortOrder", "AlbumSort", "WM/ArtistSortOrder", "WM/TitleSortOrder", "WM/AlbumArtistSortOrder",
    "WM/ComposerSortOrder", "WM/PartOfCompilation", "WM/IsCompilation", "Compilation", "IsCompilation",
    "WM/Description", "Description", "WM/Lyrics", "replaygain_track_gain", "replaygain_album_peak", "WMFSDKVersion",
    "WM/ToolName", "IsVBR", "Title", "Author", "WM/Picture", "Word", "DWord", "QWord", "Bool", "False", "Guid", "Bytes",
    "Library", "Stream", "Spread", "Large", "snowman ☃", "Clef 𝄞", "Empty", "missing"};

// What an analysis leaves for the reader, as one comparable text; the error when it fails.
QStringList Analysis(const QString& path, bool forShowing, bool* shownOnly = nullptr) {
  // Each call uses a fresh library, so nothing read from one file or mode carries into the read it
  // is compared with.
  TAudioGenie3 library;
  TFileSource source(path);  // what a read for showing reads its pictures from
  QString error;
  // An empty list means the analysis failed. The error then stands alone as the first entry, and
  // callers test for it with startsWith("error").
  QStringList out = AnalysisFigures(library, source, forShowing, error);
  if (out.isEmpty()) return {QStringLiteral("error: ") + error};
  // The stream image enters only as its hash.
  out << QString::number(library.WMAIsVBRW())
      << QString::number(qHash(library.WMAGetStreamImageW()));
  // "(present)" separates an attribute that exists with empty text, such as "Empty", from one that
  // does not exist at all, such as "missing".
  for (const char* name : kNames) {
    bool present = false;
    const QString text = library.WMAGetUserItemW(QString::fromUtf8(name), &present);
    out << QString::fromUtf8(name) + u'=' + text + (present ? QStringLiteral(" (present)") : QString());
  }
  // Each split attribute lists its values joined by '|'.
  for (const auto& [name, values] : library.WMASplitAttributesW()) out << QStringLiteral("split ") + name + u'=' + values.join(u'|');
  // Pictures count from 1. A nonnegative position means the bytes are read from the file at that
  // offset; otherwise the library's own copy of the head is used.
  for (int i = 1; i <= library.WMAGetPictureCountW(); ++i) {
    const qint64 pos = library.WMAGetPicturePosW(i), size = library.WMAGetPictureSizeW(i);
    // the bytes the picture holds, from the file where it was read for showing
    const QByteArray bytes = pos >= 0 ? source.ReadAt(pos, size) : library.WMAGetPictureHeadW(i, size);
    // Type, MIME type, size and a hash of the bytes make one comparable line per picture.
    out << QString::number(library.WMAGetPictureTypeW(i)) + u' ' + library.WMAGetPictureMimeW(i) + u' ' +
               QString::number(size) + u' ' + QString::number(qHash(bytes));
  }
  if (shownOnly) {  // a file read for showing refuses a change
    try {
      // If setting the title throws TEngineError, the file was read for showing only; if it
      // returns, shownOnly becomes false.
      library.WMASetTitleW(QStringLiteral("x"));
      *shownOnly = false;
    } catch (const TEngineError&) {
      *shownOnly = true;
    }
  }
  return out;
}

// Runs a Python script that opens the file with mutagen's ASF class, executes items as statements
// and saves, with the path passed as sys.argv[1]. The picture helper packs the kind as a signed
// byte and the data length as a little-endian 32-bit int. It follows them with the MIME type and
// the description "d" in UTF-16LE, each ended by two zero bytes, and then the data.
void Mutagen(const QString& path, const QString& items) {
  RunTool(QLatin1String(kPython), {"-c",
                               "import sys, struct\nfrom mutagen.asf import ASF, ASFUnicodeAttribute, ASFByteArrayAttribute, ASFBoolAttribute, "
                               "ASFDWordAttribute, ASFQWordAttribute, ASFWordAttribute, ASFGUIDAttribute\n"
                               "def picture(kind, mime, data):\n"
                               "    return ASFByteArrayAttribute(struct.pack('<bi', kind, len(data)) + "
                               "mime.encode('utf-16-le') + b'\\0\\0' + 'd'.encode('utf-16-le') + b'\\0\\0' + data)\n"
                               "f = ASF(sys.argv[1])\n" + items + "\nf.save()\n", path});
}

// Each test gets its own temporary folder, FDir, and the files copied or written there go away
// with it.
class WmaShowTest : public ::testing::Test {
protected:
  // Copies a fixture into FDir under a new name and returns the copy's path.
  QString Copy(const QString& fixture, const QString& name) { return CopyFixtureInto(FDir, fixture, name); }
  // Files as the writers leave them: every attribute type, every object, several pictures.
  std::vector<QString> WrittenFiles() {
    std::vector<QString> files;
    // The two fixtures are copied first, so the tests never touch the originals.
    for (const char* fixture : {"stereo.wma", "tagged.wma"})
      files.push_back(Copy(QLatin1String(fixture), QStringLiteral("fixture-") + QLatin1String(fixture)));
    const QString cover = FixturePath(QStringLiteral("cover.jpg")), png = FixturePath(QStringLiteral("cover.png"));
    const QString ffmpeg = FDir.filePath(QStringLiteral("ffmpeg.wma"));
    // ffmpeg encodes the WAV fixture to WMA with the usual tags, including a title with a snowman
    // and a character outside the Basic Multilingual Plane.
    RunFfmpeg({"-i", FixturePath("stereo.wav"), "-c:a", "wmav2", "-metadata", "title=T ☃ 𝄞", "-metadata", "artist=A",
            "-metadata", "album=Al", "-metadata", "date=2001", "-metadata", "track=3", "-metadata", "genre=Rock",
            "-metadata", "comment=C", "-metadata", "composer=W", "-metadata", "album_artist=AA", ffmpeg});
    files.push_back(ffmpeg);
    const QString stream = FDir.filePath(QStringLiteral("ffmpeg-cover.wma"));
    // This ffmpeg file carries the JPEG cover as an attached-picture video stream, copied
    // unchanged.
    RunFfmpeg({"-i", FixturePath("stereo.wav"), "-i", cover, "-map", "0", "-map", "1", "-c:a", "wmav2", "-c:v", "copy",
            "-disposition:v", "attached_pic", "-metadata", "title=With cover", stream});
    files.push_back(stream);
    const QString mutagen = Copy(QStringLiteral("stereo.wma"), QStringLiteral("mutagen.wma"));
    // The mutagen file holds every attribute type and several values per name, with values tied to
    // languages and streams. It adds a 40000-character value, non-ASCII names, an empty value, a
    // lower-case "wm/genre" and a DWORD track number. It ends with three pictures, the last being
    // 20000 bytes of repeated PNG signature text.
    Mutagen(mutagen,
            "f['Title'] = ['One', 'Two']; f['Author'] = ['A1', 'A2']; f['WM/AlbumTitle'] = ['Al']\n"
            "f['Word'] = [ASFWordAttribute(7)]; f['DWord'] = [ASFDWordAttribute(4000000000)]\n"
            "f['QWord'] = [ASFQWordAttribute(2**40)]; f['Bool'] = [ASFBoolAttribute(True)]\n"
            "f['False'] = [ASFBoolAttribute(False)]; f['IsVBR'] = [ASFBoolAttribute(True)]\n"
            "f['Guid'] = [ASFGUIDAttribute(b'0123456789abcdef')]; f['Bytes'] = [ASFByteArrayAttribute(b'\\x01\\x02')]\n"
            "f['Library'] = [ASFUnicodeAttribute('L1', language=1), ASFUnicodeAttribute('L2', language=2, stream=1)]\n"
            "f['Stream'] = [ASFUnicodeAttribute('S', stream=1), ASFDWordAttribute(5, stream=2)]\n"
            "f['Spread'] = [ASFUnicodeAttribute('x'), ASFUnicodeAttribute('y', stream=1), ASFUnicodeAttribute('z', language=1)]\n"
            "f['Large'] = ['L' * 40000]; f['snowman ☃'] = ['☃ 𝄞']; f['Clef 𝄞'] = ['c']; f['Empty'] = ['']\n"
            "f['WM/Year'] = ['1999']; f['wm/genre'] = ['lower-case name']; f['WM/TrackNumber'] = [ASFDWordAttribute(4)]\n"
            "f['WM/Picture'] = [picture(3, 'image/jpeg', open('" + cover + "', 'rb').read()), "
            "picture(4, 'image/png', open('" + png + "', 'rb').read()), picture(3, 'image/png', b'\\x89PNG' * 5000)]");
    files.push_back(mutagen);
    const QString vbr = Copy(QStringLiteral("stereo.wma"), QStringLiteral("mutagen-vbr.wma"));
    // The second mutagen file sets IsVBR and the compilation flag to false and holds one
    // 90000-byte picture of repeated JPEG start bytes.
    Mutagen(vbr, "f['IsVBR'] = [ASFBoolAttribute(False)]; f['WM/PartOfCompilation'] = [ASFBoolAttribute(False)]\n"
                 "f['WM/Picture'] = [picture(2, 'image/jpeg', b'\\xff\\xd8\\xff' * 30000, )]");
    files.push_back(vbr);
    return files;
  }
  QTemporaryDir FDir;
};

// Every written file must read for showing without error, through the engine's own walk, and give
// exactly the text the TagLib analysis gives.
TEST_F(WmaShowTest, ReadingForShowingGivesWhatTagLibGives) {
  for (const QString& path : WrittenFiles()) {
    SCOPED_TRACE(path.toStdString());
    bool shownOnly = false;
    const QStringList shown = Analysis(path, true, &shownOnly);
    ASSERT_FALSE(shown.first().startsWith(QLatin1String("error"))) << shown.first().toStdString();
    EXPECT_TRUE(shownOnly);  // read by our own walk, not by falling back to TagLib
    // Comparing as std::string makes gtest print both joined texts when they differ.
    EXPECT_EQ(shown.join(u'\n').toStdString(), Analysis(path, false).join(u'\n').toStdString());
  }
}

// Where a header of the tagged fixture's values lies.
qsizetype Find(const QByteArray& bytes, const char* hex) { return bytes.indexOf(QByteArray::fromHex(hex)); }

// Writes value as width bytes, lowest byte first, starting at offset at; any bits above width
// bytes are dropped.
void PutLe(QByteArray& bytes, qsizetype at, quint64 value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = char(value >> (8 * i));
}

// Cut short inside and behind the header, or with a size or count that misleads.
TEST_F(WmaShowTest, ADamagedFileFailsOrReadsAsBefore) {
  // A small tagged copy whose objects the damage rows below aim at.
  const QString tagged = Copy(QStringLiteral("stereo.wma"), QStringLiteral("tagged.wma"));
  Mutagen(tagged, "f['Title'] = ['T']; f['WM/AlbumTitle'] = ['Al']; f['Word'] = [ASFWordAttribute(7)]\n"
                  "f['Library'] = [ASFUnicodeAttribute('L', language=1)]; f['Stream'] = [ASFUnicodeAttribute('S', stream=1)]\n"
                  "f['WM/Picture'] = [picture(3, 'image/jpeg', b'\\xff\\xd8' * 500)]");
  const QByteArray bytes = ReadAll(tagged);
  // The 64-bit little-endian number at offset 16 is the header's size, so a cut there falls
  // exactly at the header's end.
  const qsizetype header = qsizetype(qFromLittleEndian<quint64>(bytes.constData() + 16));
  // Each object is found at the first place its identifier bytes occur. The asserts below stop the
  // test if any object is absent.
  const qsizetype extended = Find(bytes, "40a4d0d207e3d21197f000a0c95ea850"),
                  description = Find(bytes, "3326b2758e66cf11a6d900aa0062ce6c"),
                  library = Find(bytes, "941c23449894d149a1411d134e457054"),
                  metadata = Find(bytes, "eacbf8c5af5b77488467aa8c44fa4cca"),
                  codecs = Find(bytes, "4052d1861d31d011a3a400a0c90348f6");
  ASSERT_GT(extended, 0);
  ASSERT_GT(description, 0);
  ASSERT_GT(library, 0);
  ASSERT_GT(metadata, 0);
  ASSERT_GT(codecs, 0);
  // One damage. If at is below zero, the file is truncated to value bytes; with a positive width,
  // value is written there in width bytes; a negative width codes a change by one to the number
  // already there.
  struct TDamage {
    const char* what;
    qsizetype at;  // -1: a cut at `value`
    quint64 value;
    int width;
  };
  // Offsets count from each object's start. Offset 16 holds an object's size, and 24 holds the
  // first field after it, a count or a length as each row names; the larger offsets reach fields
  // further in.
  const TDamage rows[] = {
      {"cut in the header object", -1, 20, 0},
      {"cut in the extended content description", -1, quint64(extended + 40), 0},
      {"cut at the header's end", -1, quint64(header), 0},
      {"cut in the data object", -1, quint64(header + 30), 0},
      {"cut in the packets", -1, quint64(bytes.size() - 100), 0},
      {"object count one more", 24, 0, -1},
      {"object count one less", 24, 0, -2},
      {"object count huge", 24, 0xFFFFFFFF, 4},
      {"header size past the file", 16, quint64(bytes.size()) + 1, 8},
      {"extended description size past the header", extended + 16, 0xFFFFFFFFFFull, 8},
      {"extended description size too small", extended + 16, 10, 8},
      {"extended description size larger", extended + 16, 0, -3},
      {"attribute count huge", extended + 24, 0xFFFF, 2},
      {"attribute count one less", extended + 24, 0, -4},
      {"first name length huge", extended + 26, 0xFFFF, 2},
      {"first name length odd", extended + 26, 0, -5},
      {"content description title length huge", description + 24, 0xFFFF, 2},
      {"content description title length odd", description + 24, 0, -5},
      {"library record count huge", library + 24, 0xFFFF, 2},
      {"library data length huge", library + 34, 0xFFFFFFFF, 4},
      {"metadata record type unknown", metadata + 32, 99, 2},
      {"metadata record type a DWORD", metadata + 32, 3, 2},
      {"codec count huge", codecs + 40, 0xFFFFFFFF, 4},
      {"codec name length huge", codecs + 46, 0xFFFF, 2},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const TDamage& row = rows[i];
    SCOPED_TRACE(row.what);
    // Each row damages a fresh copy, so damages never add up.
    QByteArray damaged = bytes;
    if (row.at < 0) {
      damaged.truncate(qsizetype(row.value));
    } else if (row.width > 0) {
      PutLe(damaged, row.at, row.value, row.width);
    } else {  // a change by one of the number there: -1 up, -2 down (4 bytes), -3 up (8), -4 down (2), -5 up (2)
      // The width follows the code: -3 means 8 bytes, -4 and -5 mean 2, and -1 and -2 mean 4.
      const int width = row.width == -3 ? 8 : row.width == -4 || row.width == -5 ? 2 : 4;
      quint64 value = 0;
      // The old number is read little-endian from its highest byte down, so the 2-byte value
      // 0x00FF read one up gives 0x0100.
      for (int b = width - 1; b >= 0; --b) value = (value << 8) | uchar(damaged[row.at + b]);
      // -2 and -4 subtract one and the others add one. PutLe drops any carry past the width, so
      // 0xFFFF one up in 2 bytes becomes 0.
      PutLe(damaged, row.at, row.width == -2 || row.width == -4 ? value - 1 : value + 1, width);
    }
    // Each damaged file is named after its row index, so no row overwrites another's file.
    const QString path = FDir.filePath(QStringLiteral("damaged%1.wma").arg(i));
    WriteAll(path, damaged);
    const QStringList shown = Analysis(path, true), before = Analysis(path, false);
    // The read for showing may fail on damage; only when it succeeds must its text equal what the
    // TagLib analysis gives.
    if (!shown.first().startsWith(QLatin1String("error"))) {
      EXPECT_EQ(shown.join(u'\n').toStdString(), before.join(u'\n').toStdString());
    }
  }
}
}  // namespace
