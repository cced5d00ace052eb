// One contract over every format that has a fixture: read, save, re-read, remove, a missing file,
// and another format's file under this format's name. Each format adds its row.
#include "AudioFile.h"
#include "HeldFile.h"
#include "TestFiles.h"

#include <QDir>
#include <algorithm>
#include <vector>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

#include <gtest/gtest.h>

namespace {
struct FormatCase {
  const char* fixture;
  TAudioFormatID format;
  const char* tagType;
  const char* foreignError;  // what a file of another format under this name gives
  std::vector<const char*> truncated;  // cut at every length: the fixture and these
  const char* missingCoverError;  // how a save with a cover file that is gone begins; none: no pictures
  // A fixture holding cover.jpg as its cover and cover.png as another picture (a front and a back
  // cover where the format has picture types); none: the format keeps no picture.
  const char* pictures;
  const char* shownWithoutCover;  // the image type shown once the cover went ("": ID3v2 and WMA show no other)
  // A fixture with items no field shows, how many it holds and its last item ("NAME = value").
  const char* nonStandard = nullptr;
  int nonStandardCount = 0;
  const char* lastNonStandard = nullptr;
};

const FormatCase kFormats[] = {
    {"stereo.flac", FLAC, "Vorbis Comments", "Not a valid FLAC-file", {"cover.flac", "blocks.flac", "id3v2-front.flac"},
     "Writing picture - Cannot open", "pictures.flac", "PNG", "many-unknown.flac", 25, "FIELD25 = value 25"},
    {"stereo.ogg", OGGVORBIS, "Vorbis Comments", "Invalid OGG_PAGE_ID", {"cover-base64.ogg"},
     "Building tag - Building picture - Cannot open", "cover-base64.ogg", "PNG", "stereo.ogg", 1, "ENCODER = fixture"},
    {"stereo.ape", MONKEY, "APEv2", "File doesn't contain a valid header", {}, "Build image - Cannot open", "stereo.ape",
     "PNG"},
    {"stereo.wv", WAVPACK, "APEv2", "Not a WavPack version 4 file", {"tagged.wv"}, "Build image - Cannot open",
     "tagged.wv", "PNG", "many-unknown.wv", 25, "FIELD25 = value 25"},
    {"stereo.mpc", MPEGPLUS, "APEv2", "Invalid file signature", {"sv7.mpc"}, "Build image - Cannot open", "sv7.mpc",
     "PNG"},
    {"stereo.aac", AAC, "APEv2", "Unknown AAC header type", {"adif.aac"}, "Build image - Cannot open", "stereo.aac",
     "PNG"},
    {"vbr.mp3", MPEG, "ID3v", "Not a valid mp3-file", {"tagged-v24.mp3", "with-id3v1.mp3"}, "Cannot open picture file",
     "with-id3v1.mp3", ""},
    {"stereo.tta", TTA, "ID3v", "Not a valid TTA-file", {"tagged.tta"}, "Cannot open picture file", "pictures.tta", ""},
    {"aac.m4a", MP4M4A, "", "Not a valid MP4/M4a-file", {"tagged-alac.m4a"}, "Cannot open picture file",
     "tagged-alac.m4a", "PNG"},
    {"stereo.wma", WMA, "WMAtags", "Not a valid wma-file", {"tagged.wma"}, "Cannot open picture file", "tagged.wma", ""},
    {"stereo.wav", WAV, "INFOtags", "Not a valid wav-file", {"tagged.wav"}, nullptr, nullptr, nullptr},
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.fixture; }

int FileMode(const QString& path) {
  struct stat info {};
  ::stat(QFile::encodeName(path).constData(), &info);
  return int(info.st_mode & 07777);
}

// A picture as the engine lists it, everything but its bytes.
QString Described(const TPictureItem& p) {
  return QStringLiteral("%1, type %2, %3, %4 bytes, %5x%6").arg(p.Name).arg(p.Type).arg(p.Mime).arg(p.Size).arg(p.Width).arg(p.Height);
}

std::string Described(const QList<TPictureItem>& pictures) {
  QStringList out;
  for (const TPictureItem& p : pictures) out << Described(p);
  return out.join(QStringLiteral("; ")).toStdString();
}

class FormatContract : public ::testing::TestWithParam<FormatCase> {};
}  // namespace

