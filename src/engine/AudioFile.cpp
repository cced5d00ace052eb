#include "AudioFile.h"
#include "TagFields.h"
#include "EngineError.h"
#include "HeldFile.h"
#include "FileReader.h"
#include "SafeRewrite.h"
#include "TagBounds.h"
#include "UnitRoutines.h"

#include <charconv>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace {
using Field = QString TAudioProperties::*;
// Slot -> property: the tag fields' own, and the slots around them.
constexpr auto kSlotFields = [] {
  std::array<Field, TagSlotCount> fields{};
  fields[SlotVendor] = &TAudioProperties::Vendor;
#define TW_PROPERTY(name) fields[Slot##name] = &TAudioProperties::name;
  TAGWRIGHT_TAG_FIELDS(TW_PROPERTY)
#undef TW_PROPERTY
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

// Decimal text such as "-6.54" reads the same in every locale once "." is the user's separator,
// and every file read passes here: "-", digits, "." and digits are converted directly (correctly
// rounded, as Qt does); other text made of digits, signs and points goes through Qt's parser.
double PlainDecimal(QStringView text, bool* ok) {
  const auto plain = [](QChar c) { return c.isDigit() || c == u'.' || c == u'+' || c == u'-'; };
  if (!std::all_of(text.begin(), text.end(), plain)) return *ok = false, 0;
  char ascii[64];
  const qsizetype size = text.size();
  const qsizetype from = size > 0 && text[0] == u'-' ? 1 : 0;  // the digits' start
  bool strict = size > from && size <= qsizetype(sizeof ascii) && text[from] != u'.' && text[size - 1] != u'.';
  for (qsizetype i = 0, points = 0; strict && i < size; ++i) {
    const char16_t c = text[i].unicode();
    strict = (c >= u'0' && c <= u'9') || (c == u'.' && ++points == 1) || (c == u'-' && i == 0);
    ascii[i] = char(c);
  }
  double value = 0;
  if (strict && std::from_chars(ascii, ascii + size, value).ptr == ascii + size) return *ok = true, value;
  return text.toDouble(ok);
}

// A save writes nothing a reader would refuse: each field and the new picture within the bounds
// of one item, all of them within those of one tag.
// Every save measures every field: without converting it.
qint64 Utf8Length(QStringView text) {
  qint64 bytes = 0;
  for (qsizetype k = 0; k < text.size(); ++k) {
    const char16_t unit = text[k].unicode();
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (QChar::isHighSurrogate(unit) && k + 1 < text.size() && QChar::isLowSurrogate(text[k + 1].unicode())) bytes += 4, ++k;
    else if (QChar::isSurrogate(unit)) bytes += 1;  // a lone one: Qt writes "?"
    else bytes += 3;
  }
  return bytes;
}

void CheckWriteBounds(const TAudioProperties& wanted) {
  qint64 total = 0;
  for (const TTagField& field : kTagFields) {
    const QString& text = wanted.SlotField(field.slot);
    // UTF-8 takes at least a byte per UTF-16 unit: a longer text is refused before converting it.
    const qint64 bytes = text.size() > TagBounds::kMaxTextBytes ? text.size() : Utf8Length(text);
    TagBounds::CheckSize(bytes, TagBounds::kMaxTextBytes, [&] { return QStringLiteral("The new %1").arg(QLatin1String(field.name)); });
    total += bytes;
  }
  TagBounds::CheckSize(total, TagBounds::kMaxTagTextBytes, QStringLiteral("The new texts"));
  if (!wanted.ImageFn.isEmpty()) {
    const qint64 picture = QFileInfo(wanted.ImageFn).size();
    TagBounds::CheckSize(picture, TagBounds::kMaxPictureBytes, QStringLiteral("The picture \"%1\"").arg(wanted.ImageFn));
    total += picture;
  }
  TagBounds::CheckSize(total, TagBounds::kMaxTagBytes, QStringLiteral("The new tag"));
}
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
  ReadCover = true;
  TmpDir = GetTempDirectory();  // created when a cover is first written there
  ID3padSize = AG->GetConfigValueW(CF_ID3V2PADDINGSIZE);
}

TAudioFile::~TAudioFile() = default;

void TAudioFile::ClearProperties() { static_cast<TAudioProperties&>(*this) = TAudioProperties(); }

TFileSource& TAudioFile::Source() {
  if (!FSource) throw TEngineError(QStringLiteral("No file is open"));
  return *FSource;
}

TWriteTarget& TAudioFile::Target() {
  if (!FTarget) throw TEngineError(QStringLiteral("The file is open for reading only"));
  return *FTarget;
}

