#pragma once

#include "AudioFormat.h"
#include "AudioGenie3.h"
#include "FileIdentity.h"
#include "FileInfo.h"
#include "PictureList.h"
#include "TagSlots.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class TFileSource;
class THeldFile;
class TSafeRewrite;
class TWriteTarget;

// Everything ClearProperties resets: analysis results, display texts, tag bookkeeping and the
// tag fields. Kept apart from the options so that clearing cannot forget a field.
struct TAudioProperties {
  int AudioType = 0;
  qint64 FileSize = 0;
  double Duration = 0;
  int DurationSecs = 0;
  QString PlayerVersion;
  QString Version;
  quint8 VersionB = 0;
  quint8 SubVersion = 0;
  QString Encoder;
  double BitRate = 0;
  bool BitRateVBR = false;
  int SampleRate = 0;
  QString ChannelMode;
  int Channels = 0;
  double Ratio = 0;
  quint8 ProfileID = 0;
  QString Profile;
  int FrameCount = 0;
  quint8 BitsPerSample = 0;
  qint64 Samples = 0;
  float ReplayGainT = 0;
  float ReplayGainA = 0;

  QString AudioTypeF, FileSizeF, DurationF, VersionF, BitRateF, SampleRateF, ChannelModeF,
      RatioF, TagSizeF, BitsPerSampleF, SamplesF;

  bool ID3v2exist = false;
  bool ID3v1exist = false;
  bool APEexist = false;
  qint64 TagSize = 0;
  QString TagType;
  QString TagEncoding;
  QString MD5value;
  bool NsTagsExist = false;
  QString NsTaglist;
  QList<TNsItem> NsItems;
  QString ErrorMsg;
  QStringList Notes;  // what a successful save could not keep, for the log
  void AddNote(const QString& note) {
    if (!Notes.contains(note)) Notes << note;  // a save analyses the file again
  }

  QString Vendor, TrackTitle, TrackArtist, AlbumTitle, AlbumArtist, AlbumLabel, Genre, Released,
      Composer, Lyricist, Conductor, Orchestra, OriginalArtist, SubTitles, DiscNo, TrackNo, BPM,
      AlbumSort, ArtistSort, TitleSort, AlbumArtistSort, ComposerSort, Compilation, Comment,
      Lyrics, TrackGain, TrackPeak, AlbumGain, AlbumPeak, ImageFn, ImageType, CommentDesc,
      ImageSize;

  // The tag field held by a slot (0 Vendor ... 32 ImageSize).
  QString& SlotField(int slot);
  const QString& SlotField(int slot) const;
};

// The tag engine: one object per file for the length of one read, save or removal.
// The ID3v2 text frame that holds a field (TIT2 for the title, say); 0 for none.
quint32 ID3TextFrameOfSlot(int slot);

class TAudioFile : public TAudioProperties {
public:
  TAudioFile();
  ~TAudioFile();
  TAudioFile(const TAudioFile&) = delete;
  TAudioFile& operator=(const TAudioFile&) = delete;

  bool ReadFromFile(const QString& fileName);
  bool SaveTag(const QString& fileName);
  bool RemoveTag(const QString& fileName);
  // The same through a file held for a read and the save that follows it (EditAudioTag). The
  // read analyses the file as a save does, and the save that follows on this engine takes that
  // analysis instead of making its own; ReadyForSave first makes the rest of the engine what a
  // new one would be.
  bool ReadFromFile(THeldFile& file);
  void ReadyForSave();
  bool SaveTag(THeldFile& file);

  int AudioTyp = 0;
  std::unique_ptr<TAudioGenie3> AG;
  FileInfo Info;
  QLocale Locale;

  // Options, kept by ClearProperties.
  bool ReadCover = true;
  bool ComputeAudioMD5 = false;  // MD5value on reading; it reads the whole file
  QString TmpDir;
  bool WriteUnicode = true;
  bool WriteFormat = false;        // ID3v2.4 rather than 2.3, for new tags
  bool ConvertID3Version = false;  // an existing ID3v2.3 or 2.4 tag takes WriteFormat's version too
  bool Removing = false;  // the save under way is a removal
  bool KeepImage = false;
  bool PreserveTags = false;
  bool RemoveBefore = false;  // the old tag goes in the same rewrite that writes the new one
  bool KeepModificationTime = false;  // for libraries sorted by date
  int ID3padSize = 0;
  QStringList Mending;  // finding codes (Interop.h) the save mends too; every other item stays
  bool Mends(const char* code) const { return Mending.contains(QLatin1String(code)); }
  // When known, a save refuses a file that is not this one any more: the identity of the file
  // the caller read the tags from.
  TFileIdentity ReadIdentity;
  // The identity of the file as read, or as the save or removal left it.
  TFileIdentity FileIdentity;

