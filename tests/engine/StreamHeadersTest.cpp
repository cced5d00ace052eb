// The stream headers of the APEv2 formats: Monkey's Audio, WavPack, Musepack and raw AAC.
#include "AudioFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {
// Reads the fixture through a TScopedCopy that lives only inside this function, so callers get the
// parsed fields and never a path.
std::unique_ptr<TAudioFile> ReadFixture(const char* fixture) {
  TScopedCopy copy(QString::fromUtf8(fixture));
  return ReadQuietly(copy.Path());
}
}  // namespace

// Each expected duration is nine frames of that file's blocks per frame plus 1000 trailing blocks,
// over 44100 Hz. For the 3.97 file that is (9 × 294912 + 1000) / 44100 ≈ 60.21 s, so a wrong
// blocks-per-frame choice shows up as a duration off by whole seconds.
TEST(MonkeysAudio, BlocksPerFrameByVersionAndTheUncompressedRate) {
  const struct {
    const char* fixture;
    double seconds;  // 9 whole frames and 1000 blocks at 44100 Hz
    const char* version;
  } cases[] = {
      {"stereo.ape", (9.0 * 73728 + 1000) / 44100, "Version 3.99"},  // the descriptor's own count
      {"old-3970.ape", (9.0 * 294912 + 1000) / 44100, "Version 3.97"},
      {"old-3800-extra-high.ape", (9.0 * 73728 + 1000) / 44100, "Version 3.80"},
      {"old-3800-normal.ape", (9.0 * 9216 + 1000) / 44100, "Version 3.80"},
  };
  for (const auto& c : cases) {
    const auto engine = ReadFixture(c.fixture);
    // The fixture name is streamed into each failure message, because every row shares these
    // checks.
    EXPECT_NEAR(engine->Duration, c.seconds, 1e-6) << c.fixture;
    EXPECT_EQ(engine->VersionF, QLatin1String(c.version)) << c.fixture;
    // 1411 kbps matches 44100 × 2 channels × 16 bits = 1,411,200 bit/s, so the shown rate is the
    // uncompressed one, not the file size over the duration.
    EXPECT_EQ(engine->BitRateF, QLatin1String("1411 kbps")) << c.fixture;
    EXPECT_EQ(engine->ChannelModeF, QLatin1String("Stereo (2)")) << c.fixture;
    EXPECT_EQ(engine->Encoder, QLatin1String("Monkey's Audio"));
  }
  // A header with a zero sample rate or with no frames fails the whole read, and both report the
  // same message.
  for (const char* fixture : {"zero-sample-rate.ape", "zero-frames.ape"}) {
    TScopedCopy copy(QString::fromUtf8(fixture));
    TAudioFile engine;
    EXPECT_FALSE(engine.ReadFromFile(copy.Path()));
    EXPECT_EQ(engine.ErrorMsg, QLatin1String("File doesn't contain a valid header"));
  }
}

TEST(WavPack, ChannelsBitsRatesAndEncoderMode) {
  const auto stereo = ReadFixture("stereo.wv");
  EXPECT_EQ(stereo->ChannelModeF, QLatin1String("Stereo (2)"));
  EXPECT_EQ(stereo->SampleRate, 44100);
  // 11760 samples at 44100 Hz is about 0.267 s of audio.
  EXPECT_EQ(stereo->Samples, 11760);
  EXPECT_EQ(stereo->Encoder, QLatin1String("Lossless (Normal)"));
  EXPECT_EQ(stereo->VersionF, QLatin1String("Version 4.16"));
  EXPECT_TRUE(stereo->RatioF.endsWith(QLatin1String("% compressed")));

  const auto mono = ReadFixture("mono24-high.wv");
  EXPECT_EQ(mono->ChannelModeF, QLatin1String("Mono (1)"));
  EXPECT_EQ(mono->SampleRate, 48000);
  EXPECT_EQ(mono->Encoder, QLatin1String("Lossless (High)"));
  // The ratio is the file size over the uncompressed size, times 100. The uncompressed size is
  // 4800 samples × 1 channel × 24/8 bytes + 44 = 14444 bytes, so a wrong bit depth moves the
  // expected value.
  EXPECT_NEAR(mono->Ratio, double(mono->FileSize) / (4800 * 1 * 24 / 8 + 44) * 100, 1e-9);  // 24 bits

  EXPECT_TRUE(ReadFixture("hybrid.wv")->Encoder.startsWith(QLatin1String("Hybrid lossy")));
  // A sample-rate index of 15 still reports 44100 Hz.
  EXPECT_EQ(ReadFixture("rate-index-15.wv")->SampleRate, 44100);
}