template <typename Step>
bool TAudioFile::Using(TFileSource& source, TWriteTarget* target, Step step) {
  TFileSource* const outerSource = std::exchange(FSource, &source);
  TWriteTarget* const outerTarget = std::exchange(FTarget, target);
  bool result = false;
  try {
    result = step();
  } catch (...) {
    FSource = outerSource;
    FTarget = outerTarget;
    throw;
  }
  FSource = outerSource;
  FTarget = outerTarget;
  return result;
}

bool TAudioFile::Dispatch(TFormatStep step) {
  FInfoWritten = true;
  const TAudioFormat* format = AudioFormatRow(AudioTyp);
  if (!format) {
    ErrorMsg = kUnsupported;
    return false;
  }
  try {
    if (!FHandler || FHandlerFormat != format->id) {
      FHandler = format->makeHandler(*this);
      FHandlerFormat = format->id;
    }
    TFormatHandler& handler = *FHandler;
    switch (step) {
      case TFormatStep::Analyze: return handler.Analyze(Source());
      case TFormatStep::ReadTags: return handler.ReadTags(Source());
      case TFormatStep::SaveTags: return handler.SaveTags(Source(), Target());
      case TFormatStep::RemoveTag: return handler.RemoveTag(Source(), Target());
      case TFormatStep::HashPayload: return handler.HashPayload(Source());
    }
    return false;
  } catch (const TEngineError& e) {  // what a handler left to its caller
    ErrorMsg = e.Message();
    return false;
  }
}

bool TAudioFile::AnalyzeFile(const QString&) {
  // A save through the held file the read analysed, with nothing between: the read's analysis.
  if (FTarget && std::exchange(FAnalysedForSave, nullptr) == FTarget) return true;
  FAnalysedForSave = nullptr;
  if (std::exchange(FInfoWritten, false)) Info = FileInfo();  // a new record costs as much as a file's header
  return Dispatch(TFormatStep::Analyze);
}

bool TAudioFile::AnalyzeCopy(TSafeRewrite& copy, int format) {
  AudioTyp = format;
  return Using(copy.Source(), nullptr, [&] { return AnalyzeFile(QString()); });
}

bool TAudioFile::KnownFormat(const QString& fileName) {
  // The format is decided once, from the name; the analysis checks the content.
  AudioTyp = AudioFormatFromExt(fileName);
  if (AudioFormatRow(AudioTyp)) return true;
  ErrorMsg = kUnsupported;
  return false;
}

bool TAudioFile::ReadFromFile(const QString& fileName) {
  ClearProperties();  // Info is reset by the analysis
  if (!KnownFormat(fileName)) return false;
  std::unique_ptr<TFileSource> source;
  try {
    source = std::make_unique<TFileSource>(fileName);  // the one open: analysis, tags and hash read it
  } catch (const TEngineError& e) {
    ErrorMsg = e.Message();
    return false;
  }
  FileIdentity = IdentityOf(source->Descriptor());
  return ReadThrough(*source);
}

bool TAudioFile::ReadFromFile(THeldFile& file) {
  ClearProperties();  // Info is reset by the analysis
  if (!KnownFormat(file.Name())) return false;
  FileIdentity = file.Identity();
  if (ReadThrough(file.Source(), &file)) {
    FAnalysedForSave = ComputeAudioMD5 ? nullptr : &file;
    return true;
  }
  // What only a save's analysis refuses (TagLib's checks of MP4 and ASF) is read as any read
  // reads it: a file that needs no change is left alone, and a save says why it cannot write.
  ClearProperties();
  return ReadThrough(file.Source());
}

void TAudioFile::ReadyForSave() {
  const QStringList notes = Notes;  // the analysis's, which the save would have made again
  ClearProperties();
  Notes = notes;
}

bool TAudioFile::ReadThrough(TFileSource& source, TWriteTarget* target) {
  return Using(source, target, [&] {
    if (!AnalyzeFile(source.FileName())) return false;
    bool result = Dispatch(TFormatStep::ReadTags);
    if (result && ComputeAudioMD5) result = Dispatch(TFormatStep::HashPayload);
    ReplayGainT = ReplayGainFactor(TrackGain);
    ReplayGainA = ReplayGainFactor(AlbumGain);
    return result;
  });
}

bool TAudioFile::SaveTag(const QString& fileName) { return HoldAndWrite(fileName, TFormatStep::SaveTags); }

bool TAudioFile::RemoveTag(const QString& fileName) { return HoldAndWrite(fileName, TFormatStep::RemoveTag); }

bool TAudioFile::SaveTag(THeldFile& file) {
  return KnownFormat(file.Name()) && WriteHeld(file, TFormatStep::SaveTags);
}

bool TAudioFile::HoldAndWrite(const QString& fileName, TFormatStep step) {
  if (!KnownFormat(fileName)) return false;
  try {
    THeldFile file(fileName);
    return WriteHeld(file, step);
  } catch (const TEngineError& e) {
    ErrorMsg = e.Message();
    return false;
  }
}

