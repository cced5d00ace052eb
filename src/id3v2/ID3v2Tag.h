#pragma once

#include "ID3v2Frame.h"

#include <QByteArray>
#include <QString>
#include <vector>

class QIODevice;

// Result codes of loading and saving.
enum TID3v2Result {
  ID3V2LIBRARY_SUCCESS = 0,
  ID3V2LIBRARY_ERROR_NO_TAG_FOUND = 1,
  ID3V2LIBRARY_ERROR_EMPTY_TAG = 2,
  ID3V2LIBRARY_ERROR_EMPTY_FRAMES = 3,
  ID3V2LIBRARY_ERROR_OPENING_FILE = 4,
  ID3V2LIBRARY_ERROR_READING_FILE = 5,
  ID3V2LIBRARY_ERROR_WRITING_FILE = 6,
  ID3V2LIBRARY_ERROR_DOESNT_FIT = 7,
  ID3V2LIBRARY_ERROR_NOT_SUPPORTED_VERSION = 8,
  ID3V2LIBRARY_ERROR_NOT_SUPPORTED_FORMAT = 9,
  ID3V2LIBRARY_ERROR_NEED_EXCLUSIVE_ACCESS = 10,
  ID3V2LIBRARY_ERROR_UNKNOWN = 65535,
};
QString ID3v2ErrorText(int code);

struct TID3v2ExtendedHeader3 {
  quint32 Size = 0, CodedSize = 0;
  QByteArray Data;
  quint16 Flags = 0;
  bool CRCPresent = false;
};

struct TID3v2ExtendedHeader4 {
  quint32 Size = 0, CodedSize = 0;
  quint8 FlagBytes = 0, Flags = 0;
  quint32 ExtendedFlagsDataSize = 0;
  QByteArray ExtendedFlagsData;
  bool TagIsAnUpdate = false, CRCPresent = false, TagRestrictions = false;
};

// An ID3v2 tag (versions 2.2 to 2.4) loaded from the start of a file or from a RIFF, RF64 or
// AIFF/AIFC container. Every size is checked against the tag and the file.
class TID3v2Tag {
public:
  TID3v2Tag() { Clear(); }
  void Clear();

  int LoadFromFile(const QString& fileName);
  int LoadFromStream(QIODevice& stream);  // from the stream's current position

  int AddFrame(const TFrameID& id);
  int FrameExists(const QString& id) const;
  int FrameTypeCount(const QString& id) const;
  int FrameCount() const { return int(Frames.size()); }

  // Content readers: outputs emptied first; a bad index or an empty frame gives empty texts.
  QString GetUnicodeText(const QString& id, bool returnNativeText = false) const;
  QString GetUnicodeText(int index, bool returnNativeText = false) const;
  QString GetUnicodeComment(int index, QByteArray& languageID, QString& description) const;
  QString GetUnicodeLyrics(int index, QByteArray& languageID, QString& description) const;
  QString GetUnicodeUserDefinedTextInformation(int index, QString& description) const;
  bool GetUnicodeCoverPictureInfo(int index, QString& mimeType, QString& description, int& coverType) const;
  bool GetUnicodeCoverPictureStream(int index, QByteArray& pictureStream, QString& mimeType,
                                    QString& description, int& coverType) const;
  // W*** frames: the address (ISO-8859-1); WXXX also its description.
  QString GetUnicodeURL(int index, QString& description) const;
  // UFID and PRIV: the owner identifier, and the data behind it.
  QString GetOwnerAndData(int index, QByteArray& data) const;
  // POPM: the e-mail address, the rating (0 to 255) and the play count (-1 when the frame has none).
  QString GetPopularimeter(int index, int& rating, qint64& playCount) const;
  // PCNT: the play count; -1 for a frame too short to hold one.
  qint64 GetPlayCounter(int index) const;
  // RVA2: the identification ("track", "album") and the master volume's gain in dB and peak
  // (1.0 at full scale; -1 when the frame gives none). False when no master volume is in it.
  bool GetRelativeVolume(int index, QString& identification, double& gainDb, double& peak) const;
  // GEOB: the description; the object's MIME type, file name and bytes.
  QString GetUnicodeObject(int index, QString& mimeType, QString& fileName, QByteArray& data) const;

  QString FileName;
  bool Loaded = false;
  quint8 MajorVersion = 3, MinorVersion = 0, Flags = 0;
  bool Unsynchronised = false, Compressed = false, ExtendedHeader = false, Experimental = false,
       FooterPresent = false;
  quint32 Size = 0, CodedSize = 0;
  std::vector<TID3v2Frame> Frames;
  TID3v2ExtendedHeader3 ExtendedHeader3;
  TID3v2ExtendedHeader4 ExtendedHeader4;
  quint32 PaddingSize = 0, PaddingToWrite = 4096;
  // Frames past this many are not loaded (each costs memory however small it is in the file);
  // FramesCut tells the caller, which refuses such a tag.
  static constexpr int kMaxFrames = 100'000;
  bool FramesCut = false;

private:
  QString GetUnicodeContent(int index, QByteArray& languageID, QString& description) const;
  bool FindTagStart(QIODevice& stream);
  void ReadExtendedHeader(const QByteArray& body, qsizetype& pos);
  bool LoadFrame(const QByteArray& body, qsizetype& pos);
  // False when the frame's size runs past the tag; pos is then past its header.
  bool LoadFrameData(TID3v2Frame& frame, const QByteArray& body, qsizetype& pos);
  // The next place from pos on where a frame header with a size that fits begins, or the end.
  qsizetype NextFrameHeader(const QByteArray& body, qsizetype pos) const;
  quint32 FrameSizeAt(const uchar* h) const;
  // Whether the frames from pos on, read with the current size rule, end where the tag or its padding does.
  bool FramesFillTag(const QByteArray& body, qsizetype pos) const;
  bool FPlainFrameSizes = false;
};
