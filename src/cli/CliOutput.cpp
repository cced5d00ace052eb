#include "CliOutput.h"

#include "NativeFile.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

// A hand-written encoder into one std::string: bulk reading prints thousands of objects, and
// building a QJsonObject per file cost more than reading the file.

namespace {
// A short text of known room: copied whole, in a fixed number of moves, and counted by its size.
struct TJsonPiece {
  char text[32] = {};
  quint8 size = 0;
};

// One JSON object is encoded through a small buffer on the stack into a text kept per thread
// and handed out as one string of its final size: appending to a std::string per character, and
// a new large string per file, cost more than the encoding.
class TJsonOut {
public:
  TJsonOut() : FOut(Scratch()) { FOut.clear(); }
  TJsonOut(const TJsonOut&) = delete;
  TJsonOut& operator=(const TJsonOut&) = delete;

  void Put(char c) {
    if (FUsed == sizeof FBuffer) Flush();
    FBuffer[FUsed++] = c;
  }
  void Put(const TJsonPiece& piece, size_t size) {
    if (sizeof FBuffer - FUsed < sizeof piece.text) Flush();
    std::memcpy(FBuffer + FUsed, piece.text, sizeof piece.text);
    FUsed += size;
  }
  void Put(std::string_view text) {
    if (text.size() > sizeof FBuffer - FUsed) Flush();
    if (text.size() > sizeof FBuffer) return FOut.append(text), void();
    std::memcpy(FBuffer + FUsed, text.data(), text.size());
    FUsed += text.size();
  }
  // A file name's bytes that are not UTF-8 (see NativeFile.h) are written as the escapes
  // "\udc80".."\udcff", which readers such as Python's json module give back as the same lone
  // surrogates.
  enum class TLoneSurrogates { Replace, KeepEscapedBytes };
  void PutString(const QString& text, TLoneSurrogates lone = TLoneSurrogates::Replace);
  void PutValue(const TTagItem& item, const TTagItemProperty& property);
  void PutObjectStart(const TTagItem& item) {
    Put("{\"Filename\":");
    PutString(item.Filename, TLoneSurrogates::KeepEscapedBytes);
  }

  std::string Text() {
    Flush();
    return FOut;
  }

private:
  static constexpr size_t kMostPerStep = 8;  // "\\udcXX", or a character as UTF-8
  static qsizetype PutPlainRun(const char16_t* units, qsizetype most, char* out);
  static char* PutUtf8(char* out, char32_t code);
  static char* PutEscaped(char* out, char32_t code);
  static std::string& Scratch() {
    thread_local std::string text;
    return text;
  }
  void Flush() {
    FOut.append(FBuffer, FUsed);
    FUsed = 0;
  }

  std::string& FOut;
  char FBuffer[512];
  size_t FUsed = 0;
};

// Writes the leading units that need no escape, ASCII from the blank on but '"' and '\\', as bytes, at
// most `most` of them; how many. Nearly every text of a tag is such a run, eight units at a step.
qsizetype TJsonOut::PutPlainRun(const char16_t* units, qsizetype most, char* out) {
  qsizetype done = 0;
#ifdef __SSE2__
  const __m128i below = _mm_set1_epi16(0x20 - 0x8000), above = _mm_set1_epi16(0x7F - 0x8000);
  const __m128i flip = _mm_set1_epi16(-0x8000), quote = _mm_set1_epi16('"'), backslash = _mm_set1_epi16('\\');
  for (; done + 8 <= most; done += 8) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + done));
    const __m128i shifted = _mm_xor_si128(eight, flip);  // unsigned order through signed compares
    const __m128i escaped = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi16(shifted, below), _mm_cmpgt_epi16(shifted, above)),
        _mm_or_si128(_mm_cmpeq_epi16(eight, quote), _mm_cmpeq_epi16(eight, backslash)));
    if (_mm_movemask_epi8(escaped) != 0) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(eight, eight));
  }
#endif
  for (; done < most; ++done) {
    const char16_t code = units[done];
    if (code < 0x20 || code > 0x7F || code == '"' || code == '\\') break;
    out[done] = char(code);
  }
  return done;
}

