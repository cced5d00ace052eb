/*
 * Checks the engine's small free routines case by case: format from file extension, duration and
 * number texts, field extraction, replay-gain factors, cover file names and image sniffing, bit
 * reading, trimming, four-byte frame codes and case-blind slot-name lookup. Most tests walk a
 * table of inputs with expected outputs and stream the input into each failure message, so a
 * failing row names itself. The number and gain tests take Qt's own locale output and number
 * reading as the reference, so they hold for any locale Qt knows.
 */
#include "AudioFile.h"
#include "AudioFormat.h"
#include "FrameCodeName.h"
#include "SlotNames.h"
#include "UnitRoutines.h"

#include <QBuffer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

// Matching ignores case and looks only at the text after the last point, so "song.mp3.bak" is
// unknown, "dir.flac/file" is unknown because that text holds a slash, and ".flac" with nothing
// before the point still reads as FLAC.
TEST(AudioFormatFromExt, RecognisesByExtensionOnly) {
  const struct {
    const char* name;
    TAudioFormatID format;
  } cases[] = {
      {"song.mp3", MPEG},        {"SONG.MP3", MPEG},          {"a.Mp3", MPEG},
      {"song.mp3.bak", UNKNOWN}, {"x.mp+", MPEGPLUS},         {"x.mpc", MPEGPLUS},
      {"noextension", UNKNOWN},  {"dir.flac/file", UNKNOWN},  {"a.FLAC", FLAC},
      {"a.wma", WMA},            {"a.ape", MONKEY},           {"a.wav", WAV},
      {"a.ogg", OGGVORBIS},      {"a.aac", AAC},              {"a.m4b", MP4M4A},
      {"a.m4p", MP4M4A},         {"a.mp4", MP4M4A},           {"a.m4a", MP4M4A},
      {"a.tta", TTA},            {"a.wv", WAVPACK},           {".flac", FLAC},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AudioFormatFromExt(QString::fromUtf8(c.name)), c.format) << c.name;
}

