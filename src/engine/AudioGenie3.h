#pragma once

#include "ID3v2Tag.h"
#include "MpegAudio.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>
#include <functional>
#include <memory>
#include <optional>

struct TAsfHeader;
struct TTagLibState;
struct TLibraryFile;
struct TMp4AudioEntry;
struct TWavLayout;
struct TWavState;
struct TRiffChunk;
class TFileSource;
class TSafeRewrite;
class TWriteTarget;
namespace TagLib {
class AudioProperties;
}

// Configuration keys of GetConfigValueW / SetConfigValueW.
constexpr int CF_ID3V2PADDINGSIZE = 1;

// A four-character frame or chunk identifier as a 32-bit number, "TIT2" = 0x54495432.
constexpr quint32 FrameCode(const char (&id)[5]) {
  return (quint32(uchar(id[0])) << 24) | (quint32(uchar(id[1])) << 16) | (quint32(uchar(id[2])) << 8) | uchar(id[3]);
}

// Whether a file's first bytes are those of MP4, ASF or RIFF WAVE, which the analysis takes by
// content whatever the file's name.
bool StartsLikeContainer(TFileSource& file);

// Raises when a loaded ID3v2 tag's frame passes the bounds of one item (TagBounds.h), or a text
// frame holds more values than a tag holds items: the readers make a string of each.
void CheckID3Frames(const TID3v2Tag& tag);

// The analysis and tag library behind TAudioFile. It is Tagwright's own code; each format
// family adds its calls here. It holds one current file: the analysis loads it, later calls
// refer to it, and a save writes the changed tag into the file the engine holds open. A call that fails throws
// TEngineError with the reason; the handler that made it decides what the user sees.
class TAudioGenie3 {
public:
  TAudioGenie3();
  ~TAudioGenie3();

  int GetConfigValueW(int key);
  void SetConfigValueW(int key, int value);
  QString GetAudioGenieVersionW() const;

  // Analysis: the TAudioFormatID of the file's content (MPEG, TTA, MP4, WMA or WAV), 0 for
  // anything else.
  int AUDIOAnalyzeFileW(const QString& fileName);
  // A file the caller opened. For showing only (no change or save follows), MP4 and WMA are read
  // without TagLib: the change and save calls then refuse.
  int AUDIOAnalyzeFileW(TFileSource& file, bool forShowing = false);
  // Only the ID3v2, APEv2 and ID3v1 tags around any stream, for the ID3 calls below: files of the
  // APE family whose only tag is an ID3v2 tag.
  void ID3LoadTagsW(TFileSource& file);
  qint64 AUDIOGetFileSizeW() const { return FFileSize; }
  double AUDIOGetDurationW() const { return FStream.Duration; }
  int AUDIOGetBitrateW() const { return FStream.BitRate; }
  int AUDIOGetSampleRateW() const { return FStream.SampleRate; }
  int AUDIOGetChannelsW() const { return FStream.Channels; }
  QString AUDIOGetChannelModeW() const { return FStream.ChannelMode; }
  QString AUDIOGetVersionW() const;
  QString MPEGGetVersionW() const { return MpegVersionText(FStream.Version); }
  QString MPEGGetLayerW() const { return MpegLayerText(FStream.Layer); }
  QString MPEGGetEncoderW() const { return FStream.Encoder; }
  bool MPEGIsVBRW() const { return FStream.VBR; }
  // MD5 of the audio payload, every tag left out: what a tag save must never change.
  QString GetMD5ValueFromFileW(const QString& fileName);
  QString GetMD5ValueFromFileW(TFileSource& file);
  // MP4, ASF and WAV: where the audio payload lies (MP4's media data, ASF's data object, the
  // WAV data chunk).
  std::vector<std::pair<qint64, qint64>> AudioPayloadRanges(TFileSource& file);

  bool ID3V1ExistsW() const { return FID3v1.size() == 128; }
  bool ID3V2ExistsW() const { return FID3v2Size > 0; }
  bool APEExistsW() const { return FAPESize > 0; }
  qint64 ID3V2GetSizeW() const { return FID3v2Size; }
  int ID3V2LeadingTagCountW() const { return FLeadingTagCount; }  // ID3v2 tags in a row at the start
  QString ID3V2GetVersionW() const;
  int ID3V2GetEncodingW(quint32 frameId) const;
  const TID3v2Tag& ID3V2Tag() const { return FTag; }
  int ID3V2LoadResult() const { return FTagResult; }  // the ID3v2 loader's result code

  // ID3v1: only a block the file already has is written.
  void ID3V1SetTitleW(const QString& text) { SetID3v1Field(3, 30, text); }
  void ID3V1SetArtistW(const QString& text) { SetID3v1Field(33, 30, text); }
  void ID3V1SetAlbumW(const QString& text) { SetID3v1Field(63, 30, text); }
  void ID3V1SetYearW(const QString& text) { SetID3v1Field(93, 4, text); }
  void ID3V1SetCommentW(const QString& text) { SetID3v1Field(97, 28, text); }
  void ID3V1SetTrackW(const QString& text);
  void ID3V1SetGenreW(int number) {
    if (FID3v1.size() == 128) FID3v1[127] = char(number);
  }
  const QByteArray& ID3V1Block() const { return FID3v1; }

