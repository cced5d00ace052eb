#pragma once

#include <QByteArray>
#include <QString>
#include <array>

// Four identifier bytes; a version 2.2 identifier without a 2.3 equivalent keeps its three
// characters and a zero fourth byte.
using TFrameID = std::array<char, 4>;

TFrameID MakeFrameID(const char* id);
QString FrameIDToString(const TFrameID& id);
bool FrameIDEquals(const TFrameID& id, const QString& text);
bool ValidFrameID(const char* bytes, int length);
quint32 DecodeSyncSafe(const uchar* bytes, int count);

// One frame as loaded: its identifier, header flags and data. Stream holds the data decoded:
// unsynchronisation removed and compression inflated, so the content readers see the real
// bytes; a frame that cannot be decoded (encrypted) keeps its stored bytes and Decoded false.
struct TID3v2Frame {
  TFrameID ID{};
  quint32 Size = 0;  // data bytes stored
  QByteArray Stream;
  quint16 Flags = 0;
  bool TagAlterPreservation = false, FileAlterPreservation = false, ReadOnly = false;
  bool Compressed = false, Encrypted = false, GroupingIdentity = false;
  bool Unsynchronised = false, DataLengthIndicator = false;
  quint8 GroupIdentifier = 0, EncryptionMethod = 0;
  quint32 DataLengthIndicatorValue = 0;
  bool Decoded = true;
};

// Every 0x00 that directly follows a 0xFF is dropped.
QByteArray RemoveUnsynchronisation(const QByteArray& data);

// Converts a version 2.2 frame in place: the identifier, and PIC content to APIC layout.
void ConvertFrameID22(TID3v2Frame& frame);
void ConvertPICFrame(TID3v2Frame& frame);
