#pragma once

#include "ID3v2Tag.h"
#include "MpegAudio.h"

#include <QByteArray>
#include <QString>

// Configuration keys of GetConfigValueW / SetConfigValueW.
constexpr int CF_ID3V2PADDINGSIZE = 1;

// A four-character frame or chunk identifier as a 32-bit number, "TIT2" = 0x54495432.
constexpr quint32 FrameCode(const char (&id)[5]) {
  return (quint32(uchar(id[0])) << 24) | (quint32(uchar(id[1])) << 16) | (quint32(uchar(id[2])) << 8) | uchar(id[3]);
}

// The analysis and tag library behind TAudioFile. It is Tagwright's own code; each format
// family adds its calls here. It holds one current file: the analysis loads it, later calls
// refer to it, and a save writes the changed tag into the named file.
class TAudioGenie3 {
public:
  TAudioGenie3();

  int AUDIOGetLastErrorNumberW() const { return FLastErrorNumber; }
  QString AUDIOGetLastErrorTextW() const { return FLastErrorText; }

  int GetConfigValueW(int key);
  bool SetConfigValueW(int key, int value);
  QString GetAudioGenieVersionW() const;

  // Analysis: the TAudioFormatID of the file's content (MPEG or TTA), 0 for anything else.
  int AUDIOAnalyzeFileW(const QString& fileName);
  qint64 AUDIOGetFileSizeW() const { return FFileSize; }
  double AUDIOGetDurationW() const { return FStream.Duration; }
  int AUDIOGetBitrateW() const { return FStream.BitRate; }
  int AUDIOGetSampleRateW() const { return FStream.SampleRate; }
  int AUDIOGetChannelsW() const { return FStream.Channels; }
  QString AUDIOGetChannelModeW() const { return FStream.ChannelMode; }
  QString MPEGGetVersionW() const { return MpegVersionText(FStream.Version); }
  QString MPEGGetLayerW() const { return MpegLayerText(FStream.Layer); }
  QString MPEGGetEncoderW() const { return FStream.Encoder; }
  bool MPEGIsVBRW() const { return FStream.VBR; }
  // MD5 of the audio payload, every tag left out: what a tag save must never change.
  QString GetMD5ValueFromFileW(const QString& fileName);

  bool ID3V1ExistsW() const { return FID3v1.size() == 128; }
  bool ID3V2ExistsW() const { return FID3v2Size > 0; }
  bool APEExistsW() const { return FAPESize > 0; }
  qint64 ID3V2GetSizeW() const { return FID3v2Size; }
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
  bool ID3V1SaveChangesToFileW(const QString& fileName);

  // ID3v2: the frames loaded by the analysis, changed by these calls, rendered by the save.
  void ID3V2SetFormatAndEncodingW(int format, int encoding);
  bool ID3V2SetTextFrameW(quint32 frameId, const QString& text);
  bool ID3V2DeleteAllFramesW(quint32 frameId);
  bool ID3V2AddCommentW(const QString& language, const QString& description, const QString& text);
  bool ID3V2AddLyricW(const QString& language, const QString& description, const QString& text);
  bool ID3V2AddUserTextW(const QString& description, const QString& text);
  bool ID3V2AddPictureFileW(const QString& fileName, const QString& description, int pictureType, int unused);
  bool ID3V2SaveChangesToFileW(const QString& fileName);

  bool ID3V1RemoveTagFromFileW(const QString& fileName);
  bool ID3V2RemoveTagFromFileW(const QString& fileName);
  bool APERemoveTagFromFileW(const QString& fileName);

private:
  void ClearError();
  void SetError(int number, const QString& text);
  void SetID3v1Field(int offset, int length, const QString& text);
  QByteArray EncodedText(const QString& text) const;
  void AddFrame(const char* id, const QByteArray& data);

  int FLastErrorNumber = 0;
  QString FLastErrorText;
  int FID3v2PaddingSize = 1024;

  QString FFileName;
  qint64 FFileSize = 0;
  qint64 FID3v2Size = 0;
  qint64 FAPESize = 0;
  QByteArray FID3v1;
  TMpegStream FStream;
  TID3v2Tag FTag;
  int FTagResult = ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
  int FWriteVersion = 3;  // 3 or 4
  bool FWriteUnicode = true;
};