  // ID3v2: the frames loaded by the analysis, changed by these calls, rendered by the save.
  void ID3V2SetFormatAndEncodingW(int format, int encoding);
  bool ID3V2SetTextFrameW(quint32 frameId, const QString& text);
  bool ID3V2SetTextValuesW(quint32 frameId, const QStringList& values);  // none deletes the frame
  // The first COMM or USLT frame with this language and description (or TXXX with this
  // description) gets the text; an empty text deletes it, a missing one is added.
  bool ID3V2SetContentFrameW(quint32 frameId, const QByteArray& language, const QString& description,
                             const QString& text);
  bool ID3V2SetUserTextW(const QString& description, const QString& text);
  bool ID3V2DeleteAllFramesW(quint32 frameId);
  bool ID3V2AddCommentW(const QString& language, const QString& description, const QString& text);
  bool ID3V2AddLyricW(const QString& language, const QString& description, const QString& text);
  bool ID3V2AddUserTextW(const QString& description, const QString& text);
  void ID3V2AddPictureFileW(const QString& fileName, const QString& description, int pictureType);
  void ID3V2DeletePicturesW(int pictureType);  // the APIC frames of this type
  void ID3V2DeleteFrameAtW(int index);         // nothing for -1
  // The frames of the ID3v2 tags behind the first that it lacks are added to it; the next save
  // drops those tags.
  void ID3V2MergeLeadingTagsW(TFileSource& file);
  void ID3V2SaveChangesToFileW(TWriteTarget& file);
  // The next ID3v2 save also puts `tag` in place of the bytes from tagStart to the ID3v1 block
  // (the APEv2 tag behind the audio); an empty one removes them.
  void APESetTrailingTagW(qint64 tagStart, const QByteArray& tag);
  // The frames the last save could not write: version 2.2 frames no later version names.
  const QStringList& ID3V2DroppedFramesW() const { return FDroppedFrames; }

  // MP4: items by atom name ("©nam" with 0xA9), freeform items by name, pictures in "covr".
  QString MP4GetTextFrameW(quint32 atom) const;
  int MP4GetBitsPerSampleW() const;
  qint64 MP4GetMediaBytesW() const;
  bool MP4SetTextFrameW(quint32 atom, const QString& text);
  QString MP4GetiTuneFrameW(const QString& name) const;
  bool MP4SetiTuneFrameW(const QString& name, const QString& text);
  // The "mdta" form (QuickTime, ffmpeg's use_metadata_tags): items named by keys ("title").
  bool MP4IsKeyedW() const;
  QString MP4GetKeyedItemW(const QString& name) const;
  bool MP4SetKeyedItemW(const QString& name, const QString& text);
  QString MP4GetGenreW() const { return MP4GetTextFrameW(FrameCode("\xA9" "gen")); }
  bool MP4SetGenreW(const QString& text) { return MP4SetTextFrameW(FrameCode("\xA9" "gen"), text); }
  QString MP4GetTrackW() const { return MP4GetTextFrameW(FrameCode("trkn")); }
  bool MP4SetTrackW(const QString& text) { return MP4SetTextFrameW(FrameCode("trkn"), text); }
  int MP4GetPictureCountW() const;
  QString MP4GetPictureMimeW(int index) const;
  qint64 MP4GetPictureSizeW(int index) const;
  QByteArray MP4GetPictureHeadW(int index, qint64 length) const;  // the first bytes of its data
  qint64 MP4GetPicturePosW(int index) const;  // where its data lies when read for showing, else -1
  void MP4GetPictureFileW(const QString& fileName, int index);
  void MP4DeletePictureW(int index);
  void MP4AddPictureFileW(const QString& fileName);
  void MP4DeleteEntriesW();
  void MP4SaveChangesToFileW(TWriteTarget& file);

