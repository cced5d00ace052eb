#include "AudioFile.h"
#include "TagFields.h"
#include "EngineError.h"
#include "FileLease.h"
#include "FileReader.h"
#include "SafeRewrite.h"
#include "UnitRoutines.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <cmath>

namespace {
using Field = QString TAudioProperties::*;
// Slot -> property: the tag fields' own, and the slots around them.
constexpr auto kSlotFields = [] {
  std::array<Field, TagSlotCount> fields{};
  fields[SlotVendor] = &TAudioProperties::Vendor;
  for (const TTagField& field : kTagFields) fields[field.slot] = field.property;
  fields[SlotTrackGain] = &TAudioProperties::TrackGain;
  fields[SlotTrackPeak] = &TAudioProperties::TrackPeak;
  fields[SlotAlbumGain] = &TAudioProperties::AlbumGain;
  fields[SlotAlbumPeak] = &TAudioProperties::AlbumPeak;
  fields[SlotImageFn] = &TAudioProperties::ImageFn;
  fields[SlotImageType] = &TAudioProperties::ImageType;
  fields[SlotCommentDesc] = &TAudioProperties::CommentDesc;
  fields[SlotImageSize] = &TAudioProperties::ImageSize;
  return fields;
}();
const QString kUnsupported = QStringLiteral("Not a supported audiofile");
}  // namespace

QString& TAudioProperties::SlotField(int slot) { return this->*kSlotFields[slot]; }
const QString& TAudioProperties::SlotField(int slot) const { return this->*kSlotFields[slot]; }