char* TJsonOut::PutUtf8(char* out, char32_t code) {
  if (code < 0x80) {
    *out++ = char(code);
  } else if (code < 0x800) {
    *out++ = char(0xC0 | (code >> 6));
    *out++ = char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = char(0xE0 | (code >> 12));
    *out++ = char(0x80 | ((code >> 6) & 0x3F));
    *out++ = char(0x80 | (code & 0x3F));
  } else {
    *out++ = char(0xF0 | (code >> 18));
    *out++ = char(0x80 | ((code >> 12) & 0x3F));
    *out++ = char(0x80 | ((code >> 6) & 0x3F));
    *out++ = char(0x80 | (code & 0x3F));
  }
  return out;
}

char* TJsonOut::PutEscaped(char* out, char32_t code) {
  static const char hex[] = "0123456789abcdef";
  const auto put = [&out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  switch (code) {
    case '"': put("\\\""); break;
    case '\\': put("\\\\"); break;
    case '\n': put("\\n"); break;
    case '\r': put("\\r"); break;
    case '\t': put("\\t"); break;
    default:
      if (code >= 0x1'DC80 && code <= 0x1'DCFF) {
        put("\\udc");
        *out++ = hex[(code >> 4) & 0xF];
        *out++ = hex[code & 0xF];
      } else if (code < 0x20) {
        put("\\u00");
        *out++ = hex[code >> 4];
        *out++ = hex[code & 0xF];
      } else {
        out = PutUtf8(out, code);
      }
  }
  return out;
}

void TJsonOut::PutString(const QString& text, TLoneSurrogates lone) {
  if (text.isEmpty()) return Put(std::string_view("\"\"")), void();  // most fields of most files
  Put('"');
  const qsizetype size = text.size();
  const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
  for (qsizetype i = 0; i < size;) {
    // Each step below writes at most kMostPerStep bytes: the buffer's room is checked once per run.
    if (sizeof FBuffer - FUsed < kMostPerStep) Flush();
    char* out = FBuffer + FUsed;
    char* const last = FBuffer + sizeof FBuffer - kMostPerStep;
    for (; i < size && out <= last; ++i) {
      const qsizetype plain = PutPlainRun(units + i, std::min<qsizetype>(size - i, last - out), out);
      i += plain;
      out += plain;
      if (i == size || out > last) break;
      char32_t code = units[i];
      if (QChar::isHighSurrogate(code) && i + 1 < size && QChar::isLowSurrogate(units[i + 1]))
        code = QChar::surrogateToUcs4(char16_t(code), units[++i]);
      else if (lone == TLoneSurrogates::KeepEscapedBytes && code >= 0xDC80 && code <= 0xDCFF)
        code = 0x1'0000 + code;  // marks the escape for PutEscaped
      else if (QChar::isSurrogate(code))
        code = 0xFFFD;  // a lone surrogate is no character
      out = PutEscaped(out, code);
    }
    FUsed = size_t(out - FBuffer);
  }
  Put('"');
}

void TJsonOut::PutValue(const TTagItem& item, const TTagItemProperty& property) {
  std::visit(
      [&](auto member) {
        using T = std::decay_t<decltype(item.*member)>;
        if constexpr (std::is_same_v<T, QString>) {
          PutString(item.*member);
        } else if constexpr (std::is_same_v<T, bool>) {
          Put(item.*member ? "true" : "false");
        } else if constexpr (std::is_same_v<T, float>) {  // JSON has no infinity: null stands for it
          if (!std::isfinite(item.*member)) return Put("null");
          if (const float value = item.*member; !std::signbit(value) && value <= 9 && value == std::trunc(value)) {
            return Put(char('0' + int(value)));  // the factor 1 of a file without a gain, as Qt writes it
          }
          const QByteArray number = QByteArray::number(double(item.*member), 'g', QLocale::FloatingPointShortest);
          Put(std::string_view(number.constData(), size_t(number.size())));
        } else {
          char digits[24];
          const auto end = std::to_chars(digits, digits + sizeof digits, item.*member).ptr;
          Put(std::string_view(digits, size_t(end - digits)));
        }
      },
      property.member);
}

// ,"Name":"" for every property, encoded once; its first keySize bytes are ,"Name": alone (most
// texts of most files are empty).
const std::vector<TJsonPiece>& PropertyKeys() {
  static const std::vector<TJsonPiece> keys = [] {
    std::vector<TJsonPiece> all;
    for (const TTagItemProperty& property : TagItemProperties()) {
      const std::string key = std::string(",\"") + property.name + "\":\"\"";
      TJsonPiece piece;
      if (key.size() > sizeof piece.text) throw std::logic_error("a property name too long for its key");
      std::memcpy(piece.text, key.data(), key.size());
      piece.size = quint8(key.size());
      all.push_back(piece);
    }
    return all;
  }();
  return keys;
}

QString PlainValue(const TTagItem& item, const TTagItemProperty& property) {
  return std::visit(
      [&](auto member) -> QString {
        using T = std::decay_t<decltype(item.*member)>;
        if constexpr (std::is_same_v<T, QString>) {
          // One line per field: line breaks are shown escaped.
          QString text = item.*member;
          return text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n")).remove(u'\r');
        } else if constexpr (std::is_same_v<T, bool>) {
          return item.*member ? QStringLiteral("true") : QStringLiteral("false");
        } else {
          return QString::number(item.*member);
        }
      },
      property.member);
}
}  // namespace