TEST_P(FormatContract, ReadSaveRereadRemove) {
  const FormatCase& c = GetParam();
  TScopedCopy copy(QString::fromUtf8(c.fixture));
  const QByteArray original = ReadAll(copy.Path());

  TAudioFile reader;
  reader.ReadCover = false;
  ASSERT_TRUE(reader.ReadFromFile(copy.Path())) << reader.ErrorMsg.toStdString();
  EXPECT_EQ(reader.AudioType, c.format);
  EXPECT_EQ(reader.TagType, QLatin1String(c.tagType));
  EXPECT_GT(reader.Duration, 0);

  TAudioFile writer;
  writer.TrackTitle = QStringLiteral("Contract title");
  writer.TrackArtist = QStringLiteral("Contract artist");
  writer.TrackNo = QStringLiteral("3");
  ASSERT_TRUE(writer.SaveTag(copy.Path())) << writer.ErrorMsg.toStdString();

  TAudioFile reread;
  ASSERT_TRUE(reread.ReadFromFile(copy.Path()));
  EXPECT_EQ(reread.TrackTitle, QLatin1String("Contract title"));
  EXPECT_EQ(reread.TrackArtist, QLatin1String("Contract artist"));
  EXPECT_EQ(reread.TrackNo, QLatin1String("3"));
  EXPECT_EQ(reread.Duration, reader.Duration);

  TAudioFile remover;
  ASSERT_TRUE(remover.RemoveTag(copy.Path())) << remover.ErrorMsg.toStdString();
  TAudioFile cleared;
  ASSERT_TRUE(cleared.ReadFromFile(copy.Path()));
  EXPECT_TRUE(cleared.TrackTitle.isEmpty());
  EXPECT_TRUE(cleared.TrackNo.isEmpty());
}

// A file its owner may not write is refused, also for root, and left as it is; any other mode,
// the set-user-ID bit included, is the saved file's mode exactly.
TEST_P(FormatContract, ModesAreKeptAndReadOnlyFilesRefused) {
  const FormatCase& c = GetParam();
  for (const QFileDevice::Permissions mode : {QFileDevice::Permissions(0444), QFileDevice::Permissions(0400)}) {
    TScopedCopy copy(QString::fromUtf8(c.fixture));
    ::chmod(QFile::encodeName(copy.Path()).constData(), mode.toInt());
    const QByteArray before = ReadAll(copy.Path());
    for (const bool remove : {false, true}) {
      TAudioFile writer;
      writer.TrackTitle = QStringLiteral("x");
      EXPECT_FALSE(remove ? writer.RemoveTag(copy.Path()) : writer.SaveTag(copy.Path()));
      EXPECT_EQ(writer.ErrorMsg, QStringLiteral("\"%1\" is read-only").arg(copy.Path()));
    }
    EXPECT_EQ(ReadAll(copy.Path()), before);
    EXPECT_EQ(FileMode(copy.Path()), mode.toInt());
  }
  TScopedCopy copy(QString::fromUtf8(c.fixture));
  ::chmod(QFile::encodeName(copy.Path()).constData(), 04755);
  for (const QString& title : {QStringLiteral("x"), QStringLiteral("a much longer title that makes the tag grow ").repeated(40)}) {
    TAudioFile writer;
    writer.TrackTitle = title;
    ASSERT_TRUE(writer.SaveTag(copy.Path())) << writer.ErrorMsg.toStdString();
    EXPECT_EQ(FileMode(copy.Path()), 04755);
  }
}