TEST(Musepack, StreamVersion7HeaderWithGainsProfileAndEncoder) {
  const auto engine = ReadFixture("sv7.mpc");
  EXPECT_EQ(engine->VersionF, QLatin1String("StreamVersion 7.0"));
  EXPECT_EQ(engine->Encoder, QLatin1String("Version 1.16 Beta"));
  EXPECT_EQ(engine->Profile, QLatin1String("Standard"));
  EXPECT_EQ(engine->ProfileID, 3);
  EXPECT_EQ(engine->ChannelModeF, QLatin1String("Joint Stereo (2)"));
  EXPECT_EQ(engine->FrameCount, 100);
  // 100 frames of 1152 samples at 44100 Hz gives 115200 / 44100 ≈ 2.612 s.
  EXPECT_NEAR(engine->Duration, 100.0 * 1152 / 44100, 1e-9);
  EXPECT_EQ(engine->TrackGain, QLatin1String("-6.54 dB"));  // the tag's item wins over the header
  EXPECT_EQ(engine->TrackPeak, QLatin1String("0.976592"));  // 32000 / 32767
  EXPECT_EQ(engine->AlbumGain, QLatin1String("1.2 dB"));
  EXPECT_EQ(engine->AlbumPeak, QLatin1String("0.915555"));

  const auto plain = ReadFixture("sv7-no-gain.mpc");
  EXPECT_EQ(plain->Encoder, QLatin1String("Version 1.1 Release"));
  EXPECT_EQ(plain->Profile, QLatin1String("Insane"));
  EXPECT_EQ(plain->ChannelModeF, QLatin1String("Stereo (2)"));
  EXPECT_EQ(plain->TrackGain, QLatin1String("+1.00 dB"));
  EXPECT_TRUE(plain->AlbumGain.isEmpty());  // a stored 0 leaves the slot empty
  EXPECT_EQ(ReadFixture("sv7-alpha.mpc")->Encoder, QLatin1String("Version 1.15 --Alpha--"));

  // A stream version of 17 is refused with a message that names only version 7.
  TScopedCopy refused(QStringLiteral("stream-version-17.mpc"));
  TAudioFile engine17;
  EXPECT_FALSE(engine17.ReadFromFile(refused.Path()));
  EXPECT_EQ(engine17.ErrorMsg, QLatin1String("File is not stream version 7"));
}

TEST(Musepack, StreamVersion8FromTodaysEncoder) {
  const auto engine = ReadFixture("stereo.mpc");
  EXPECT_EQ(engine->VersionF, QLatin1String("StreamVersion 8.0"));
  EXPECT_EQ(engine->SampleRate, 44100);
  EXPECT_EQ(engine->Channels, 2);
  // The duration is only checked to within 0.01 s of 1.5.
  EXPECT_NEAR(engine->Duration, 1.5, 0.01);
  EXPECT_TRUE(engine->Encoder.startsWith(QLatin1String("Version 1.")));
  EXPECT_EQ(engine->Profile, QLatin1String("Standard"));  // the encoder's default quality 5
  EXPECT_GT(engine->BitRate, 0);
}

// ADTS files are walked frame by frame, and the frame count decides between a VBR and a CBR label.
// ADIF files take their rate from the single header.
TEST(Aac, AdtsAndAdifHeaders) {
  const auto vbr = ReadFixture("stereo.aac");
  EXPECT_EQ(vbr->Profile, QLatin1String("AAC LC (ADTS)"));
  EXPECT_EQ(vbr->VersionF, QLatin1String("MPEG-4"));
  EXPECT_TRUE(vbr->BitRateF.startsWith(QLatin1String("VBR ")));
  EXPECT_GT(vbr->FrameCount, 50);  // the walk went through the frames
  EXPECT_NEAR(vbr->Duration, 1.5, 0.1);

  const auto cbr = ReadFixture("adts-cbr.aac");
  EXPECT_EQ(cbr->FrameCount, 1);  // one frame tells a constant rate
  EXPECT_TRUE(cbr->BitRateF.startsWith(QLatin1String("CBR ")));

  const auto adif = ReadFixture("adif.aac");
  EXPECT_EQ(adif->Profile, QLatin1String("AAC LC (ADIF)"));
  // The ADIF rate is reported as constant and rounded to whole kbps.
  EXPECT_EQ(adif->BitRateF, QLatin1String("CBR 128 kbps"));
  EXPECT_EQ(adif->SampleRate, 44100);

  // A header that is neither ADTS nor ADIF fails with its own message rather than the generic
  // invalid-header one.
  TScopedCopy unknown(QStringLiteral("unknown-header.aac"));
  TAudioFile engine;
  EXPECT_FALSE(engine.ReadFromFile(unknown.Path()));
  EXPECT_EQ(engine.ErrorMsg, QLatin1String("Unknown AAC header type"));
}

