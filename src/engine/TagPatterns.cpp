/*
 * Turns file names into tag values and tag values into file names, using patterns of literal text
 * and %placeholders%; it also numbers tracks and changes letter case. Parse splits a pattern into
 * tokens. FieldsFromName matches those tokens against a name with TNameMatcher. NameFromTags fills
 * each slash-separated component from the tags. PlanRenames checks every planned name for
 * emptiness, length, existing files and clashes within the batch. TrackNumbers and ChangeCase work
 * on plain text and use no pattern.
 */
#include "TagPatterns.h"

#include "NativeFile.h"
#include "RenameAudioFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <array>

namespace {
// Placeholders are matched without regard to case; %ignore% has no field, so the text it matches
// in a name is dropped, and it fills in as empty text when a file is named.
constexpr std::array<TPatternField, 11> kPatternFields{{
    {"%artist%", &TTagItem::TrackArtist},
    {"%album%", &TTagItem::AlbumTitle},
    {"%title%", &TTagItem::TrackTitle},
    {"%track%", &TTagItem::TrackNo},
    {"%disc%", &TTagItem::DiscNo},
    {"%year%", &TTagItem::Released},
    {"%genre%", &TTagItem::Genre},
    {"%albumartist%", &TTagItem::AlbumArtist},
    {"%composer%", &TTagItem::Composer},
    {"%comment%", &TTagItem::Comment},
    {"%ignore%", nullptr},
}};
// Applied to each path component after EncodeFileName, so the limit counts encoded bytes, not
// characters.
constexpr qsizetype kMaxNameBytes = 255;  // NAME_MAX of Linux file systems

// A pattern is literal text and placeholders in turn.
struct TToken {
  QString Literal;
  // Null for a literal token; a placeholder token leaves Literal empty.
  const TPatternField* Placeholder = nullptr;
};

struct TParsed {
  QList<TToken> Tokens;
  // Empty when the pattern parsed; otherwise Tokens holds only what came before the problem.
  QString Problem;
};

bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

const TPatternField* FindPlaceholder(const QString& text) {
  for (const TPatternField& field : kPatternFields)
    if (text.compare(QLatin1String(field.Placeholder), Qt::CaseInsensitive) == 0) return &field;
  return nullptr;
}

TParsed Parse(const QString& pattern) {
  TParsed parsed;
  QString literal;
  // A '%', one or more ASCII letters and a closing '%' form a placeholder; anything else,
  // including a lone '%' or '%%', is taken one character at a time as literal text. E.g. "%track%
  // - 50%" gives TrackNo, then the literal " - 50%".
  for (qsizetype i = 0; i < pattern.size();) {
    qsizetype end = i + 1;
    if (pattern[i] == u'%')
      while (end < pattern.size() && IsAsciiLetter(pattern[end])) ++end;
    if (end == i + 1 || end == pattern.size() || pattern[end] != u'%') {
      literal += pattern[i++];
      continue;
    }
    const QString text = pattern.mid(i, end + 1 - i);
    const TPatternField* field = FindPlaceholder(text);
    // An unknown placeholder stops parsing at once; e.g. "%foo%" gives the problem unknown
    // placeholder "%foo%".
    if (!field) return parsed.Problem = QStringLiteral("unknown placeholder \"%1\"").arg(text), parsed;
    if (!literal.isEmpty()) parsed.Tokens.append({literal, nullptr});
    literal.clear();
    parsed.Tokens.append({QString(), field});
    i = end + 1;
  }
  if (!literal.isEmpty()) parsed.Tokens.append({literal, nullptr});
  // An empty pattern yields no tokens, and this problem.
  if (pattern.isEmpty()) parsed.Problem = QStringLiteral("the pattern is empty");
  return parsed;
}

// Leftmost-shortest matching with backtracking; failures are remembered per (token, position),
// so a long name with many placeholders costs tokens × length² at most.
class TNameMatcher {
public:
  // Keeps references to the tokens and the name, so both must outlive the matcher; FSpans holds
  // one span per token, filled only for placeholders.
  TNameMatcher(const QList<TToken>& tokens, const QString& name)
      : FTokens(tokens), FName(name), FSpans(tokens.size()) {}
  bool Match() { return MatchFrom(0, 0); }
  QStringView Text(qsizetype token) const {
    return QStringView(FName).mid(FSpans[token].first, FSpans[token].second - FSpans[token].first);
  }

private:
  bool MatchFrom(qsizetype token, qsizetype pos) {
    if (token == FTokens.size()) return pos == FName.size();
    // Each token has name length + 1 positions, so keys never collide; e.g. token 2 at position 5
    // in a 10-character name gives 2 × 11 + 5 = 27.
    const qint64 key = qint64(token) * (FName.size() + 1) + pos;
    if (FFailed.contains(key)) return false;
    if (TryToken(token, pos)) return true;
    // A pair that failed once fails again whatever path reaches it, so later calls return at once.
    FFailed.insert(key);
    return false;
  }

