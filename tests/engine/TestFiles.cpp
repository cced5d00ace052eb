/*
 * Helpers shared by the engine tests. They resolve fixture paths under the build's test-data
 * folder, give each test a private writable copy, and read and write whole files. One helper
 * parses a FLAC block chain independently of the engine, and another saves by copying a read's
 * fields into a fresh TAudioFile. The rest run external tools and collect the analysis library's
 * figures as texts. Several helpers report through gtest assertions rather than return values.
 */
#include "TestFiles.h"

#include "AudioGenie3.h"
#include "EngineError.h"
#include "FileReader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

QString FixturePath(const QString& fixture) {
  return QStringLiteral(TAGWRIGHT_TEST_DATA "/") + fixture;
}

TScopedCopy::TScopedCopy(const QString& fixture, const QString& asName) {
  FPath = FDir.filePath(asName.isEmpty() ? fixture : asName);
  // A failed copy is recorded without stopping the test, which then fails on its first use of the
  // path.
  if (!QFile::copy(FixturePath(fixture), FPath)) ADD_FAILURE() << "cannot copy " << fixture.toStdString();
  // Whatever permissions the fixture carries, the copy's owner can write it, so saves are not
  // refused by the file system.
  QFile::setPermissions(FPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as empty, the same as an empty file.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // An ASSERT in a helper returns only from this helper; the calling test keeps running unless it
  // checks for a fatal failure.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

int TParsedFlac::Count(int type) const {
  int n = 0;
  // The comparison adds 1 per matching block and 0 otherwise.
  for (const Block& block : blocks) n += block.type == type;
  return n;
}

const TParsedFlac::Block* TParsedFlac::First(int type) const {
  for (const Block& block : blocks)
    if (block.type == type) return &block;
  return nullptr;
}

TParsedFlac ReadFlacLayout(const QString& path) {
  const QByteArray data = ReadAll(path);
  TParsedFlac layout;
  layout.markerPos = data.indexOf("fLaC");
  qint64 pos = layout.markerPos + 4;
  bool last = false;
  // Each block starts with a 4-byte header: bit 7 flags the last block, the low 7 bits give the
  // type, and the next three bytes give a big-endian body length. For example, 0x81 0x00 0x00 0x22
  // is a last block of type 1 with a 34-byte body. The walk also stops when fewer than 4 bytes
  // remain.
  while (!last && pos + 4 <= data.size()) {
    const auto* h = reinterpret_cast<const uchar*>(data.constData() + pos);
    last = h[0] & 0x80;
    const qint64 length = (qint64(h[1]) << 16) | (h[2] << 8) | h[3];
    layout.blocks.push_back({h[0] & 0x7F, last, pos, length});
    if (layout.blocks.size() == 1) layout.streamInfo = data.mid(pos + 4, length);
    pos += 4 + length;
  }
  layout.audioPos = pos;
  layout.audio = data.mid(pos);
  return layout;
}

bool SaveWithEdits(const QString& path, const std::function<void(TAudioFile&)>& edit, QString* error) {
  TAudioFile reader;
  reader.ReadCover = false;
  if (!reader.ReadFromFile(path)) {
    if (error) *error = reader.ErrorMsg;
    return false;
  }
  TAudioFile writer;
  // Only the item slots are copied, so the writer starts with default options, which the edit may
  // set.
  for (int slot = FirstItemSlot; slot <= SlotLyrics; ++slot) writer.SlotField(slot) = reader.SlotField(slot);
  edit(writer);
  const bool ok = writer.SaveTag(path);
  // error takes the writer's message whether or not the save succeeded.
  if (error) *error = writer.ErrorMsg;
  return ok;
}

std::unique_ptr<TAudioFile> ReadQuietly(const QString& path) {
  auto engine = std::make_unique<TAudioFile>();
  engine->ReadCover = false;
  // EXPECT, not ASSERT, so the engine is returned even after a failed read.
  EXPECT_TRUE(engine->ReadFromFile(path)) << engine->ErrorMsg.toStdString();
  return engine;
}

void RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // A program that cannot start never finishes here either, so both cases fail this check.
  ASSERT_TRUE(process.waitForFinished(-1)) << program.toStdString();
  ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

void RunFfmpeg(const QStringList& arguments) {
  RunTool(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error", "-y"} + arguments);
}

QString CopyFixtureInto(const QTemporaryDir& folder, const QString& fixture, const QString& name) {
  const QString path = folder.filePath(name);
  QFile::copy(FixturePath(fixture), path);
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  return path;
}

QStringList AnalysisFigures(TAudioGenie3& library, TFileSource& source, bool forShowing, QString& error) {
  QStringList out;
  try {
    out << QString::number(library.AUDIOAnalyzeFileW(source, forShowing));
  } catch (const TEngineError& e) {
    error = e.Message();
    return {};
  }
  // The getters run outside the try, after a successful analysis, in a fixed order: result,
  // duration, bitrate, sample rate, channels, channel mode, version.
  return out << QString::number(library.AUDIOGetDurationW()) << QString::number(library.AUDIOGetBitrateW())
             << QString::number(library.AUDIOGetSampleRateW()) << QString::number(library.AUDIOGetChannelsW())
             << library.AUDIOGetChannelModeW() << library.AUDIOGetVersionW();
}
