/*
 * Finds the first MPEG audio frame in a byte range and reports the stream's version, layer, sample
 * rate, channel mode, bit rate and duration. A candidate header must be followed by another header
 * of the same stream, exactly one frame length later. The first guess at duration comes from the
 * audio bytes at the header's bit rate. A Xing/Info or VBRI header in that first frame then
 * replaces the guess with frame counts.
 */
#include "MpegAudio.h"

#include "FileReader.h"

#include <QtEndian>
#include <cmath>

namespace {
constexpr qint64 kSyncSearch = 128 * 1024;  // junk or zeros between a tag and the first frame

constexpr int kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // V1 L1
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // V1 L2
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // V1 L3
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // V2 L1
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // V2 L2, L3
};
constexpr int kSampleRates[3] = {44100, 48000, 32000};

struct Header {
  int version = 0, layer = 0, bitRate = 0, sampleRate = 0, padding = 0, mode = 0;
  bool crc = false;
  int Length() const {
    if (layer == 1) return (12 * bitRate * 1000 / sampleRate + padding) * 4;
    const int factor = (layer == 3 && version != 1) ? 72 : 144;
    // Example for MPEG 1 Layer III at 128 kbps and 44100 Hz with no padding: 144 * 128000 / 44100
    // gives 417 bytes.
    return factor * bitRate * 1000 / sampleRate + padding;
  }
  int SamplesPerFrame() const { return layer == 1 ? 384 : (layer == 3 && version != 1) ? 576 : 1152; }
  bool SameStream(const Header& other) const {
    return version == other.version && layer == other.layer && sampleRate == other.sampleRate;
  }
};

bool ParseHeader(const QByteArray& bytes, qsizetype at, Header& h) {
  if (bytes.size() - at < 4) return false;
  const auto* b = reinterpret_cast<const uchar*>(bytes.constData() + at);
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  const int versionBits = (b[1] >> 3) & 3, layerBits = (b[1] >> 1) & 3;
  const int rateIndex = b[2] >> 4, srIndex = (b[2] >> 2) & 3;
  // Rejects the reserved version, the reserved layer, free-format and invalid bit rates, the
  // reserved sample rate and the reserved emphasis value.
  if (versionBits == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || srIndex == 3 || (b[3] & 3) == 2)
    return false;
  h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  h.layer = 4 - layerBits;
  h.bitRate = kBitRates[h.version == 1 ? h.layer - 1 : (h.layer == 1 ? 3 : 4)][rateIndex];
  // The base rates are halved for MPEG 2 and quartered for MPEG 2.5; index 0 under MPEG 2 gives
  // 22050 Hz.
  h.sampleRate = kSampleRates[srIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
  h.padding = (b[2] >> 1) & 1;
  h.mode = b[3] >> 6;
  h.crc = !(b[1] & 1);
  return true;
}

QString ModeText(int mode) {
  switch (mode) {
    case 0: return QStringLiteral("Stereo");
    case 1: return QStringLiteral("Joint Stereo");
    case 2: return QStringLiteral("Dual Channel");
    default: return QStringLiteral("Mono");
  }
}

// The Xing/Info or VBRI header of the first frame, with the LAME encoder string.
void ReadVbrHeaders(const QByteArray& frame, const Header& h, TMpegStream& stream, qint64 audioBytes) {
  // The Xing/Info tag follows the side information, whose size depends on version and on mono
  // (mode 3).
  const int sideInfo = h.version == 1 ? (h.mode == 3 ? 17 : 32) : (h.mode == 3 ? 9 : 17);
  qint64 frames = 0, bytes = 0;
  // The second offset is two bytes further, where the tag lands when a 16-bit CRC follows the
  // header.
  for (int at : {4 + sideInfo, 4 + sideInfo + 2}) {
    const QByteArray id = frame.mid(at, 4);
    if (id != "Xing" && id != "Info") continue;
    stream.VBR = id == "Xing";
    stream.Encoder = stream.VBR ? QStringLiteral("Xing") : QString();
    if (frame.size() < at + 8) return;
    const quint32 flags = qFromBigEndian<quint32>(frame.constData() + at + 4);
    qsizetype pos = at + 8;
    // Flag bits: 1 gives the frame count, 2 the byte count, 4 a 100-byte seek table, 8 a 4-byte
    // quality value; the encoder string follows these.
    if ((flags & 1) && frame.size() >= pos + 4) frames = qFromBigEndian<quint32>(frame.constData() + pos), pos += 4;
    if ((flags & 2) && frame.size() >= pos + 4) bytes = qFromBigEndian<quint32>(frame.constData() + pos), pos += 4;
    if (flags & 4) pos += 100;
    if (flags & 8) pos += 4;
    const QByteArray lame = frame.mid(pos, 9);
    if (lame.startsWith("LAME") || lame.startsWith("Lavc") || lame.startsWith("Lavf"))
      stream.Encoder = QString::fromLatin1(lame).trimmed().remove(QChar(0));
    break;
  }
  if (frame.mid(36, 4) == "VBRI" && frame.size() >= 36 + 18) {
    stream.VBR = true;
    stream.Encoder = QStringLiteral("FhG");
    bytes = qFromBigEndian<quint32>(frame.constData() + 36 + 10);
    frames = qFromBigEndian<quint32>(frame.constData() + 36 + 14);
  }
  if (frames > 0) {
    // For example, 10000 frames of 1152 samples at 44100 Hz come to about 261.2 seconds.
    stream.Duration = double(frames) * h.SamplesPerFrame() / h.sampleRate;
    if (stream.VBR && stream.Duration > 0)
      stream.BitRate = int(std::lround((bytes > 0 ? bytes : audioBytes) * 8.0 / stream.Duration / 1000));
  }
}
}  // namespace

QString MpegVersionText(int version) {
  return version == 25 ? QStringLiteral("MPEG 2.5") : QStringLiteral("MPEG %1").arg(version);
}

QString MpegLayerText(int layer) {
  return layer == 1 ? QStringLiteral("Layer I") : layer == 2 ? QStringLiteral("Layer II") : QStringLiteral("Layer III");
}

TMpegStream AnalyzeMpegStream(TFileSource& file, qint64 from, qint64 to) {
  TMpegStream stream;
  const QByteArray window = file.ReadAt(from, std::min(kSyncSearch + 4, to - from));
  for (qsizetype at = window.indexOf('\xFF'); at >= 0; at = window.indexOf('\xFF', at + 1)) {
    Header h;
    if (!ParseHeader(window, at, h)) continue;
    const qint64 pos = from + at, length = h.Length();
    if (length < 4) continue;
    // A real stream has its next frame where this one says, unless this one ends the audio.
    if (pos + length != to) {
      Header next;
      if (!ParseHeader(file.ReadAt(pos + length, 4), 0, next) || !next.SameStream(h)) continue;
    }
    stream.Valid = true;
    stream.FirstFrame = pos;
    stream.Version = h.version;
    stream.Layer = h.layer;
    stream.SampleRate = h.sampleRate;
    stream.Channels = h.mode == 3 ? 1 : 2;
    stream.ChannelMode = ModeText(h.mode);
    stream.BitRate = h.bitRate;
    const qint64 audioBytes = to - pos;
    // The constant bit rate estimate: 4000000 bytes at 128 kbps gives 250 seconds.
    stream.Duration = audioBytes * 8.0 / (h.bitRate * 1000.0);
    ReadVbrHeaders(file.ReadAt(pos, length), h, stream, audioBytes);
    return stream;
  }
  return stream;
}