TEST(FormatDuration, RoundsTiesToEvenAndPadsWithOneBlank) {
  const struct {
    float seconds;
    const char* text;
  } cases[] = {
      {245.3f, " 4:05"}, {3723, " 1:02:03"}, {59.5f, " 1:00"}, {0.5f, " 0:00"},
      {2.5f, " 0:02"},   {3.5f, " 0:04"},    {3600, " 1:00:00"}, {0, " 0:00"},
      {600, "10:00"},    {36000, "10:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), QLatin1String(c.text)) << c.seconds;
}

// Fields count from 1. Asking past the last field, or for the empty field between two adjacent
// separators, yields empty text, and blanks around a field are trimmed only when asked, as the two
// " x ;y" rows show.
TEST(ExtractField, WalksFieldsFromTheLeft) {
  const struct {
    const char* text;
    const char* separator;
    int n;
    bool trim;
    const char* field;
  } cases[] = {
      {"2010-05-12", "-", 1, false, "2010"}, {"2010-05-12", "-", 2, false, "05"},
      {"2010-05-12", "-", 3, false, "12"},   {"2010-05-12", "-", 4, false, ""},
      {"2010", "-", 2, false, ""},           {"a--b", "-", 2, false, ""},
      {"", "-", 1, false, ""},               {"-6.54 dB", " ", 1, true, "-6.54"},
      {" x ;y", ";", 1, true, "x"},          {" x ;y", ";", 1, false, " x "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractField(QString::fromUtf8(c.text), QString::fromUtf8(c.separator), c.n, c.trim),
              QString::fromUtf8(c.field))
        << c.text << " field " << c.n;
}

// The factor is 10 to the power dB/20: -6.54 dB gives 10^-0.327, about 0.4710, and 6 dB gives
// about 1.9953. Empty or unreadable text gives the neutral factor 1.
TEST(ReplayGainFactor, ConvertsDecibelsWithTheUsersSeparator) {
  TAudioFile engine;
  EXPECT_NEAR(engine.ReplayGainFactor(QStringLiteral("-6.54 dB")), 0.4710, 1e-4);
  EXPECT_FLOAT_EQ(engine.ReplayGainFactor(QStringLiteral("+0.00 dB")), 1.0f);
  EXPECT_FLOAT_EQ(engine.ReplayGainFactor(QString()), 1.0f);
  EXPECT_FLOAT_EQ(engine.ReplayGainFactor(QStringLiteral("loud")), 1.0f);
  EXPECT_NEAR(engine.ReplayGainFactor(QStringLiteral("6 dB")), 1.9953, 1e-4);
  EXPECT_FLOAT_EQ(engine.ReplayGainFactor(QStringLiteral(" 6 dB")), 1.0f);  // a leading blank: empty first word

  // Under a German locale, whose decimal separator is a comma, a point in the gain still reads as
  // a decimal point.
  engine.Locale = QLocale(QLocale::German, QLocale::Germany);
  EXPECT_NEAR(engine.ReplayGainFactor(QStringLiteral("-6.54 dB")), 0.4710, 1e-4);
}

// Decimal gains are read without Qt's parser; the factor must be the very float Qt's reading
// gives, and text Qt reads otherwise (a sign, a lone point, other digits) must still reach it.
TEST(ReplayGainFactor, ReadsDecimalTextExactlyAsQtDoes) {
  // The list mixes ordinary gains with text that Qt's reading takes or refuses in unusual ways:
  // signs, a lone or trailing point, repeated signs and points, and numbers too large or too small
  // for a float factor.
  const char* const gains[] = {"-6.54", "6.54", "0", "-0", "12", "-0.1", "0.000001", "3.14159265358979323846",
                               "123456789012345678901234567890", "+6.5", "6.", ".5", "-.5", "1.2.3", "--1",
                               "1-2", "-", ".", "+", "0.30000000000000004", "-999.99"};
  TAudioFile engine;
  for (const char* gain : gains) {
    bool ok = false;
    const double read = QString::fromLatin1(gain).toDouble(&ok);
    // The reference is computed in double and narrowed to float, and the engine's result is
    // compared with EXPECT_EQ, so it must match bit for bit.
    const float factor = float(std::pow(10.0, read / 20.0));
    // Refused text, or a factor that is not finite or not positive, falls back to 1:
    // "123456789012345678901234567890" overflows to infinity, and "-999.99" gives 10^-50, which
    // narrows to float zero.
    const float expected = ok && std::isfinite(factor) && factor > 0 ? factor : 1.0f;
    EXPECT_EQ(engine.ReplayGainFactor(QString::fromLatin1(gain) + QStringLiteral(" dB")), expected) << gain;
  }
  EXPECT_EQ(engine.ReplayGainFactor(QStringLiteral("\u0661\u0662 dB")), 1.0f);  // digits Qt's C reading refuses
}

// A cover name is the folder, then "readcover", then an extension. From a picture's file name the
// extension keeps its spelling (".jpeg", ".JPG"); from a MIME type it is the lower-case ".jpg" for
// both "image/jpeg" and "IMAGE/JPG". The type is the upper-case kind, with JPEG given as "JPG".
TEST(CoverFileNames, FromExtensionKeepsItsSpellingFromMimeIsCanonical) {
  const struct {
    const char* picture;
    const char* file;
    const char* type;
  } fromExt[] = {
      {"x.jpeg", "/t/readcover.jpeg", "JPG"}, {"X.JPG", "/t/readcover.JPG", "JPG"},
      {"a.bmp", "/t/readcover.bmp", "BMP"},   {"a.gif", "/t/readcover.gif", "GIF"},
      {"a.png", "/t/readcover.png", "PNG"},   {"a.tif", "", ""},
      {"png", "", ""},
  };
  for (const auto& c : fromExt) {
    // Both outputs start as "stale", so the test shows that a refused input leaves them empty
    // rather than untouched; the return value must be true exactly when a type is expected.
    QString file = QStringLiteral("stale"), type = QStringLiteral("stale");
    EXPECT_EQ(CoverFileFromExt(QString::fromUtf8(c.picture), QStringLiteral("/t/"), file, type), *c.type != 0);
    EXPECT_EQ(file, QString::fromUtf8(c.file)) << c.picture;
    EXPECT_EQ(type, QString::fromUtf8(c.type)) << c.picture;
  }
  const struct {
    const char* mime;
    const char* file;
    const char* type;
  } fromMime[] = {
      {"image/jpeg", "/t/readcover.jpg", "JPG"}, {"IMAGE/JPG", "/t/readcover.jpg", "JPG"},
      {"image/bmp", "/t/readcover.bmp", "BMP"},  {"image/gif", "/t/readcover.gif", "GIF"},
      {"image/png", "/t/readcover.png", "PNG"},  {"image/webp", "", ""},
      {"", "", ""},
  };
  for (const auto& c : fromMime) {
    QString file = QStringLiteral("stale"), type = QStringLiteral("stale");
    EXPECT_EQ(CoverFileFromMime(QString::fromUtf8(c.mime), QStringLiteral("/t/"), file, type), *c.type != 0);
    EXPECT_EQ(file, QString::fromUtf8(c.file)) << c.mime;
    EXPECT_EQ(type, QString::fromUtf8(c.type)) << c.mime;
  }
  // The MIME type from an extension ignores case and maps both JPEG spellings to "image/jpeg".
  EXPECT_EQ(MimeTypeFromExt(QStringLiteral("a.JPG")), QLatin1String("image/jpeg"));
  EXPECT_EQ(MimeTypeFromExt(QStringLiteral("a.jpeg")), QLatin1String("image/jpeg"));
  EXPECT_EQ(MimeTypeFromExt(QStringLiteral("a.png")), QLatin1String("image/png"));
}

// The kind is told from the leading bytes alone. A header cut short, a RIFF container of another
// form, text that merely names an image, and empty input all give an empty MIME type.
TEST(CoverRoutines, ImageKindFromItsFirstBytes) {
  const struct {
    QByteArray head;
    const char* mime;
  } cases[] = {
      {QByteArray::fromHex("ffd8ffe000104a464946000101"), "image/jpeg"},
      {QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"), "image/png"},
      {QByteArrayLiteral("GIF89a\x01\x00\x01\x00"), "image/gif"},
      {QByteArrayLiteral("GIF87a\x01\x00\x01\x00"), "image/gif"},
      {QByteArray::fromHex("424d3a000000000000003600000028000000"), "image/bmp"},
      {QByteArrayLiteral("RIFF\x24\x00\x00\x00WEBPVP8 "), "image/webp"},
      {QByteArrayLiteral("BMW.jpg\0\xff\xd8\xff"), ""},  // a file name, not a bitmap
      {QByteArrayLiteral("RIFF\x24\x00\x00\x00WAVEfmt "), ""},
      {QByteArray::fromHex("89504e47"), ""},  // cut short
      {QByteArrayLiteral("cover.jpg\0\xff\xd8\xff"), ""},
      {QByteArray(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SniffedImageMime(c.head), QLatin1String(c.mime)) << c.head.toHex().constData();
}

// SwapBytes32 reverses the four bytes. ReadBits takes a bit offset and a width and counts bit 0 as
// the top bit of the first byte, so offset 3 with width 25 spans all four bytes.
TEST(BitRoutines, SwapAndReadBigEndianBits) {
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  QByteArray bytes = QByteArray::fromHex("fff15080");
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  EXPECT_EQ(ReadBits(buffer, 0, 12), 0xFFFu);
  EXPECT_EQ(ReadBits(buffer, 12, 1), 0u);
  EXPECT_EQ(ReadBits(buffer, 16, 2), 1u);
  EXPECT_EQ(ReadBits(buffer, 18, 4), 4u);
  EXPECT_EQ(ReadBits(buffer, 3, 25), 0x1FF1508u);
  EXPECT_EQ(ReadBits(buffer, 24, 8), 0x80u);  // bytes past the end read as 0
}

TEST(NumberTexts, RoundHalfEvenAndLocaleNumbers) {
  EXPECT_EQ(RoundHalfEven(127.5), 128);
  EXPECT_EQ(RoundHalfEven(128.5), 128);
  EXPECT_EQ(RoundHalfEven(-0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.4999), 1);
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  EXPECT_EQ(FormatNumber(us, 245.3, 4, 2), QLatin1String("245.30"));
  EXPECT_EQ(FormatNumber(us, 1.23456, 4, 2), QLatin1String("1.23"));
  EXPECT_EQ(FormatNumber(us, 1234.567, 4, 2), QLatin1String("1,235.00"));
  EXPECT_EQ(FormatNumber(us, 12345.6, 4, 2), QLatin1String("12,346.00"));
  EXPECT_EQ(FormatNumber(us, 127.6, 4, 0), QLatin1String("128"));
  EXPECT_EQ(FormatWhole(us, 1234567), QLatin1String("1,234,567"));
  EXPECT_EQ(FormatWhole(QLocale(QLocale::German, QLocale::Germany), 1234567), QLatin1String("1.234.567"));
}

// FormatWhole must give Qt's text for the value rounded to a whole number. 9007199254740991 is
// 2^53 - 1, the largest value up to which every whole number is exact in a double, and the 1e18
// values go far past it.
TEST(NumberTexts, WholeNumbersAsTheLocaleWritesThem) {
  // Every locale's digits, separators, grouping and minus sign, with and without group separators.
  const QLocale locales[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                             QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::French, QLocale::France),
                             QLocale(QLocale::Hindi, QLocale::India), QLocale(QLocale::Arabic, QLocale::Egypt),
                             QLocale(QLocale::Swedish, QLocale::Sweden)};
  const double values[] = {0, 0.4, -0.4, 7, 999, 1000, 1234567.5, -1234567, 9007199254740991.0, 9007199254740994.0,
                           1e18, -1e18};
  for (QLocale locale : locales)
    for (const bool grouped : {false, true}) {
      // DefaultNumberOptions keeps group separators and OmitGroupSeparator drops them, so each
      // locale is checked both ways.
      locale.setNumberOptions(grouped ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
      for (const double value : values)
        EXPECT_EQ(FormatWhole(locale, value), locale.toString(double(std::llround(value)), 'f', 0))
            << locale.name().toStdString() << " " << value;
    }
}

TEST(NumberTexts, DecimalsAsTheLocaleWritesThem) {
  // Grouping in threes, in Indian twos and threes, from five digits on (Spanish), no grouping at
  // all, other digits than ASCII ones, and points and separators of every kind.
  const QLocale locales[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                             QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::French, QLocale::France),
                             QLocale(QLocale::Hindi, QLocale::India), QLocale(QLocale::Arabic, QLocale::Egypt),
                             QLocale(QLocale::Spanish, QLocale::Spain), QLocale(QLocale::Swedish, QLocale::Sweden),
                             QLocale(QLocale::German, QLocale::Switzerland)};
  const double values[] = {0, -0.0, 0.004, 0.005, 0.27, 1.5, 26.122, 73.95, 99.999, 245.3, 1234.567, 12345.6,
                           98765.4321, 1234567.891, -3.25, -1234.5, 4.2e15, 9.9e17, 3e18, 1e300};
  // Each pair is a precision and a decimal count handed to FormatNumber, ranging from the common 4
  // and 2 up to 17 significant digits with 6 decimals.
  const int shapes[][2] = {{4, 2}, {15, 2}, {3, 1}, {4, 0}, {17, 6}};
  for (QLocale locale : locales)
    for (const bool grouped : {false, true}) {
      locale.setNumberOptions(grouped ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
      for (const double value : values)
        for (const auto [precision, decimals] : shapes) {
          int keep = decimals;  // the rounding FormatNumber documents, then the locale's own text
          // A nonzero value keeps precision minus its digit count before the point, held between 0
          // and decimals: 98765.4321 with 4 and 2 has floor(log10) 4, so keep is clamp(-1, 0, 2) =
          // 0 and it rounds to 98765. Zero skips this step because its logarithm is minus
          // infinity.
          if (value != 0) keep = std::clamp(precision - int(std::floor(std::log10(std::fabs(value)))) - 1, 0, decimals);
          const double scale = std::pow(10.0, keep);
          // The expected text rounds at the scale of keep digits and then lets the locale print
          // decimals digits, padding with zeros.
          EXPECT_EQ(FormatNumber(locale, value, precision, decimals),
                    locale.toString(std::round(value * scale) / scale, 'f', decimals))
              << locale.name().toStdString() << " " << value << " " << precision << "/" << decimals;
        }
      for (const double value : {0.0, 5.0, 12.0, 1234.0, 12345.0, 123456789.0, 1e15})  // each digit count's shape
        EXPECT_EQ(FormatWhole(locale, value), locale.toString(qlonglong(value))) << locale.name().toStdString();
    }
}

// Blanks, tabs, carriage returns, line feeds and other control characters go from both ends, while
// the blank inside "x y" stays; all-blank text trims to empty.
TEST(TrimText, RemovesBlanksAndControlCharacters) {
  EXPECT_EQ(TrimText(QStringLiteral("\t x y \r\n\x01")), QLatin1String("x y"));
  EXPECT_EQ(TrimText(QStringLiteral("   ")), QString());
}

// Each name is packed into a 32-bit code with its first byte highest, and the uchar cast stops a
// byte such as 0xA9 from sign-extending over the upper bytes. FrameCodeName must unpack the code
// into the same four bytes, blanks and non-ASCII bytes included.
TEST(FrameCodes, NameAndCodeAreEachOthersInverse) {
  const char* names[] = {"TIT2", "APIC", "\xA9" "gen", " dsk", "LIST", "id3 "};
  for (const char* name : names) {
    char id[5] = {};
    std::memcpy(id, name, 4);
    quint32 code = 0;
    for (int i = 0; i < 4; ++i) code = (code << 8) | uchar(id[i]);
    EXPECT_EQ(FrameCodeName(code), QByteArray(name, 4)) << name;
  }
  EXPECT_EQ(FrameCodeName(FrameCode("TIT2")), QByteArray("TIT2"));
  EXPECT_EQ(FrameCode("TIT2"), 0x54495432u);
}

// The name tables find what a case-blind comparison with each name in turn finds, the first
// name of a spelling winning, for names folded on the stack and for the others alike.
TEST(SlotNames, FindWhatACaseBlindComparisonFinds) {
  // The index in bySlot is the slot number. Slot 0 is null and never matches, and the last name is
  // longer than thirty-two bytes.
  const char* const bySlot[] = {nullptr, "Title", "Artist", "a_name_longer_than_thirty_two_bytes_x"};
  // "TITLE" at slot 9 repeats slot 1's name in another case, so a lookup must still return 1. The
  // last name is UTF-8 with a sharp s.
  const TSlotNames::TPair further[] = {{"Date", 7}, {"TITLE", 9}, {"key", 4}, {"stra\xc3\x9f" "e", 5}};
  // The reference search tries the slots in order first and then the further pairs, and it returns
  // the first case-insensitive match, or -1 if none matches.
  const auto linear = [&](const QString& name) {
    for (size_t slot = 0; slot < std::size(bySlot); ++slot)
      if (bySlot[slot] && name.compare(QLatin1String(bySlot[slot]), Qt::CaseInsensitive) == 0) return int(slot);
    for (const auto& [other, slot] : further)
      if (name.compare(QString::fromUtf8(other), Qt::CaseInsensitive) == 0) return slot;
    return -1;
  };
  const TSlotNames names(bySlot, further);
  // The cases cover exact and mixed case, a leading blank, a short prefix, the empty name, the
  // long name less its last byte, and letters whose case mapping Qt treats specially.
  const QString cases[] = {
      u"Title"_qs, u"tItLe"_qs, u"TITLE"_qs, u" Title"_qs, u"Titl"_qs, u""_qs, u"date"_qs, u"ARTIST"_qs,
      u"A_NAME_LONGER_THAN_THIRTY_TWO_BYTES_X"_qs, u"a_name_longer_than_thirty_two_bytes_"_qs,
      u"\u212Aey"_qs /* Kelvin sign: folds to k */, u"T\u0130TLE"_qs, u"STRASSE"_qs, u"Stra\u00DFe"_qs,
      u"STRA\u1E9EE"_qs /* capital sharp s */, u"Titl\u00E9"_qs};
  for (const QString& name : cases) EXPECT_EQ(names.Find(name), linear(name)) << name.toStdString();
  EXPECT_EQ(names.Find(u"TITLE"_qs), 1);
  // The Kelvin sign matches "key" among the further pairs, so Find returns that pair's slot, 4.
  EXPECT_EQ(names.Find(u"\u212Aey"_qs), 4);
}
