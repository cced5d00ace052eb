#pragma once

#include "TagItem.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>

// Tags from file names, file names from tags, track numbers and case changes over many files:
// what the windows' tools and the command line share. No widgets, no writing: callers save each
// file through SaveAudioTag and rename each through RenameAudioFile.

// Placeholders: %artist% %album% %title% %track% %disc% %year% %genre% %albumartist% %composer%
// %comment% %ignore% (names are matched without regard to case).
struct TPatternField {
  const char* Placeholder;     // with its percent signs: "%artist%"
  QString TTagItem::*Field;    // nullptr for %ignore%
};
std::span<const TPatternField> PatternFields();

// Why the pattern cannot be used (an unknown placeholder such as "%artsit%", an empty pattern);
// empty when it can. A "%" that does not start "%word%" is literal text.
QString PatternProblem(const QString& pattern);

// What a file's name gives under the pattern: each placeholder's text, in the pattern's order;
// nullopt when the name does not match (the file is then listed and left alone).
// - Literal text between placeholders must match exactly (case included).
// - Each placeholder takes the shortest text that lets the rest match, never blank and never
//   holding a "/"; the last one takes the rest. So "%track% - %artist% - %title%" on
//   "03 - A - B - C" gives track "03", artist "A" and title "B - C".
// - Texts are given with blanks at either end trimmed; "03" stays "03".
// - A placeholder given twice takes its value from its first place; %ignore% gives nothing.
// - baseName is the name without its extension; for a pattern with "/" it starts with as many
//   folders (see NamePartForPattern). Bytes of a name that are not UTF-8 become U+FFFD.
using TPatternValues = QList<QPair<QString TTagItem::*, QString>>;
std::optional<TPatternValues> FieldsFromName(const QString& pattern, const QString& baseName);

// The part of a file's path FieldsFromName reads: its name without the extension, preceded by as
// many of its folders as the pattern has "/".
QString NamePartForPattern(const QString& pattern, const QString& filePath);

// The new name for one item, relative to its folder: placeholders filled, the extension kept.
// - %track% as two digits from the part before "/" ("3/12" gives "03"; "A1" stays "A1");
//   %disc% the part before "/"; %year% the first four characters of a date that starts with
//   a four-digit year.
// - Inside a value, / \ : * ? " < > | and control characters become "_", blanks at either end go,
//   and a folder name made only of dots has them replaced, so a name never leaves its folder.
// - A "/" in the pattern makes folders; an empty value leaves its place empty.
QString NameFromTags(const QString& pattern, const TTagItem& item);

// A rename plan: each file's new full path, or why it is refused (Refusal not empty):
// a name another file has already, two files that would get one name (both refused), an empty
// name or folder name, a name too long, tags that hold none of the pattern's fields. A name that stays as it is has To == From and no
// refusal: nothing to do.
struct TRename {
  QString From, To, Refusal;
};
QList<TRename> PlanRenames(const QString& pattern, const QList<TTagItem>& items);

// Track numbers for the files in the given order: Start, Start + 1, ...; with Total, "n/total",
// where total is the last number given (the count when Start is 1). PerFolder restarts at Start
// in each folder, and its total is that folder's last number.
struct TNumbering {
  int Start = 1;
  bool Total = false;
  bool PerFolder = false;
};
QStringList TrackNumbers(const QStringList& files, const TNumbering& numbering);

// TitleCase: each word's first letter up and the rest down; a letter after another letter, a
// digit, or an apostrophe inside a word does not start one ("Don't", "3rd", "Rock 'N' Roll").
// FirstLetter: the text's first letter up, the rest down.
enum class TCaseStyle { TitleCase, LowerCase, UpperCase, FirstLetter };
QString ChangeCase(const QString& text, TCaseStyle style);
