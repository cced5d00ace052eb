#include "CliOutput.h"

#include "NativeFile.h"

#include <QLocale>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <string>
#include <vector>

// A hand-written encoder into one std::string: bulk reading prints thousands of objects, and
// building a QJsonObject per file cost more than reading the file.

namespace {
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
      char32_t code = units[i];
      if (code >= 0x20 && code < 0x80 && code != '"' && code != '\\') {  // nearly all of a tag
        *out++ = char(code);
        continue;
      }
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

// ,"Name": for every property, encoded once.
const std::vector<std::string>& PropertyKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> all;
    for (const TTagItemProperty& property : TagItemProperties())
      all.push_back(std::string(",\"") + property.name + "\":");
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
  const std::vector<std::string>& keys = PropertyKeys();
  for (size_t i = 0; i < properties.size(); ++i)
    if (properties[i].role != TPropertyRole::Input) {
      json.Put(keys[i]);
      json.PutValue(item, properties[i]);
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