  // WMA: attributes by name; "WM/Title", "WM/Author" and "WM/Description" live in ASF's
  // content description object. Pictures are the "WM/Picture" attributes, indexed from 1.
  // `present`, when given: whether the file has an attribute of that name, whatever its value.
  QString WMAGetUserItemW(const QString& name, bool* present = nullptr) const;
  // Attributes whose values lie in more than one header object and differ, and content
  // description texts whose copies among the attributes say something else: name and values.
  std::vector<std::pair<QString, QStringList>> WMASplitAttributesW() const;
  bool WMASetUserItemW(const QString& name, const QString& text);
  // Every place of a split attribute (WMASplitAttributesW) gets `text`: a content description
  // text, each of its copies and an attribute in two objects that one text, in one object.
  void WMAUnifyCopiesW(const QString& name, const QString& text);
  bool WMASetTitleW(const QString& text) { return WMASetUserItemW(QStringLiteral("WM/Title"), text); }
  bool WMAIsVBRW() const;
  int WMAGetPictureCountW() const;
  int WMAGetPictureTypeW(int index) const;
  QString WMAGetPictureMimeW(int index) const;
  qint64 WMAGetPictureSizeW(int index) const;
  QByteArray WMAGetPictureHeadW(int index, qint64 length) const;  // the first bytes of its data
  qint64 WMAGetPicturePosW(int index) const;  // where its data lies when read for showing, else -1
  void WMAGetPictureFileW(const QString& fileName, int index);
  void WMADeletePictureW(int index);
  void WMAAddPictureFileW(const QString& fileName, const QString& description, int pictureType);  // appended
  // The picture an image stream beside the audio carries (read only: a save keeps the stream as it is).
  QByteArray WMAGetStreamImageW() const;
  void WMASaveChangesToFileW(TWriteTarget& file);

  // WAV: the LIST INFO texts by four-character identifier; an empty text removes the item.
  QString WAVGetTextFrameW(quint32 id) const;
  bool WAVSetTextFrameW(quint32 id, const QString& text);
  bool WAVHasInfoListW() const;
  QString WAVGetFormatW() const;
  // The "id3 " chunk other taggers add: its tag is the one the ID3v2 calls above read and change.
  bool WAVHasID3ChunkW() const;
  void WAVStripID3ChunkW();  // the next save removes the chunk
  int WAVGetChannelsW() const { return FStream.Channels; }
  void WAVSaveChangesToFileW(TWriteTarget& file);

  // ID3v2, ID3v1 and (when asked) APEv2 together: one rewrite, or one cut when only tags at the
  // end are there.
  void RemoveAllTagsFromFileW(TWriteTarget& file, bool ape);

private:
  int AnalyzeMpeg(TFileSource& file);
  void Reset(const QString& fileName);
  void LoadTagsAround(TFileSource& file);
  int AnalyzeMp4(TFileSource& source, const QString& fileName);
  int ShowMp4(TFileSource& source);
  void TakeMp4Entry(const TMp4AudioEntry& entry, qint64 mediaBytes, bool alac, bool aac);
  void ReadKeyedList(TFileSource& source);
  int AnalyzeAsf(TFileSource& source, const QString& fileName, bool forShowing);
  void TakeAsfStream(TFileSource& source, const TAsfHeader& header);
  int AnalyzeWav(TFileSource& source);
  void TakeWavLayout(const TWavLayout& layout);
  void LoadID3Chunk(TFileSource& source, const TRiffChunk& chunk);
  // The stream results TagLib reports for MP4, ASF and WAV alike.
  void TakeTagLibProperties(qint64 fileSize, const TagLib::AudioProperties& properties);
  // Runs a TagLib save on a copy of the file, checks the copy's audio payload against the
  // original's with samePayload, and puts the copy in place. The copy may grow by at most
  // newTagBytes (what the new tag can take, padding included) and a little more.
  // save gets the file TagLib parsed for this save's analysis, which writes into the copy now,
  // and a name that opens the copy (TSafeRewrite::LibraryPath).
  void SaveThroughCopy(TWriteTarget& file, qint64 newTagBytes,
                       const std::function<bool(const TLibraryFile& parsed, const QString& copy)>& save,
                       const std::function<void(TFileSource& original, TFileSource& copy)>& samePayload);
  void SetID3v1Field(int offset, int length, const QString& text);
  QByteArray EncodedText(const QStringList& values) const;
  QByteArray ContentData(const QByteArray& language, const QString& description, const QString& text) const;
  QByteArray UserTextData(const QString& description, const QString& text) const;
  int FindDescribedFrame(quint32 frameId, const QByteArray* language, const QString& description) const;
  void ReplaceFrame(int index, const char* id, const QByteArray& data);  // -1 adds, empty data erases
  // The frames as the version written needs them: dates split or joined, encodings it knows.
  void AddFrame(const char* id, const QByteArray& data);

  int FID3v2PaddingSize = 1024;

  QString FFileName;
  qint64 FFileSize = 0;
  qint64 FID3v2Size = 0;
  qint64 FLeadingTagsSize = 0;  // FID3v2Size and any further ID3v2 tags right behind it
  int FLeadingTagCount = 0;
  bool FDropLeadingTags = false;  // for the next save
  qint64 FAPESize = 0;
  struct TTrailingTag {
    qint64 Start = 0;
    QByteArray Bytes;
  };
  std::optional<TTrailingTag> FNewTrailingTag;
  QByteArray FID3v1;
  TMpegStream FStream;
  TID3v2Tag FTag;
  int FTagResult = ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
  std::unique_ptr<TTagLibState> FTagLib;
  std::unique_ptr<TWavState> FWav;
  int FWriteVersion = 3;  // 3 or 4
  QStringList FDroppedFrames;
  bool FWriteUnicode = true;
};
