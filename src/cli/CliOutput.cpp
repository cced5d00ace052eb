#include "CliOutput.h"

#include "NativeFile.h"

#include <QLocale>
#include <cmath>
#include <string>
#include <vector>

// A hand-written encoder into one std::string: bulk reading prints thousands of objects, and
// building a QJsonObject per file cost more than reading the file.

namespace {
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(char(code));
  } else if (code < 0x800) {
    out.push_back(char(0xC0 | (code >> 6)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(char(0xE0 | (code >> 12)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (code >> 18)));
    out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  }
}

// A file name's bytes that are not UTF-8 (see NativeFile.h) are written as the escapes "\udc80".."\udcff",
// which readers such as Python's json module give back as the same lone surrogates.
enum class TLoneSurrogates { Replace, KeepEscapedBytes };

void AppendJsonString(std::string& out, const QString& text, TLoneSurrogates lone = TLoneSurrogates::Replace) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  const qsizetype size = text.size();
  const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
  for (qsizetype i = 0; i < size; ++i) {
    // Plain ASCII runs, nearly all of a tag, are copied in one go.
    qsizetype run = i;
    while (run < size && units[run] >= 0x20 && units[run] < 0x80 && units[run] != '"' && units[run] != '\\')
      ++run;
    if (run > i) {
      const size_t at = out.size();
      out.resize(at + size_t(run - i));
      for (qsizetype k = i; k < run; ++k) out[at + size_t(k - i)] = char(units[k]);
      i = run;
      if (i == size) break;
    }
    char32_t code = units[i];
    if (QChar::isHighSurrogate(code) && i + 1 < size && QChar::isLowSurrogate(units[i + 1]))
      code = QChar::surrogateToUcs4(char16_t(code), units[++i]);
    else if (lone == TLoneSurrogates::KeepEscapedBytes && code >= 0xDC80 && code <= 0xDCFF)
      code = 0x1'0000 + code;  // marks the escape for the switch below
    else if (QChar::isSurrogate(code))
      code = 0xFFFD;  // a lone surrogate is no character
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (code >= 0x1'DC80 && code <= 0x1'DCFF) {
          out += "\\udc";
          out.push_back(hex[(code >> 4) & 0xF]);
          out.push_back(hex[code & 0xF]);
        } else if (code < 0x20) {
          out += "\\u00";
          out.push_back(hex[code >> 4]);
          out.push_back(hex[code & 0xF]);
        } else {
          AppendUtf8(out, code);
        }
    }
  }
  out.push_back('"');
}

void AppendJsonValue(std::string& out, const TTagItem& item, const TTagItemProperty& property) {
  std::visit(
      [&](auto member) {
        using T = std::decay_t<decltype(item.*member)>;
        if constexpr (std::is_same_v<T, QString>)
          AppendJsonString(out, item.*member);
        else if constexpr (std::is_same_v<T, bool>)
          out += item.*member ? "true" : "false";
        else if constexpr (std::is_same_v<T, float>)  // JSON has no infinity: null stands for it
          out += std::isfinite(item.*member)
                     ? QByteArray::number(double(item.*member), 'g', QLocale::FloatingPointShortest).toStdString()
                     : "null";
        else
          out += std::to_string(item.*member);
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

std::string JsonObjectStart(const TTagItem& item) {
  std::string out;
  out.reserve(4096);
  out += "{\"Filename\":";
  AppendJsonString(out, item.Filename, TLoneSurrogates::KeepEscapedBytes);
  return out;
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
  std::string out = JsonObjectStart(item);
  const auto properties = TagItemProperties();
  for (size_t i = 0; i < properties.size(); ++i)
    if (properties[i].role != TPropertyRole::Input) {
      out += PropertyKeys()[i];
      AppendJsonValue(out, item, properties[i]);
    }
  if (audioMD5) {
    out += ",\"MD5value\":";
    AppendJsonString(out, item.MD5value);
  }
  return out += "}\n";
}

std::string FailureAsJson(const TTagItem& item) {
  std::string out = JsonObjectStart(item);
  out += ",\"ErrorMsg1\":";
  AppendJsonString(out, item.ErrorMsg1);
  out += ",\"ErrorMsg2\":";
  AppendJsonString(out, item.ErrorMsg2);
  return out += "}\n";
}

std::string FindingsAsJson(const TTagItem& item, const QStringList& fixed) {
  std::string out = JsonObjectStart(item);
  out += ",\"Findings\":[";
  for (qsizetype i = 0; i < item.Findings.size(); ++i) {
    const TInteropFinding& finding = item.Findings[i];
    out += i == 0 ? "{\"Code\":" : ",{\"Code\":";
    AppendJsonString(out, finding.Code);
    out += ",\"Message\":";
    AppendJsonString(out, finding.Message);
    out += finding.Fixable ? ",\"Fixable\":true" : ",\"Fixable\":false";
    out += '}';
  }
  out += "],\"Fixed\":[";
  for (qsizetype i = 0; i < fixed.size(); ++i) {
    if (i > 0) out += ',';
    AppendJsonString(out, fixed[i]);
  }
  return out += "]}\n";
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