std::string ItemAsJson(const TTagItem& item, bool audioMD5) {
  TJsonOut json;
  json.PutObjectStart(item);
  const auto properties = TagItemProperties();
  const std::vector<TJsonPiece>& keys = PropertyKeys();
  for (size_t i = 0; i < properties.size(); ++i) {
    if (properties[i].role == TPropertyRole::Input) continue;
    const auto* text = std::get_if<QString TTagItem::*>(&properties[i].member);
    if (text && (item.**text).isEmpty()) {
      json.Put(keys[i], keys[i].size);
    } else {
      json.Put(keys[i], keys[i].size - 2);
      json.PutValue(item, properties[i]);
    }
  }
  if (audioMD5) {
    json.Put(",\"MD5value\":");
    json.PutString(item.MD5value);
  }
  json.Put("}\n");
  return json.Text();
}

std::string FailureAsJson(const TTagItem& item) {
  TJsonOut json;
  json.PutObjectStart(item);
  json.Put(",\"ErrorMsg1\":");
  json.PutString(item.ErrorMsg1);
  json.Put(",\"ErrorMsg2\":");
  json.PutString(item.ErrorMsg2);
  json.Put("}\n");
  return json.Text();
}

std::string FindingsAsJson(const TTagItem& item, const QStringList& fixed) {
  TJsonOut json;
  json.PutObjectStart(item);
  json.Put(",\"Findings\":[");
  for (qsizetype i = 0; i < item.Findings.size(); ++i) {
    const TInteropFinding& finding = item.Findings[i];
    json.Put(i == 0 ? "{\"Code\":" : ",{\"Code\":");
    json.PutString(finding.Code);
    json.Put(",\"Message\":");
    json.PutString(finding.Message);
    json.Put(finding.Fixable ? ",\"Fixable\":true}" : ",\"Fixable\":false}");
  }
  json.Put("],\"Fixed\":[");
  for (qsizetype i = 0; i < fixed.size(); ++i) {
    if (i > 0) json.Put(',');
    json.PutString(fixed[i]);
  }
  json.Put("]}\n");
  return json.Text();
}

std::string ItemAsText(const TTagItem& item, bool audioMD5) {
  QString text;
  for (const TTagItemProperty& property : TagItemProperties())
    if (property.role != TPropertyRole::Input)
      text += QLatin1String(property.name) + QStringLiteral(": ") + PlainValue(item, property) + u'\n';
  if (audioMD5) text += QStringLiteral("MD5value: ") + item.MD5value + u'\n';
  // The name as its bytes, as ls prints it, so that a script can use it whatever its encoding.
  return "Filename: " + EncodeFileName(item.Filename).toStdString() + '\n' + (text + u'\n').toStdString();
}