TAudioFile::TAudioFile() {
  try {
    AG = std::make_unique<TAudioGenie3>();
  } catch (const std::exception& e) {
    ErrorMsg = QStringLiteral("Problem with AudioGenie3 dll-file!") + QString::fromLocal8Bit(e.what());
    return;
  }
  // Thousands separators are part of every size text, also in the C locale that omits them.
  Locale.setNumberOptions(Locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  const QString error = ErrorMsg;
  ClearProperties();
  ErrorMsg = error;
  ReadCover = true;
  TmpDir = GetTempDirectory();  // created when a cover is first written there
  WriteUnicode = true;
  WriteFormat = false;
  KeepImage = false;
  PreserveTags = false;
  ID3padSize = AG->GetConfigValueW(CF_ID3V2PADDINGSIZE);
}

TAudioFile::~TAudioFile() = default;

void TAudioFile::ClearProperties() { static_cast<TAudioProperties&>(*this) = TAudioProperties(); }

bool TAudioFile::Dispatch(const QString& fileName, TAudioFormat::Handler TAudioFormat::*column) {
  AudioTyp = AudioFormatFromExt(fileName);
  const TAudioFormat* format = AudioFormatRow(AudioTyp);
  if (!format) {
    ErrorMsg = kUnsupported;
    return false;
  }
  try {
    return (this->*(format->*column))(fileName);
  } catch (const TEngineError& e) {  // what a handler left to its caller
    ErrorMsg = e.Message();
    return false;
  }
}

bool TAudioFile::AnalyzeFile(const QString& fileName) {
  return Dispatch(fileName, &TAudioFormat::analyze);
}

bool TAudioFile::ReadFromFile(const QString& fileName) {
  ClearProperties();
  Info = FileInfo();
  if (!AnalyzeFile(fileName)) return false;
  bool result = Dispatch(fileName, &TAudioFormat::readTags);
  if (result && ComputeAudioMD5) result = Dispatch(fileName, &TAudioFormat::hashPayload);
  ReplayGainT = ReplayGainFactor(TrackGain);
  ReplayGainA = ReplayGainFactor(AlbumGain);
  return result;
}

bool TAudioFile::SaveTag(const QString& fileName) {
  const QByteArray path = EncodeFileName(fileName);
  struct stat before {};
  const bool known = ::stat(path.constData(), &before) == 0;
  const bool saved = RemoveBefore ? RemoveAndSave(fileName) : Leased(fileName, &TAudioFormat::saveTags);
  if (saved && KeepModificationTime && known) {
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (::utimensat(AT_FDCWD, path.constData(), times, 0) != 0)
      Notes << QStringLiteral("The modification time could not be kept: ") + QString::fromLocal8Bit(std::strerror(errno));
  }
  return saved;
}

bool TAudioFile::RemoveAndSave(const QString& fileName) {
  // Both steps run on a copy that replaces the file only when both succeeded and its audio is
  // the original's: a save that fails leaves the old tag in place.
  const TFileLease lease(fileName);
  if (!ReadyToWrite(lease, fileName)) return false;
  try {
    const QString original = AudioPayloadMD5(fileName);
    if (original.isEmpty()) return Dispatch(fileName, &TAudioFormat::analyze);  // says what is wrong
    TFile source(fileName);
    OpenForReading(source);
    TSafeRewrite copy(fileName);
    copy.CopyRange(source, 0, source.size());
    copy.Finish();
    copy.Unlock();  // the steps below lease the copy themselves
    const QString work = copy.TempFileName();
    TAudioFile remover;
    remover.ReadCover = false;
    if (!remover.RemoveTag(work)) throw TEngineError(remover.ErrorMsg);
    RemoveBefore = false;
    const bool saved = SaveTag(work);
    RemoveBefore = true;
    if (!saved) return false;
    if (AudioPayloadMD5(work) != original) throw TEngineError(QStringLiteral("the audio of the new file differs"));
    copy.Commit();
    return true;
  } catch (const TEngineError& e) {
    ErrorMsg = e.Message();
    return false;
  }
}

bool TAudioFile::RemoveTag(const QString& fileName) { return Leased(fileName, &TAudioFormat::removeTag); }

bool TAudioFile::Leased(const QString& fileName, TAudioFormat::Handler TAudioFormat::*column) {
  // Held from the analysis to the last write (FileLease.h).
  const TFileLease lease(fileName);
  return ReadyToWrite(lease, fileName) && Dispatch(fileName, column);
}

bool TAudioFile::ReadyToWrite(const TFileLease& lease, const QString& fileName) {
  if (!lease.Refusal().isEmpty()) {
    ErrorMsg = lease.Refusal();
    return false;
  }
  try {
    RecoverInterruptedSave(fileName);
    RemoveStaleTemporaryFiles(fileName);
    return true;
  } catch (const TEngineError& e) {
    ErrorMsg = e.Message();
    return false;
  }
}

bool TAudioFile::RemoveByClearingAndSaving(const QString& fileName) {
  // Removal writes empty fields with a fresh object's options: the picture and the
  // non-standard items go too.
  ClearProperties();
  const bool keepImage = std::exchange(KeepImage, false);
  const bool preserveTags = std::exchange(PreserveTags, false);
  Removing = true;
  const bool result = Dispatch(fileName, &TAudioFormat::saveTags);
  Removing = false;
  KeepImage = keepImage;
  PreserveTags = preserveTags;
  return result;
}

float TAudioFile::ReplayGainFactor(const QString& gainText) const {
  QString value = ExtractField(gainText, QStringLiteral(" "), 1, true);
  if (value.isEmpty()) return 1.0f;
  bool ok = false;
  // Plain decimal text reads the same in every locale once "." is the user's separator: parse
  // it directly, since every file of a bulk read passes here.
  const bool plain = std::all_of(value.cbegin(), value.cend(), [](QChar c) {
    return c.isDigit() || c == u'.' || c == u'+' || c == u'-';
  });
  double gain = plain ? value.toDouble(&ok) : 0;
  if (!ok) {
    value.replace(u'.', Locale.decimalPoint());
    gain = Locale.toDouble(value, &ok);
  }
  if (!ok) return 1.0f;
  // A gain no player could apply (its factor beyond a float) counts as none.
  const float factor = float(std::pow(10.0, gain / 20.0));
  return std::isfinite(factor) && factor > 0 ? factor : 1.0f;
}

bool TAudioFile::AnalyzeWithLibrary(const QString& fileName, int expected, const QString& notValid,
                                    const QString& errorPrefix) {
  const int format = RunStep(errorPrefix, [&] { return AG->AUDIOAnalyzeFileW(fileName); });
  if (format != expected) {
    ErrorMsg = notValid;
    return false;
  }
  Info.FileSize = AG->AUDIOGetFileSizeW();
  Info.Duration = AG->AUDIOGetDurationW();
  Info.SampleRate = AG->AUDIOGetSampleRateW();
  Info.ChannelMode = AG->AUDIOGetChannelModeW();
  Info.Channels = AG->AUDIOGetChannelsW();
  return true;
}

void TAudioFile::ExtractCoverBytes(const QString& fileName, const QString& coverFile, const QString& errorPrefix) {
  try {
    TFile file(fileName);
    OpenForReading(file);
    WriteFileReplacing(coverFile, file, Info.Cover.DataPos, Info.Cover.DataLength);
    Info.Tag.FieldData[SlotImageFn] = coverFile;
  } catch (const TEngineError& e) {
    ErrorMsg = errorPrefix + e.Message();  // the tag is still read; the missing cover is noted
  }
}