  bool TryToken(qsizetype token, qsizetype pos) {
    const TToken& t = FTokens[token];
    if (!t.Placeholder) {
      // A literal must appear exactly, letter case included, at this position.
      if (!QStringView(FName).mid(pos).startsWith(t.Literal)) return false;
      return MatchFrom(token + 1, pos + t.Literal.size());
    }
    // A placeholder stays inside one folder level; the last one takes the rest.
    const qsizetype slash = FName.indexOf(u'/', pos);
    const qsizetype limit = slash < 0 ? FName.size() : slash;
    const bool last = token + 1 == FTokens.size();
    // The last token must reach the end of the name, so it fails while a slash remains; an earlier
    // placeholder stops at the next slash, which a later literal must then match.
    if (last && limit != FName.size()) return false;
    // Earlier placeholders try the shortest span first and grow it one character at a time, while
    // the last takes only the span to the end. Spans that are empty or all spaces are skipped.
    // E.g. "%artist% - %title%" on "A - B - C" gives artist "A" and title "B - C".
    for (qsizetype end = last ? limit : pos + 1; end <= limit; ++end) {
      FSpans[token] = {pos, end};
      if (Text(token).trimmed().isEmpty()) continue;
      if (MatchFrom(token + 1, end)) return true;
    }
    return false;
  }

  const QList<TToken>& FTokens;
  const QString& FName;
  QList<QPair<qsizetype, qsizetype>> FSpans;
  QSet<qint64> FFailed;
};

// A value as a file name can hold it, inside one folder level.
QString SafeForFileName(const QString& value) {
  // The characters in this list and all control characters become '_', and the result is trimmed,
  // so a value of spaces gives empty text.
  static const QString kUnsafe = QStringLiteral("/\\:*?\"<>|");
  QString safe = value;
  for (QChar& c : safe)
    if (kUnsafe.contains(c) || c.category() == QChar::Other_Control) c = u'_';
  return safe.trimmed();
}

bool AllDigits(const QString& text) {
  return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString PlaceholderText(const TPatternField& field, const TTagItem& item) {
  if (!field.Field) return {};
  QString value = (item.*field.Field).trimmed();
  // Track and disc keep only the part before '/', so "3/12" gives "3", which the next step pads to
  // "03".
  if (field.Field == &TTagItem::TrackNo || field.Field == &TTagItem::DiscNo) value = value.section(u'/', 0, 0).trimmed();
  if (field.Field == &TTagItem::TrackNo && AllDigits(value) && value.size() < 2) value.prepend(u'0');
  // A year keeps its first four characters when they are digits, so "1999-05-01" gives "1999".
  if (field.Field == &TTagItem::Released && AllDigits(value.left(4))) value = value.left(4);
  return SafeForFileName(value);
}

QString FilledComponent(const QString& component, const TTagItem& item) {
  QString text;
  for (const TToken& token : Parse(component).Tokens)
    text += token.Placeholder ? PlaceholderText(*token.Placeholder, item) : token.Literal;
  if (!text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'.'; }))
    text.fill(u'_');  // "." or ".." would leave the folder
  return text;
}

// Keeps everything up to and including the last slash; a bare name gives empty text.
QString FolderPrefix(const QString& path) { return path.left(path.lastIndexOf(u'/') + 1); }

