// A file read for showing (Tagwright's own walk of the atoms) gives what the analysis through
// TagLib gives: stream figures, every item TagLib keeps and its text, the covers. The files come
// from the fixtures and from the MP4 writers other programs use; damaged ones either fail with
// the engine's error or read the same both ways.
#include "AudioFormat.h"
#include "AudioGenie3.h"
#include "EngineError.h"
#include "FileReader.h"
#include "Mp4Movie.h"
#include "Mp4ShownTag.h"
#include "TestFiles.h"

#include <QSet>
#include <gtest/gtest.h>
#include <taglib/mp4file.h>

namespace {
constexpr const char* kPython = "/usr/bin/python3";

// Every atom and iTunes name the reader asks for, and some it does not.
const char* const kAtoms[] = {"\xA9nam", "\xA9" "ART", "\xA9" "alb", "aART", "labl", "cprt", "\xA9gen", "\xA9" "day",
                              "\xA9wrt", "\xA9" "aut", "\xA9grp", "lyrt", "cond", "orch", "\xA9ope", "desc",
                              "\xA9" "des", "subt", "disk", "trkn", "tmpo", "soal", "soar", "sonm", "soaa", "soco",
                              "cpil", "\xA9" "cmt", "\xA9lyr", "\xA9too", "pgap", "rtng", "stik", "purl", "rate"};
const char* const kNames[] = {"PUBLISHER", "LABEL", "LYRICIST", "CONDUCTOR", "ORCHESTRA", "ORIGARTIST", "Subtitle",
                              "replaygain_track_gain", "replaygain_track_peak", "replaygain_album_gain",
                              "replaygain_album_peak", "MOOD", "label"};

quint32 Code(const char* atom) {
  return (quint32(uchar(atom[0])) << 24) | (quint32(uchar(atom[1])) << 16) | (quint32(uchar(atom[2])) << 8) | uchar(atom[3]);
}

// What an analysis leaves for the reader, as one comparable text; the error when it fails.
QStringList Analysis(const QString& path, bool forShowing) {
  TAudioGenie3 library;
  TFileSource source(path);  // what a read for showing reads its pictures from
  QString error;
  QStringList out = AnalysisFigures(library, source, forShowing, error);
  if (out.isEmpty()) return {QStringLiteral("error: ") + error};
  out << QString::number(library.MP4GetBitsPerSampleW())
      << QString::number(library.MP4GetMediaBytesW()) << QString::number(library.MP4IsKeyedW())
      << library.MP4GetKeyedItemW(QStringLiteral("title"));
  for (const char* atom : kAtoms) out << QString::fromLatin1(atom) + u'=' + library.MP4GetTextFrameW(Code(atom));
  for (const char* name : kNames) out << QString::fromLatin1(name) + u'=' + library.MP4GetiTuneFrameW(QLatin1String(name));
  for (int i = 1; i <= library.MP4GetPictureCountW(); ++i) {
    const qint64 pos = library.MP4GetPicturePosW(i), size = library.MP4GetPictureSizeW(i);
    // the bytes the picture holds, from the file where it was read for showing
    const QByteArray bytes = pos >= 0 ? source.ReadAt(pos, size) : library.MP4GetPictureHeadW(i, size);
    out << library.MP4GetPictureMimeW(i) + u' ' + QString::number(size) + u' ' + QString::number(qHash(bytes));
  }
  return out;
}

// The names TagLib keeps items under, and those read for showing.
QSet<QString> LibraryNames(const QString& path) {
  TagLib::MP4::File file(QFile::encodeName(path).constData());
  QSet<QString> names;
  if (file.isValid() && file.tag())
    for (const auto& [key, item] : file.tag()->itemMap()) names << QString::fromStdString(key.to8Bit(true));
  return names;
}

QSet<QString> ShownNames(const QString& path) {
  TFileSource source(path);
  const TMp4Movie movie = ReadMp4Movie(source);
  QSet<QString> names;
  if (movie.Keys) return LibraryNames(path);  // TagLib keeps keyed items under one empty name; none are shown
  if (movie.ItemList)
    for (const auto& [key, text] : ReadMp4ShownTag(source, *movie.ItemList).Items) names << key;
  return names;
}

void Mutagen(const QString& path, const QString& items) {
  RunTool(QLatin1String(kPython), {"-c",
                               "import sys\nfrom mutagen.mp4 import MP4, MP4Cover, MP4FreeForm, AtomDataType\n"
                               "f = MP4(sys.argv[1])\n" + items + "\nf.save()\n", path});
}

class Mp4ShowTest : public ::testing::Test {
protected:
  QString Copy(const QString& fixture, const QString& name) { return CopyFixtureInto(FDir, fixture, name); }
  QTemporaryDir FDir;
};

// Files as the writers leave them: every item type TagLib tells apart, covers, keys.
std::vector<QString> WrittenFiles(const std::function<QString(const QString&, const QString&)>& copy,
                                  const QString& folder) {
  std::vector<QString> files;
  for (const char* fixture : {"aac.m4a", "alac.m4a", "tagged-alac.m4a", "fragmented.m4a", "broken-stco.m4a"})
    files.push_back(copy(QLatin1String(fixture), QStringLiteral("fixture-") + QLatin1String(fixture)));
  const QString cover = FixturePath(QStringLiteral("cover.jpg")), png = FixturePath(QStringLiteral("cover.png"));
  const QString ffmpeg = folder + QStringLiteral("/ffmpeg.m4a");
  RunFfmpeg({"-i", FixturePath("aac.m4a"), "-i", cover, "-map", "0", "-map", "1", "-c", "copy", "-disposition:v",
          "attached_pic", "-metadata", "title=T ☃ 𝄞", "-metadata", "artist=A", "-metadata", "album=Al", "-metadata",
          "date=2001", "-metadata", "track=3/12", "-metadata", "disc=1/2", "-metadata", "genre=Rock", "-metadata",
          "comment=C", "-metadata", "composer=W", "-metadata", "album_artist=AA", "-metadata", "compilation=1",
          "-metadata", "lyrics=L", "-metadata", "copyright=Cp", ffmpeg});
  files.push_back(ffmpeg);
  const QString keyed = folder + QStringLiteral("/keys.m4a");
  RunFfmpeg({"-i", FixturePath("aac.m4a"), "-c", "copy", "-movflags", "use_metadata_tags", "-metadata", "title=KT",
          "-metadata", "artist=KA", keyed});
  files.push_back(keyed);
  const QString mutagen = copy(QStringLiteral("aac.m4a"), QStringLiteral("mutagen.m4a"));
  Mutagen(mutagen,
          "f['\\xa9nam'] = ['One', 'Two']; f['trkn'] = [(3, 0)]; f['disk'] = [(1, 2)]; f['tmpo'] = [120]\n"
          "f['cpil'] = True; f['pgap'] = True; f['rtng'] = [1]; f['stik'] = [1]\n"
          "f['purl'] = ['http://x']; f['desc'] = ['D']; f['soal'] = ['SA']; f['\\xa9day'] = ['1999']\n"
          "f['----:com.apple.iTunes:LABEL'] = [b'Lbl', b'Lbl2']\n"
          "f['----:com.apple.iTunes:MOOD'] = [MP4FreeForm(b'\\x01\\x02', AtomDataType.IMPLICIT)]\n"
          "f['----:org.example:custom'] = [b'x']; f['----:com.apple.iTunes:replaygain_track_gain'] = [b'-6.5 dB']\n"
          "f['covr'] = [MP4Cover(open('" + cover + "', 'rb').read(), MP4Cover.FORMAT_JPEG), "
          "MP4Cover(open('" + png + "', 'rb').read(), MP4Cover.FORMAT_PNG)]");
  files.push_back(mutagen);
  const QString atomic = copy(QStringLiteral("alac.m4a"), QStringLiteral("atomicparsley.m4a"));
  RunTool(QStringLiteral("AtomicParsley"), {atomic, "--title", "AP", "--artist", "P", "--genre", "Jazz", "--tracknum",
                                        "2/9", "--disk", "1/2", "--compilation", "true", "--bpm", "99", "--artwork",
                                        cover, "--rDNSatom", "Lbl", "name=LABEL", "domain=com.apple.iTunes",
                                        "--overWrite"});
  files.push_back(atomic);
  const QString exiftool = copy(QStringLiteral("aac.m4a"), QStringLiteral("exiftool.m4a"));
  RunTool(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-Keys:Title=Ex title", "-Keys:Artist=Ex", exiftool});
  files.push_back(exiftool);
  return files;
}

TEST_F(Mp4ShowTest, ReadingForShowingGivesWhatTagLibGives) {
  const auto copy = [&](const QString& fixture, const QString& name) { return Copy(fixture, name); };
  for (const QString& path : WrittenFiles(copy, FDir.path())) {
    SCOPED_TRACE(path.toStdString());
    const QStringList shown = Analysis(path, true);
    ASSERT_FALSE(shown.first().startsWith(QLatin1String("error"))) << shown.first().toStdString();
    EXPECT_EQ(shown.join(u'\n').toStdString(), Analysis(path, false).join(u'\n').toStdString());
    EXPECT_EQ(ShownNames(path), LibraryNames(path));
  }
}

// Cut short at places inside the movie and the tag, or with a size that runs past its parent.
TEST_F(Mp4ShowTest, ADamagedFileFailsOrReadsAsBefore) {
  const QString tagged = Copy(QStringLiteral("aac.m4a"), QStringLiteral("tagged.m4a"));
  Mutagen(tagged, "f['\\xa9nam'] = ['T']; f['trkn'] = [(1, 2)]; f['covr'] = [MP4Cover(b'\\xff\\xd8' * 500)]");
  const QByteArray bytes = ReadAll(tagged);
  const qsizetype ilst = bytes.indexOf("ilst"), moov = bytes.indexOf("moov"), stsd = bytes.indexOf("stsd");
  ASSERT_GT(ilst, 0);
  std::vector<std::pair<const char*, QByteArray>> rows;
  for (const qsizetype cut : {moov + 20, stsd + 30, ilst + 12, ilst + 40, bytes.size() - 600, bytes.size() - 3})
    rows.emplace_back("cut", bytes.first(cut));
  for (const qsizetype at : {ilst + 4, moov - 4, stsd - 4, stsd + 12}) {  // sizes past the parent, then too small
    for (const quint32 size : {0x7FFFFFF0u, 3u, 0u, 1u}) {
      QByteArray damaged = bytes;
      for (int i = 0; i < 4; ++i) damaged[at + i] = char(size >> (24 - 8 * i));
      rows.emplace_back("size", damaged);
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(std::string(rows[i].first) + " " + std::to_string(i));
    const QString path = FDir.filePath(QStringLiteral("damaged%1.m4a").arg(i));
    WriteAll(path, rows[i].second);
    const QStringList shown = Analysis(path, true), before = Analysis(path, false);
    if (!shown.first().startsWith(QLatin1String("error"))) {
      EXPECT_EQ(shown.join(u'\n').toStdString(), before.join(u'\n').toStdString());
    }
  }
}
}  // namespace