bool TAudioFile::WriteHeld(THeldFile& file, TFormatStep step) {
  struct TOnce {  // whatever the step, the read's analysis serves it at most
    const TWriteTarget*& analysed;
    ~TOnce() { analysed = nullptr; }
  } once{FAnalysedForSave};
  if (step != TFormatStep::SaveTags || RemoveBefore) FAnalysedForSave = nullptr;
  try {
    if (ReadIdentity.Known()) file.Expect(ReadIdentity);
    const bool saving = step == TFormatStep::SaveTags;
    if (saving) CheckWriteBounds(*this);
    const bool done = saving && RemoveBefore ? RemoveAndSave(file)
                                             : Using(file.Source(), &file, [&] { return Dispatch(step); });
    for (const QString& note : file.Notes()) AddNote(note);
    if (done && saving && KeepModificationTime && !file.RestoreTimes())
      Notes << QStringLiteral("The modification time could not be kept: ") + QString::fromLocal8Bit(std::strerror(errno));
    FileIdentity = IdentityOf(file.Source().Descriptor());
    return done;
  } catch (const TEngineError& e) {
    ErrorMsg = e.Message();
    return false;
  }
}

bool TAudioFile::HashPayload(TFileSource& source, QString& md5) {
  const bool hashed = Using(source, nullptr, [&] { return AnalyzeFile(QString()) && Dispatch(TFormatStep::HashPayload); });
  md5 = std::exchange(MD5value, QString());
  return hashed;
}

bool TAudioFile::RemoveAndSave(THeldFile& file) {
  // One copy takes the removal and then the save, each through the format's own handler as the
  // file would; it takes the file's place only when both succeeded, so a save that fails leaves
  // the old tag in place. Each step checks the audio it copies; the one comparison below checks
  // the pair. The payload is taken after the removal: a block that it leaves at the end (an ID3v1
  // block written in front of an APEv2 tag) is a tag from then on, which the save may change.
  const TAudioProperties wanted = *this;
  TWorkCopy work(file);
  if (!Using(work.Source(), &work, [&] { return Dispatch(TFormatStep::RemoveTag); })) return false;
  QString removed, saved;
  if (!HashPayload(work.Source(), removed)) return false;
  static_cast<TAudioProperties&>(*this) = wanted;
  if (!Using(work.Source(), &work, [&] { return Dispatch(TFormatStep::SaveTags); })) return false;
  const QStringList notes = Notes;
  if (!HashPayload(work.Source(), saved)) return false;
  Notes = notes;
  if (saved != removed) throw TEngineError(QStringLiteral("the audio of the new file differs"));
  work.Commit();
  return true;
}

bool TAudioFile::RemoveByClearingAndSaving(const QString& fileName) {
  // Removal writes empty fields with a fresh object's options: the picture and the
  // non-standard items go too.
  ClearProperties();
  const bool keepImage = std::exchange(KeepImage, false);
  const bool preserveTags = std::exchange(PreserveTags, false);
  Removing = true;
  const bool result = Dispatch(TFormatStep::SaveTags);
  Removing = false;
  KeepImage = keepImage;
  PreserveTags = preserveTags;
  return result;
}

float TAudioFile::ReplayGainFactor(const QString& gainText) const {
  // The number is the text's first word ("-6.54 dB"), read in place: every file passes here.
  const qsizetype blank = gainText.indexOf(u' ');
  const QStringView value = TrimView(QStringView(gainText).left(blank < 0 ? gainText.size() : blank));
  if (value.isEmpty()) return 1.0f;
  bool ok = false;
  double gain = PlainDecimal(value, &ok);
  if (!ok) {
    QString localized = value.toString();
    localized.replace(u'.', Locale.decimalPoint());
    gain = Locale.toDouble(localized, &ok);
  }
  if (!ok) return 1.0f;
  // A gain no player could apply (its factor beyond a float) counts as none.
  const float factor = float(std::pow(10.0, gain / 20.0));
  return std::isfinite(factor) && factor > 0 ? factor : 1.0f;
}

bool TAudioFile::AnalyzeWithLibrary(const QString& fileName, int expected, const QString& notValid,
                                    const QString& errorPrefix) {
  const int format = RunStep(errorPrefix, [&] { return AG->AUDIOAnalyzeFileW(Source(), FTarget == nullptr); });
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

void TAudioFile::ExtractCoverBytes(const QString& errorPrefix) {
  QString coverFile, imageType;
  if (!Info.Cover.Found || !CoverFileFromMime(Info.Cover.Mime, TmpDir, coverFile, imageType)) return;
  try {
    WriteFileReplacing(coverFile, Source(), Info.Cover.DataPos, Info.Cover.DataLength);
    Info.Tag.FieldData[SlotImageFn] = coverFile;
  } catch (const TEngineError& e) {
    ErrorMsg = errorPrefix + e.Message();  // the tag is still read; the missing cover is noted
  }
}