// Another program writes the file between the analysis and the save's first durable step: the
// save stops without writing, whatever way the format writes. Also when the other program keeps
// the size and puts the modification time back to the nanosecond.
TEST_P(FormatContract, AFileChangedWhileSavingIsNotWritten) {
  const FormatCase& c = GetParam();
  enum class Change { Grow, Shrink, SameSizeAndTime };
  for (const Change change : {Change::Grow, Change::Shrink, Change::SameSizeAndTime}) {
    TScopedCopy copy(QString::fromUtf8(c.fixture));
    QByteArray changed;
    THeldFile::SetBeforeCheckHook([&](const QString&) {
      if (!changed.isEmpty()) return;
      const QByteArray path = QFile::encodeName(copy.Path());
      struct stat before {};
      ::stat(path.constData(), &before);
      QByteArray bytes = ReadAll(copy.Path());
      if (change == Change::Grow) bytes.append(QByteArray(4096, 'x'));
      if (change == Change::Shrink) bytes.chop(bytes.size() / 3);
      if (change == Change::SameSizeAndTime) bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
      QFile file(copy.Path());
      ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
      file.write(bytes);
      file.close();
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      if (change == Change::SameSizeAndTime) ::utimensat(AT_FDCWD, path.constData(), times, 0);
      changed = bytes;
    });
    TAudioFile writer;
    writer.TrackTitle = QStringLiteral("x");
    EXPECT_FALSE(writer.SaveTag(copy.Path()));
    THeldFile::SetBeforeCheckHook(nullptr);
    EXPECT_TRUE(writer.ErrorMsg.contains(QLatin1String("was changed by another program while saving; nothing written")))
        << writer.ErrorMsg.toStdString();
    EXPECT_EQ(ReadAll(copy.Path()), changed);
    EXPECT_EQ(QDir(copy.Folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary file left
  }
}

// Another program puts a link to another file in the file's place while it is saved, or moves
// another file there: the save writes into neither, nor into the file that was moved away.
TEST_P(FormatContract, ANameThatMeansAnotherFileNowIsNotWritten) {
  const FormatCase& c = GetParam();
  for (const bool link : {true, false})
    for (const QString& title : {QStringLiteral("x"), QStringLiteral("a title that makes the tag grow ").repeated(100)}) {
      TScopedCopy copy(QString::fromUtf8(c.fixture));
      const QByteArray original = ReadAll(copy.Path());
      const QString other = copy.Folder() + QStringLiteral("/.notes"), moved = copy.Folder() + QStringLiteral("/moved");
      WriteAll(other, "the user's notes\n");
      bool swapped = false;
      THeldFile::SetBeforeCheckHook([&](const QString&) {
        if (std::exchange(swapped, true)) return;
        ASSERT_TRUE(QFile::rename(copy.Path(), moved));
        ASSERT_TRUE(link ? QFile::link(other, copy.Path()) : QFile::copy(other, copy.Path()));
      });
      TAudioFile writer;
      writer.TrackTitle = title;
      EXPECT_FALSE(writer.SaveTag(copy.Path()));
      THeldFile::SetBeforeCheckHook(nullptr);
      EXPECT_TRUE(writer.ErrorMsg.contains(QLatin1String("was changed by another program while saving; nothing written")))
          << writer.ErrorMsg.toStdString();
      EXPECT_EQ(ReadAll(other), QByteArray("the user's notes\n"));
      EXPECT_EQ(ReadAll(copy.Path()), QByteArray("the user's notes\n"));
      EXPECT_EQ(ReadAll(moved), original);
      EXPECT_EQ(FilesIn(copy.Folder()).size(), 3);  // no temporary file left
    }
}

// "Remove tag before write" and the save are one rewrite: a save that fails keeps the old tag.
TEST_P(FormatContract, RemovalBeforeTheSaveIsUndoneWhenTheSaveFails) {
  const FormatCase& c = GetParam();
  TScopedCopy copy(QString::fromUtf8(c.fixture));
  TAudioFile first;
  first.TrackTitle = QStringLiteral("Old title");
  first.Comment = QStringLiteral("old comment");
  ASSERT_TRUE(first.SaveTag(copy.Path())) << first.ErrorMsg.toStdString();
  const QByteArray before = ReadAll(copy.Path());

  if (c.format != WAV) {  // a missing cover fails the save; WAV carries none
    TAudioFile failing;
    failing.RemoveBefore = true;
    failing.TrackTitle = QStringLiteral("New title");
    failing.ImageFn = copy.Folder() + QStringLiteral("/missing.jpg");
    EXPECT_FALSE(failing.SaveTag(copy.Path()));
    EXPECT_EQ(ReadAll(copy.Path()), before);
  }

  TAudioFile saving;
  saving.RemoveBefore = true;
  saving.TrackTitle = QStringLiteral("New title");
  ASSERT_TRUE(saving.SaveTag(copy.Path())) << saving.ErrorMsg.toStdString();
  const auto reread = ReadQuietly(copy.Path());
  EXPECT_EQ(reread->TrackTitle, QLatin1String("New title"));
  EXPECT_TRUE(reread->Comment.isEmpty());  // the old tag went
  EXPECT_EQ(QDir(copy.Folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_P(FormatContract, MissingFileFailsWithTheSystemsReason) {
  const FormatCase& c = GetParam();
  const QString name = QStringLiteral("/nonexistent/missing.") + QString::fromUtf8(c.fixture).section(u'.', -1);
  for (int op = 0; op < 3; ++op) {
    TAudioFile engine;
    const bool ok = op == 0 ? engine.ReadFromFile(name) : op == 1 ? engine.SaveTag(name) : engine.RemoveTag(name);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(engine.ErrorMsg.contains(QLatin1String("No such file"))) << engine.ErrorMsg.toStdString();
  }
}

TEST_P(FormatContract, AnotherFormatsFileIsRefusedAndLeftAlone) {
  const FormatCase& c = GetParam();
  const QString foreign = c.format == FLAC ? QStringLiteral("cover.jpg") : QStringLiteral("stereo.flac");
  TScopedCopy copy(foreign, QStringLiteral("foreign.") + QString::fromUtf8(c.fixture).section(u'.', -1));
  const QByteArray before = ReadAll(copy.Path());
  TAudioFile reader;
  EXPECT_FALSE(reader.ReadFromFile(copy.Path()));
  EXPECT_EQ(reader.ErrorMsg, QLatin1String(c.foreignError));
  TAudioFile writer;
  writer.TrackTitle = QStringLiteral("x");
  EXPECT_FALSE(writer.SaveTag(copy.Path()));
  EXPECT_EQ(ReadAll(copy.Path()), before);
}

// A cover that cannot be read is an error, never a save without it: the file stays as it was,
// with no temporary file beside it.
TEST_P(FormatContract, AMissingCoverLeavesTheFileUntouched) {
  const FormatCase& c = GetParam();
  if (!c.missingCoverError) return;
  TScopedCopy copy(QString::fromUtf8(c.fixture));
  const QByteArray before = ReadAll(copy.Path());
  QString error;
  EXPECT_FALSE(SaveWithEdits(copy.Path(), [&](TAudioFile& f) { f.ImageFn = copy.Folder() + QStringLiteral("/gone.jpg"); },
                             &error));
  EXPECT_TRUE(error.startsWith(QLatin1String(c.missingCoverError))) << error.toStdString();
  EXPECT_TRUE(error.contains(QLatin1String("gone.jpg"))) << error.toStdString();
  EXPECT_EQ(ReadAll(copy.Path()), before);
  EXPECT_EQ(FilesIn(copy.Folder()), QStringList{QString::fromUtf8(c.fixture)});
}

// Without a new picture "keep the cover" keeps every picture and a save without it drops the cover
// alone; a new picture takes the cover's place, or that of the picture shown in its stead, and the
// other pictures stay; a removal takes them all. A format without pictures takes no new one.
TEST_P(FormatContract, PicturesAreKeptDroppedOrReplacedAsTheCoverOnly) {
  const FormatCase& c = GetParam();
  const QString newCover = FixturePath(QStringLiteral("new-cover.jpg"));
  const auto withNewCover = [&](TAudioFile& f) {
    f.ImageFn = newCover;
    f.ImageType = QStringLiteral("JPG");
  };
  if (!c.pictures) {
    TScopedCopy copy(QString::fromUtf8(c.fixture));
    ASSERT_TRUE(SaveWithEdits(copy.Path(), withNewCover));
    const auto reread = ReadQuietly(copy.Path());
    EXPECT_TRUE(reread->Info.Pictures.isEmpty());
    EXPECT_TRUE(reread->ImageType.isEmpty());
    return;
  }
  const qint64 coverSize = ReadAll(FixturePath(QStringLiteral("cover.jpg"))).size();
  const QByteArray newBytes = ReadAll(newCover);
  TScopedCopy copy(QString::fromUtf8(c.pictures));
  const auto before = ReadQuietly(copy.Path());
  ASSERT_EQ(before->Info.Pictures.size(), 2);
  EXPECT_EQ(before->ImageType, QLatin1String("JPG"));
  QList<TPictureItem> others = before->Info.Pictures;
  others.removeIf([&](const TPictureItem& p) { return p.Size == coverSize; });
  ASSERT_EQ(others.size(), 1);
  // The pictures there are after a save: the others, and the new picture if one is expected.
  const auto expectPictures = [&](const QString& path, const QList<TPictureItem>& kept, bool withNew) {
    const auto reread = ReadQuietly(path);
    QList<TPictureItem> found = reread->Info.Pictures;
    const auto isNew = [&](const TPictureItem& p) { return p.Size == newBytes.size(); };
    const auto fresh = std::find_if(found.cbegin(), found.cend(), isNew);
    ASSERT_EQ(fresh != found.cend(), withNew) << Described(found);
    if (withNew) {
      EXPECT_TRUE(fresh->Type == 3 || fresh->Type == -1) << fresh->Type;  // a front cover where there are types
      EXPECT_EQ(std::make_pair(fresh->Width, fresh->Height), std::make_pair(4, 4));
      found.removeIf(isNew);
    }
    EXPECT_EQ(Described(found), Described(kept));
  };

  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile& f) { f.KeepImage = true; }));
  EXPECT_EQ(Described(ReadQuietly(copy.Path())->Info.Pictures), Described(before->Info.Pictures));
  EXPECT_EQ(ReadQuietly(copy.Path())->ImageType, QLatin1String("JPG"));

  TScopedCopy replaced(QString::fromUtf8(c.pictures));
  ASSERT_TRUE(SaveWithEdits(replaced.Path(), withNewCover));
  expectPictures(replaced.Path(), others, true);
  TAudioFile reader;
  reader.TmpDir = replaced.Folder() + u'/';
  ASSERT_TRUE(reader.ReadFromFile(replaced.Path())) << reader.ErrorMsg.toStdString();
  EXPECT_EQ(reader.ImageType, QLatin1String("JPG"));
  EXPECT_TRUE(ReadAll(reader.ImageFn) == newBytes) << "the cover read back is not the new picture";

  ASSERT_TRUE(SaveWithEdits(copy.Path(), [](TAudioFile&) {}));
  expectPictures(copy.Path(), others, false);
  EXPECT_EQ(ReadQuietly(copy.Path())->ImageType, QLatin1String(c.shownWithoutCover));
  // The picture shown in the cover's stead is the one a new picture replaces.
  ASSERT_TRUE(SaveWithEdits(copy.Path(), withNewCover));
  expectPictures(copy.Path(), *c.shownWithoutCover ? QList<TPictureItem>{} : others, true);

  ASSERT_TRUE(TAudioFile().RemoveTag(copy.Path()));
  const auto removed = ReadQuietly(copy.Path());
  EXPECT_TRUE(removed->Info.Pictures.isEmpty());
  EXPECT_TRUE(removed->ImageType.isEmpty());
}

// Items no field shows are written back whole when the options preserve them, and only then.
TEST_P(FormatContract, NonStandardItemsStayOnlyWhenPreserved) {
  const FormatCase& c = GetParam();
  if (!c.nonStandard) return;
  for (bool preserve : {false, true}) {
    TScopedCopy copy(QString::fromUtf8(c.nonStandard));
    const auto before = ReadQuietly(copy.Path());
    ASSERT_EQ(before->Info.NsAll.size(), c.nonStandardCount);
    EXPECT_EQ(before->NsTaglist.count(u';'), std::min(c.nonStandardCount, 20) - 1);  // the first 20 shown
    ASSERT_TRUE(SaveWithEdits(copy.Path(), [&](TAudioFile& f) { f.PreserveTags = preserve; }));
    const auto reread = ReadQuietly(copy.Path());
    EXPECT_EQ(reread->NsTaglist.isEmpty(), !preserve);
    ASSERT_EQ(reread->Info.NsAll.size(), preserve ? c.nonStandardCount : 0);
    if (!preserve) continue;
    const auto& last = reread->Info.NsAll.last();
    EXPECT_EQ(last.Name + QStringLiteral(" = ") + last.Value, QLatin1String(c.lastNonStandard));
    if (c.nonStandardCount == 1) {
      EXPECT_EQ(reread->NsTaglist, QLatin1String(c.lastNonStandard));
    }
  }
}

// A file cut short anywhere is read, or refused with a reason; a save of it succeeds or leaves
// it exactly as it was, with no temporary file beside it.
TEST_P(FormatContract, EveryTruncationFailsCleanly) {
  const FormatCase& c = GetParam();
  std::vector<const char*> fixtures = c.truncated;
  fixtures.insert(fixtures.begin(), c.fixture);
  for (const char* fixture : fixtures) {
    const QByteArray whole = ReadAll(FixturePath(QString::fromUtf8(fixture)));
    TScopedCopy copy(QString::fromUtf8(fixture));
    int step = 0;
    for (qsizetype cut = 0; cut < whole.size(); cut += cut < 300 ? 1 : 1 + whole.size() / 200, ++step) {
      const QByteArray bytes = whole.left(cut);
      WriteAll(copy.Path(), bytes);
      TAudioFile reader;
      reader.ReadCover = false;
      if (!reader.ReadFromFile(copy.Path())) {
        EXPECT_FALSE(reader.ErrorMsg.isEmpty()) << fixture << " cut " << cut;
      }
      if (step % 8 != 0) continue;
      TAudioFile writer;
      writer.TrackTitle = QStringLiteral("Cut");
      if (!writer.SaveTag(copy.Path())) {
        EXPECT_FALSE(writer.ErrorMsg.isEmpty()) << fixture << " cut " << cut;
        EXPECT_EQ(ReadAll(copy.Path()), bytes) << fixture << " cut " << cut;
      }
      EXPECT_EQ(FilesIn(copy.Folder()).size(), 1) << fixture << " cut " << cut;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatContract, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return QString::fromUtf8(info.param.fixture).section(u'.', -1).toStdString(); });

TEST(Facade, UnknownExtensionIsRefusedWithoutOpeningTheFile) {
  TAudioFile engine;
  EXPECT_FALSE(engine.ReadFromFile(QStringLiteral("/nonexistent/song.mp3.bak")));
  EXPECT_EQ(engine.ErrorMsg, QLatin1String("Not a supported audiofile"));
  EXPECT_FLOAT_EQ(engine.ReplayGainT, 0.0f);  // the gain step does not run
  EXPECT_FLOAT_EQ(engine.ReplayGainA, 0.0f);
  EXPECT_TRUE(engine.TrackTitle.isEmpty());
  EXPECT_FALSE(engine.SaveTag(QStringLiteral("noextension")));
  EXPECT_EQ(engine.ErrorMsg, QLatin1String("Not a supported audiofile"));
  EXPECT_FALSE(engine.RemoveTag(QStringLiteral("x.doc")));
  EXPECT_EQ(engine.ErrorMsg, QLatin1String("Not a supported audiofile"));
}

TEST(Facade, CreateSetsTheDefaults) {
  TAudioFile engine;
  EXPECT_TRUE(engine.ErrorMsg.isEmpty());
  EXPECT_TRUE(engine.ReadCover);
  EXPECT_TRUE(engine.WriteUnicode);
  EXPECT_FALSE(engine.WriteFormat);
  EXPECT_FALSE(engine.KeepImage);
  EXPECT_FALSE(engine.PreserveTags);
  EXPECT_TRUE(engine.TmpDir.endsWith(u'/'));
  EXPECT_EQ(engine.ID3padSize, engine.AG->GetConfigValueW(CF_ID3V2PADDINGSIZE));
  EXPECT_TRUE(engine.AG->GetAudioGenieVersionW().contains(QLatin1String("TagLib")));
}