  float ReplayGainFactor(const QString& gainText) const;

  // MD5value of a file's audio payload (AudioPayload.cpp); empty when it cannot be read.
  static QString AudioPayloadMD5(const QString& fileName);

  // The dispatch table: one row per format (defined beside AudioFormatFromExt).
  static std::span<const TAudioFormat> Formats();

  // What the format handlers (FormatHandler.h) and the tags they share (TApeTag, TID3TagSet) call
  // on the engine they work for.
  // The file the handlers read and, for a save or a removal, write, for the length of one call:
  // the user's file opened once, or a copy of it. Handlers never open files by name.
  TFileSource& Source();
  TWriteTarget& Target();
  bool AnalyzeFile(const QString& fileName);
  // A rewrite's copy analysed as a file of `format`, to verify it before it takes the file's place.
  bool AnalyzeCopy(TSafeRewrite& copy, int format);
  // Probes on an open stream, setting Info's sizes and flags; APEFooterSize returns one, 0 for none.
  void RunTagProbes(TFileSource& stream, bool id3v2, bool ape);
  qint64 APEFooterSize(TFileSource& stream);
  // Display-text building blocks shared by every format's reader.
  void TakeStreamResults();  // the analysis results every format shows, from Info
  void SetCommonTexts();
  void SetTagFieldsFromSlots(const TTagSlots& slots);
  void SetNsTaglist();  // NsItems, NsTagsExist and NsTaglist from Info
  // Whether a save keeps the index-th of Info.Pictures as stored: every picture when there is no
  // new one and KeepImage is set, none on a removal, else all but the cover (IsCoverPicture),
  // which a new picture replaces.
  bool KeepsPicture(qsizetype index) const {
    return (ImageFn.isEmpty() && KeepImage) || (!Removing && !IsCoverPicture(Info, index));
  }

  // Copies the cover's bytes (Info.Cover's range of the file) into a file of TmpDir named for its
  // type, or notes why not; nothing when the file has no cover the program shows.
  void ExtractCoverBytes(const QString& errorPrefix);
  bool HashRanges(const QString& fileName, const std::vector<std::pair<qint64, qint64>>& ranges);  // MD5value
  // The analysis through the library (TAudioGenie3) that MP3, MP4, WMA and WAV start with, and
  // the stream figures every format takes from it.
  bool AnalyzeWithLibrary(const QString& fileName, int expected, const QString& notValid,
                          const QString& errorPrefix);
  // A removal as a save of empty fields with a fresh engine's options (pictures and non-standard
  // items go too), through the format's own save: Ogg Vorbis, FLAC, WMA, WAV.
  bool RemoveByClearingAndSaving(const QString& fileName);

private:
  template <typename Step>
  bool Using(TFileSource& source, TWriteTarget* target, Step step);
  void ClearProperties();
  // A step through the format's handler, made once per format for this engine.
  bool Dispatch(TFormatStep step);
  // A save or a removal: the file is held (THeldFile) from the analysis to the last durable
  // step, what an earlier save left is finished or cleared, then the step runs.
  bool HoldAndWrite(const QString& fileName, TFormatStep step);
  bool WriteHeld(THeldFile& file, TFormatStep step);
  bool KnownFormat(const QString& fileName);  // else ErrorMsg says so
  bool ReadThrough(TFileSource& source, TWriteTarget* target = nullptr);
  bool RemoveAndSave(THeldFile& file);
  bool HashPayload(TFileSource& source, QString& md5);

  TFileSource* FSource = nullptr;
  TWriteTarget* FTarget = nullptr;
  std::unique_ptr<TFormatHandler> FHandler;
  int FHandlerFormat = 0;
  bool FInfoWritten = false;  // Info is a new record until a format's step runs
  // The held file whose analysis by the read the next save through it takes (see ReadFromFile).
  const TWriteTarget* FAnalysedForSave = nullptr;


  // Probes on an open stream; each returns a size in bytes, 0 for none.
  qint64 ID3v1TagSize(TFileSource& stream);
  qint64 ID3v2TagSize(TFileSource& stream);

  // Display-text building blocks shared by every format's reader.
  QString FormatFileSize(qint64 bytes) const;

};