// A pattern with fields none of whose values the tags hold would name the file after its glue
// alone (" - .flac" from "%track% - %title%"): an untagged file keeps its name instead.
bool TagsHoldNoneOfItsFields(const QString& pattern, const TTagItem& item) {
  // %ignore% is not a field, so a pattern with no real fields returns false here.
  bool hasField = false;
  for (const TToken& token : Parse(pattern).Tokens) {
    if (!token.Placeholder || !token.Placeholder->Field) continue;
    if (!PlaceholderText(*token.Placeholder, item).isEmpty()) return false;
    hasField = true;
  }
  return hasField;
}

// Paths are compared as absolute, cleaned paths, so "./b.flac" and "b.flac" in the same folder
// give one key.
QString PathKey(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Why a name NameFromTags made cannot be used; empty when it can.
QString NameRefusal(const QString& name, const QString& suffix) {
  const QStringList parts = name.split(u'/');
  for (qsizetype i = 0; i + 1 < parts.size(); ++i)
    if (parts[i].isEmpty()) return QStringLiteral("the new name has an empty folder name");
  const QString& last = parts.last();
  // The last part must be longer than the dot and suffix that NameFromTags appended; e.g. with
  // suffix "flac", the 5-character last part ".flac" counts as empty.
  if (last.size() <= (suffix.isEmpty() ? 0 : suffix.size() + 1)) return QStringLiteral("the new name is empty");
  for (const QString& part : parts)
    if (EncodeFileName(part).size() > kMaxNameBytes) return QStringLiteral("the new name is too long");
  return {};
}

QString NumberText(int number, int last, bool total) {
  // With total, e.g. number 3 and last 12 give "3/12".
  return total ? QStringLiteral("%1/%2").arg(number).arg(last) : QString::number(number);
}

bool IsApostrophe(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'\u02BC'; }

bool IsWordPart(char32_t c) { return QChar::isLetterOrNumber(c) || QChar::isMark(c); }

using TCodePoints = QList<uint>;

QString FromCodePoints(const TCodePoints& points) {
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

QString TitleCase(const QString& text) {
  TCodePoints points = text.toUcs4();
  bool inWord = false;
  for (uint& c : points) {
    if (QChar::isLetter(c)) c = inWord ? QChar::toLower(c) : QChar::toTitleCase(c);
    // A letter starts a word unless the previous character was a letter, digit or mark; e.g.
    // "don't stop" becomes "Don't Stop", "rock-n-roll" becomes "Rock-N-Roll", and "3rd" stays
    // "3rd".
    if (!IsApostrophe(c)) inWord = IsWordPart(c);  // an apostrophe inside a word keeps it going
  }
  return FromCodePoints(points);
}

QString FirstLetterUp(const QString& text) {
  // Everything is lowered first, then only the first letter is title-cased; e.g. "THE END" becomes
  // "The end".
  TCodePoints points = text.toLower().toUcs4();
  const auto first = std::find_if(points.begin(), points.end(), [](uint c) { return QChar::isLetter(c); });
  if (first != points.end()) *first = QChar::toTitleCase(*first);
  return FromCodePoints(points);
}
}  // namespace

std::span<const TPatternField> PatternFields() { return kPatternFields; }

QString PatternProblem(const QString& pattern) { return Parse(pattern).Problem; }

std::optional<TPatternValues> FieldsFromName(const QString& pattern, const QString& baseName) {
  const TParsed parsed = Parse(pattern);
  if (!parsed.Problem.isEmpty()) return std::nullopt;
  // The matcher sees the name in DisplayFileName's form, not baseName as given.
  const QString name = DisplayFileName(baseName);
  TNameMatcher matcher(parsed.Tokens, name);
  if (!matcher.Match()) return std::nullopt;
  TPatternValues values;
  QSet<const TPatternField*> given;
  for (qsizetype i = 0; i < parsed.Tokens.size(); ++i) {
    const TPatternField* field = parsed.Tokens[i].Placeholder;
    // A placeholder used twice takes the value of its first occurrence.
    if (!field || !field->Field || given.contains(field)) continue;
    given.insert(field);
    values.append({field->Field, matcher.Text(i).trimmed().toString()});
  }
  return values;
}

QString NamePartForPattern(const QString& pattern, const QString& filePath) {
  const QFileInfo info(filePath);
  QString part = info.completeBaseName();
  QStringList folders = QDir::cleanPath(info.absolutePath()).split(u'/', Qt::SkipEmptyParts);
  // Prepends one parent folder for each slash in the pattern, so "%artist%/%title%" with
  // /music/A/B.flac gives "A/B".
  for (qsizetype n = pattern.count(u'/'); n > 0 && !folders.isEmpty(); --n) part.prepend(folders.takeLast() + u'/');
  return part;
}

QString NameFromTags(const QString& pattern, const TTagItem& item) {
  QStringList parts;
  for (const QString& component : pattern.split(u'/')) parts << FilledComponent(component, item);
  const QString suffix = QFileInfo(item.Filename).suffix();
  // The file's own suffix is appended, so a pattern never changes the extension.
  return parts.join(u'/') + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

QList<TRename> PlanRenames(const QString& pattern, const QList<TTagItem>& items) {
  const QString problem = PatternProblem(pattern);
  QList<TRename> plan;
  QSet<QString> sources;
  QHash<QString, QList<qsizetype>> byTarget;
  for (const TTagItem& item : items) {
    // Every item gets a row; a pattern problem becomes each row's refusal, with To left equal to
    // From.
    TRename rename{item.Filename, item.Filename, problem};
    if (problem.isEmpty()) {
      const QString name = NameFromTags(pattern, item);
      rename.To = FolderPrefix(item.Filename) + name;
      rename.Refusal = NameRefusal(name, QFileInfo(item.Filename).suffix());
      if (rename.Refusal.isEmpty() && TagsHoldNoneOfItsFields(pattern, item))
        rename.Refusal = QStringLiteral("the tags hold none of the pattern's fields");
    }
    const QString source = PathKey(rename.From);
    // A source listed a second time is refused; its first row keeps its plan.
    if (sources.contains(source)) rename.Refusal = QStringLiteral("the file is listed twice");
    sources.insert(source);
    // A target that exists already is refused unless SameFile reports it to be the source itself.
    if (rename.Refusal.isEmpty() && rename.To != rename.From && NameTaken(rename.To) && !SameFile(rename.From, rename.To))
      rename.Refusal = QStringLiteral("\"%1\" exists already").arg(rename.To);
    if (rename.Refusal.isEmpty()) byTarget[PathKey(rename.To)].append(plan.size());
    plan.append(rename);
  }
  // Only after every row is planned can clashes be seen; each row of a target claimed more than
  // once is refused, the first one included.
  for (const QList<qsizetype>& rows : std::as_const(byTarget))
    if (rows.size() > 1)
      for (qsizetype row : rows) plan[row].Refusal = QStringLiteral("another file would get the same name");
  return plan;
}

QStringList TrackNumbers(const QStringList& files, const TNumbering& numbering) {
  // With PerFolder each folder counts from Start on its own; otherwise all files share one count
  // under the empty key.
  const auto folderOf = [&](const QString& file) {
    return numbering.PerFolder ? QFileInfo(PathKey(file)).path() : QString();
  };
  QHash<QString, int> counts, given;
  for (const QString& file : files) ++counts[folderOf(file)];
  QStringList numbers;
  for (const QString& file : files) {
    const QString folder = folderOf(file);
    // E.g. Start 1, Total on and three files in one folder give "1/3", "2/3" and "3/3"; the total
    // is Start + count - 1, the last number given.
    numbers << NumberText(numbering.Start + given[folder]++, numbering.Start + counts[folder] - 1, numbering.Total);
  }
  return numbers;
}

QString ChangeCase(const QString& text, TCaseStyle style) {
  switch (style) {
    case TCaseStyle::TitleCase: return TitleCase(text);
    case TCaseStyle::LowerCase: return text.toLower();
    case TCaseStyle::UpperCase: return text.toUpper();
    case TCaseStyle::FirstLetter: return FirstLetterUp(text);
  }
  // Reached only for a style value outside the four cases; the text comes back unchanged.
  return text;
}
