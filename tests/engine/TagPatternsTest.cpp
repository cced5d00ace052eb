/*
 * Tests the pattern-driven naming path. PatternProblem vets a pattern. FieldsFromName and
 * NamePartForPattern pull tag values out of a file's path. NameFromTags builds a new name from a
 * TTagItem. PlanRenames turns a list of items into per-file targets or refusals, and
 * RenameAudioFile carries one rename out on disk. TrackNumbers and ChangeCase are checked
 * alongside. The helpers at the top turn results into one readable string per table row and build
 * the fixture item, while ExpectPlan builds a temporary folder holding the files a plan must
 * avoid.
 */
#include "HeldFile.h"
#include "LinkedBackup.h"
#include "NativeFile.h"
#include "RenameAudioFile.h"
#include "TagPatterns.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// "Field=value;..." with the TTagItem names, so that a table row reads as the result.
QString Described(const TPatternValues& values) {
  // Parts follow the order of the pairs in values, so each table row also checks the order
  // FieldsFromName reports fields in.
  QStringList parts;
  for (const auto& [field, text] : values)
    for (const TTagItemProperty& property : TagItemProperties())
      if (const auto* member = std::get_if<QString TTagItem::*>(&property.member); member && *member == field)
        parts << QLatin1String(property.name) + u'=' + text;
  return parts.join(u';');
}

// Files, folders and links, hidden ones too.
QStringList Entries(const QString& folder) {
  // Hidden and system entries are listed too, so a stray temporary or backup left by a rename
  // makes the comparison fail.
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Every value holds something NameFromTags must handle: the slash in the artist, the question mark
// and quotes in the title, the album that is just "..", the track "3/12" and the full release
// date.
TTagItem Tagged(const QString& filename) {
  TTagItem item;
  item.Filename = filename;
  item.TrackNo = QStringLiteral("3/12");
  item.DiscNo = QStringLiteral("1/2");
  item.TrackArtist = QStringLiteral("AC/DC");
  item.TrackTitle = QStringLiteral("What? \"Now\"");
  item.AlbumTitle = QStringLiteral("..");
  item.Released = QStringLiteral("1999-05-01");
  return item;
}
}  // namespace

TEST(PatternFields, EveryPlaceholderHasItsField) {
  QStringList names;
  for (const TPatternField& field : PatternFields()) names << QLatin1String(field.Placeholder);
  // The placeholder order is fixed here, so adding or moving one must update this string.
  EXPECT_EQ(names.join(u' '), QStringLiteral("%artist% %album% %title% %track% %disc% %year% %genre% "
                                             "%albumartist% %composer% %comment% %ignore%"));
  // %ignore% is last and has no field. Text it matches is read past and never stored, as the "CD1
  // - Intro" row below shows.
  EXPECT_EQ(PatternFields().back().Field, nullptr);
}

// Placeholders are matched without regard to case. A % that does not start a known placeholder is
// taken as literal text, as in "100%", "%%title%%" and "%title" with no closing sign. Only an
// empty pattern or a well-formed unknown name such as %artsit% is a problem, and an empty result
// means none.
TEST(PatternProblem, NamesUnknownPlaceholdersAndTakesOtherPercentSignsLiterally) {
  const struct {
    const char* pattern;
    const char* problem;
  } cases[] = {
      {"%track% - %title%", ""},         {"%Artist% - %TITLE%", ""},
      {"100% %title%", ""},              {"%%title%%", ""},
      {"%artsit% - %title%", "unknown placeholder \"%artsit%\""},
      {"", "the pattern is empty"},      {"%title", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PatternProblem(QString::fromUtf8(c.pattern)), QString::fromUtf8(c.problem)) << c.pattern;
}

// Each placeholder takes the shortest text before the next literal, so the last one takes the
// rest. For "03 - A - B - C", the artist is A and the title is "B - C". Values are trimmed, so "01
// - Song " gives "Song". An empty value fails the whole match. Literals are compared by case. A
// repeated placeholder keeps its first value. No value may cross a slash. A pattern made only of
// literals that matches yields an empty but present result.
TEST(FieldsFromName, TakesEachPlaceholdersShortestTextAndLeavesUnmatchedNames) {
  const struct {
    const char* pattern;
    const char* name;
    const char* fields;  // nullptr: the name does not match
  } cases[] = {
      {"%track% - %artist% - %title%", "03 - A - B - C", "TrackNo=03;TrackArtist=A;TrackTitle=B - C"},
      {"%track%. %title%", "7. Intro", "TrackNo=7;TrackTitle=Intro"},
      {"%track% %title%", "03 10 Years", "TrackNo=03;TrackTitle=10 Years"},
      {"%track%-%title%", "01 - Song ", "TrackNo=01;TrackTitle=Song"},
      {"%ignore% - %title%", "CD1 - Intro", "TrackTitle=Intro"},
      {"%title% [%year%]", "Song [1999]", "TrackTitle=Song;Released=1999"},
      {"%title% (Live)", "Song (Live)", "TrackTitle=Song"},
      {"%title% (Live)", "Song (live)", nullptr},
      {"%artist% - %title%", "Song without separator", nullptr},
      {"%artist% - %title%", " - Song", nullptr},
      {"%artist% - %title%", "Band - ", nullptr},
      {"%title%", "", nullptr},
      {"%artist% - %title% (%artist%)", "A - T (B)", "TrackArtist=A;TrackTitle=T"},
      {"%Artist% - %TITLE%", "A - B", "TrackArtist=A;TrackTitle=B"},
      {"100% %title%", "100% Hits", "TrackTitle=Hits"},
      {"%artsit% - %title%", "A - B", nullptr},
      {"%disc%.%track% %genre%_%composer%_%comment%", "2.05 Jazz_Miles_live at 5",
       "DiscNo=2;TrackNo=05;Genre=Jazz;Composer=Miles;Comment=live at 5"},
      {"%albumartist% - %album%", "Various - Hits", "AlbumArtist=Various;AlbumTitle=Hits"},
      {"%artist%/%album%/%track% - %title%", "Band/Record/01 - Song",
       "TrackArtist=Band;AlbumTitle=Record;TrackNo=01;TrackTitle=Song"},
      {"%artist% - %title%", "A/x - B", nullptr},
      {"%album%/%title%", "Record/Sub/Song", nullptr},
      {"Intro", "Intro", ""},
  };
  for (const auto& c : cases) {
    const auto values = FieldsFromName(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name));
    if (!c.fields) {
      EXPECT_FALSE(values.has_value()) << c.pattern << " on " << c.name;
      continue;
    }
    ASSERT_TRUE(values.has_value()) << c.pattern << " on " << c.name;
    // Comparing the Described string checks each field name, its value and their order at once.
    EXPECT_EQ(Described(*values), QString::fromUtf8(c.fields)) << c.pattern << " on " << c.name;
  }
}

TEST(FieldsFromName, ANameThatIsNotUtf8GivesValidText) {
  // The byte 0xE9 on its own is not valid UTF-8, so DecodeFileName turns it into U+FFFD. Entry 1
  // is the title, after the track.
  const QString name = DecodeFileName(QByteArray("01 - Caf\xe9"));
  const auto values = FieldsFromName(QStringLiteral("%track% - %title%"), name);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(values->at(1).second, QStringLiteral("Caf\uFFFD"));
}

// Ten %ignore% placeholders between spaces, on a name of fifty space-separated words, allow
// billions of ways to split the name if every split were tried. The test passing in normal time is
// itself the check, since the final "!" never occurs.
TEST(FieldsFromName, ManyPlaceholdersOnALongNameEndQuickly) {
  QString pattern, name;
  for (int i = 0; i < 10; ++i) pattern += QStringLiteral("%ignore% ");
  pattern += QStringLiteral("%title%!");
  for (int i = 0; i < 50; ++i) name += QStringLiteral("aaaa ");
  EXPECT_FALSE(FieldsFromName(pattern, name).has_value());  // no "!": every split fails
}

// The base name loses only its last extension ("a.b.mp3" gives "a.b"). Each slash in the pattern
// adds one parent folder in front. When the path has fewer folders than slashes, as with "/x.ogg",
// only what exists is used.
TEST(NamePartForPattern, AddsAFolderForEachSlash) {
  const struct {
    const char* pattern;
    const char* path;
    const char* part;
  } cases[] = {
      {"%title%", "/music/Band/Record/01 - Song.flac", "01 - Song"},
      {"%album%/%title%", "/music/Band/Record/01 - Song.flac", "Record/01 - Song"},
      {"%artist%/%album%/%title%", "/music/Band/Record/01 - Song.flac", "Band/Record/01 - Song"},
      {"%title%", "/music/a.b.mp3", "a.b"},
      {"%artist%/%album%/%title%", "/x.ogg", "x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NamePartForPattern(QString::fromUtf8(c.pattern), QString::fromUtf8(c.path)), QString::fromUtf8(c.part))
        << c.pattern << " " << c.path;
}

// Slashes, question marks and quotes inside values become underscores, while slashes in the
// pattern stay folder breaks. A folder part that is exactly ".." becomes "__", but ".. (1999)" is
// kept. An empty value such as the genre leaves its literals, and the old extension is kept with
// its case, here ".FLAC".
TEST(NameFromTags, FillsPlaceholdersWithSafeTextAndKeepsTheExtension) {
  const struct {
    const char* pattern;
    const char* name;
  } cases[] = {
      {"%track% - %artist% - %title%", "03 - AC_DC - What_ _Now_.FLAC"},
      {"%year%", "1999.FLAC"},
      {"%disc%-%track%", "1-03.FLAC"},
      {"%genre% - %title%", " - What_ _Now_.FLAC"},
      {"%ignore%%title%", "What_ _Now_.FLAC"},
      {"%album%/%title%", "__/What_ _Now_.FLAC"},
      {"%artist%/%album% (%year%)/%track%", "AC_DC/.. (1999)/03.FLAC"},
      {"100% %TITLE%", "100% What_ _Now_.FLAC"},
  };
  const TTagItem item = Tagged(QStringLiteral("/music/old.FLAC"));
  for (const auto& c : cases) EXPECT_EQ(NameFromTags(QString::fromUtf8(c.pattern), item), QString::fromUtf8(c.name)) << c.pattern;
}

TEST(NameFromTags, TrackNumbersHaveTwoDigitsAndOtherTextIsCleaned) {
  const struct {
    QString TTagItem::*field;
    const char* value;
    const char* name;
  } cases[] = {
      {&TTagItem::TrackNo, "3", "03"},         {&TTagItem::TrackNo, "3/12", "03"},
      {&TTagItem::TrackNo, " 7 ", "07"},       {&TTagItem::TrackNo, "12", "12"},
      {&TTagItem::TrackNo, "123", "123"},      {&TTagItem::TrackNo, "A1", "A1"},
      {&TTagItem::TrackNo, "0", "00"},         {&TTagItem::TrackNo, "", ""},
      {&TTagItem::Released, "2010", "2010"},   {&TTagItem::Released, "circa 1700", "circa 1700"},
      {&TTagItem::TrackTitle, "a\tb\x01" "c\x7f", "a_b_c_"},
      {&TTagItem::TrackTitle, "\\:*?<>|", "_______"},
      {&TTagItem::TrackTitle, "...", "___"},  {&TTagItem::TrackTitle, "Été ☃ 😀", "Été ☃ 😀"},
  };
  const QString patterns[] = {QStringLiteral("%track%"), QStringLiteral("%year%"), QStringLiteral("%title%")};
  for (const auto& c : cases) {
    TTagItem item;
    item.Filename = QStringLiteral("/music/old.mp3");
    item.*c.field = QString::fromUtf8(c.value);
    // The pattern is chosen from the member pointer in the row, so each row names its field only
    // once.
    const QString& pattern = patterns[c.field == &TTagItem::TrackNo ? 0 : c.field == &TTagItem::Released ? 1 : 2];
    EXPECT_EQ(NameFromTags(pattern, item), QString::fromUtf8(c.name) + QStringLiteral(".mp3")) << c.value;
  }
}

namespace {
// One expected PlanRenames result per item: the old name, the title put in its tags, the planned
// name and the refusal text. In the refusal text, DIR stands for the temporary folder.
struct TPlanRow {
  const char* from;
  const char* title;
  const char* to;       // relative to the folder
  const char* refusal;  // "" when the rename may go ahead
};

// The files in existing are created before planning, so PlanRenames sees them as taken. Every item
// gets the same artist, and the plan must list one entry per item, in item order, with From left
// as the item's own path.
void ExpectPlan(const QString& pattern, const std::vector<TPlanRow>& rows, const QStringList& existing,
                const QString& artist = QStringLiteral("Band")) {
  QTemporaryDir dir;
  for (const QString& name : existing) WriteAll(dir.filePath(name), "x");
  QList<TTagItem> items;
  for (const TPlanRow& row : rows) {
    TTagItem item;
    item.Filename = dir.filePath(QString::fromUtf8(row.from));
    item.TrackTitle = QString::fromUtf8(row.title);
    item.TrackArtist = artist;
    items << item;
  }
  const QList<TRename> plan = PlanRenames(pattern, items);
  ASSERT_EQ(plan.size(), qsizetype(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(plan[i].From, items[i].Filename);
    EXPECT_EQ(plan[i].To, dir.path() + u'/' + QString::fromUtf8(rows[i].to)) << rows[i].from;
    // DIR is replaced only in the expected text, because the folder's path is known only once the
    // test runs.
    EXPECT_EQ(plan[i].Refusal, QString::fromUtf8(rows[i].refusal).replace(QStringLiteral("DIR"), dir.path()))
        << rows[i].from;
  }
}
}  // namespace

// A name already on disk is refused unless it is the file's own name ("f.flac" keeps its name
// without refusal). Two items aiming at one name are both refused. An empty title gives ".flac"
// and is refused. A 300-character title is too long. The second listing of a.flac is refused while
// the first still goes ahead.
TEST(PlanRenames, RefusesTakenNamesCollisionsAndEmptyNamesAndLeavesUnchangedNames) {
  const std::string longTitle(300, 'x'), longName = longTitle + ".flac";
  ExpectPlan(QStringLiteral("%title%"),
             {{"a.flac", "A", "A.flac", ""},
              {"b.flac", "Taken", "Taken.flac", "\"DIR/Taken.flac\" exists already"},
              {"c.flac", "Same", "Same.flac", "another file would get the same name"},
              {"d.flac", "Same", "Same.flac", "another file would get the same name"},
              {"e.flac", "", ".flac", "the new name is empty"},
              {"f.flac", "f", "f.flac", ""},
              {"g.flac", longTitle.c_str(), longName.c_str(), "the new name is too long"},
              {"a.flac", "A", "A.flac", "the file is listed twice"}},
             {QStringLiteral("a.flac"), QStringLiteral("Taken.flac"), QStringLiteral("f.flac")});
}

// A file whose tags hold none of the pattern's fields is refused rather than renamed to bare
// literals such as " - .flac". With both artist and title empty and a slash in the pattern, the
// empty folder name is the refusal reported.
TEST(PlanRenames, AFileWhoseTagsHoldNoneOfThePatternsFieldsKeepsItsName) {
  const char* none = "the tags hold none of the pattern's fields";
  ExpectPlan(QStringLiteral("%track% - %title%"),
             {{"a.flac", "", " - .flac", none}, {"b.flac", "B", " - B.flac", ""}}, {});
  ExpectPlan(QStringLiteral("%artist%/%title% (live)"), {{"a.flac", "", "/ (live).flac", "the new name has an empty folder name"}},
             {}, QString());
  ExpectPlan(QStringLiteral("%title% (live)"), {{"a.flac", "", " (live).flac", none}}, {});
}

// With an unknown placeholder, each item keeps its old name as the target and carries the
// pattern's problem as its refusal.
TEST(PlanRenames, FoldersFromSlashesAndPatternProblems) {
  ExpectPlan(QStringLiteral("%artist%/%title%"), {{"a.flac", "A", "Band/A.flac", ""}}, {});
  ExpectPlan(QStringLiteral("%artist%/%title%"), {{"a.flac", "A", "/A.flac", "the new name has an empty folder name"}},
             {}, QString());
  ExpectPlan(QStringLiteral("%titel%"), {{"a.flac", "A", "a.flac", "unknown placeholder \"%titel%\""}}, {});
}

// A dangling link named B.flac still blocks the rename, so the taken-name check must not follow
// links.
TEST(PlanRenames, ABrokenLinkCountsAsATakenName) {
  QTemporaryDir dir;
  ASSERT_EQ(::symlink("nowhere", EncodeFileName(dir.filePath(QStringLiteral("B.flac"))).constData()), 0);
  TTagItem item;
  item.Filename = dir.filePath(QStringLiteral("a.flac"));
  item.TrackTitle = QStringLiteral("B");
  EXPECT_EQ(PlanRenames(QStringLiteral("%title%"), {item}).first().Refusal,
            QStringLiteral("\"%1\" exists already").arg(dir.filePath(QStringLiteral("B.flac"))));
}

// From the results, the first numbering value is the starting number, the second adds "/total" and
// the third restarts counting in each folder. The total is start + count − 1, so starting at 5
// over three files gives "/7". Files keep the given order, even when a folder's files are not next
// to each other.
TEST(TrackNumbers, CountsInTheGivenOrderWithTotalsAndPerFolder) {
  const QStringList oneFolder{QStringLiteral("a/x.flac"), QStringLiteral("a/b.flac"), QStringLiteral("a/c.flac")};
  const QStringList twoFolders{QStringLiteral("a/1.flac"), QStringLiteral("a/2.flac"), QStringLiteral("b/1.flac"),
                               QStringLiteral("a/3.flac")};
  const struct {
    const QStringList& files;
    TNumbering numbering;
    const char* numbers;
  } cases[] = {
      {oneFolder, {1, false, false}, "1 2 3"},
      {oneFolder, {1, true, false}, "1/3 2/3 3/3"},
      {oneFolder, {5, true, false}, "5/7 6/7 7/7"},
      {oneFolder, {0, false, false}, "0 1 2"},
      {twoFolders, {1, true, false}, "1/4 2/4 3/4 4/4"},
      {twoFolders, {1, true, true}, "1/3 2/3 1/1 3/3"},
      {twoFolders, {0, false, true}, "0 1 0 2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrackNumbers(c.files, c.numbering).join(u' '), QLatin1String(c.numbers)) << c.numbers;
  // An empty file list gives an empty result.
  EXPECT_TRUE(TrackNumbers({}, {}).isEmpty());
}

// Title case capitalises after spaces, brackets, hyphens and a leading apostrophe ("'twas",
// "'n'"), but not after an apostrophe inside a word ("don't", "O’neil’s"). A word starting with a
// digit keeps its next letter small. Upper case turns ß into SS, and ǆ takes its titlecase form ǅ.
// The Deseret letters check characters outside the BMP, and a combining accent stays after the
// letter it follows. FirstLetter raises the first letter even after digits or an apostrophe and
// lowers the rest.
TEST(ChangeCase, StylesHandleApostrophesAndLettersBeyondAscii) {
  const struct {
    TCaseStyle style;
    const char* text;
    const char* changed;
  } cases[] = {
      {TCaseStyle::TitleCase, "hello WORLD", "Hello World"},
      {TCaseStyle::TitleCase, "don't stop", "Don't Stop"},
      {TCaseStyle::TitleCase, "rock 'n' roll", "Rock 'N' Roll"},
      {TCaseStyle::TitleCase, "o’NEIL’s bar", "O’neil’s Bar"},
      {TCaseStyle::TitleCase, "'twas the night", "'Twas The Night"},
      {TCaseStyle::TitleCase, "3rd stone (live) mix-up", "3rd Stone (Live) Mix-Up"},
      {TCaseStyle::TitleCase, "élan vital", "Élan Vital"},
      {TCaseStyle::TitleCase, "ΣΟΦΊΑ μου", "Σοφία Μου"},
      {TCaseStyle::TitleCase, "STRASSE straße", "Strasse Straße"},
      {TCaseStyle::TitleCase, "ǆemal", "ǅemal"},
      {TCaseStyle::TitleCase, "𐐨𐐯 x", "𐐀𐐯 X"},
      {TCaseStyle::TitleCase, "e\u0301tude", "E\u0301tude"},
      {TCaseStyle::LowerCase, "ÀB ΣΟΦΊΑ", "àb σοφία"},
      {TCaseStyle::UpperCase, "straße é", "STRASSE É"},
      {TCaseStyle::FirstLetter, "hELLO World", "Hello world"},
      {TCaseStyle::FirstLetter, "'twas night", "'Twas night"},
      {TCaseStyle::FirstLetter, "123 go", "123 Go"},
      {TCaseStyle::FirstLetter, "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChangeCase(QString::fromUtf8(c.text), c.style), QString::fromUtf8(c.changed)) << c.text;
}

TEST(RenameAudioFile, RenamesAndMakesTheFoldersASlashAsksFor) {
  QTemporaryDir dir;
  const QString from = dir.filePath(QStringLiteral("a.flac"));
  WriteAll(from, "audio");
  // The file is made read-only to show that a rename needs only the folder's permission.
  QFile::setPermissions(from, QFile::ReadOwner);  // a name is the folder's, not the file's
  QString error;
  ASSERT_TRUE(RenameAudioFile(from, dir.filePath(QStringLiteral("b.flac")), error)) << error.toStdString();
  ASSERT_TRUE(RenameAudioFile(dir.filePath(QStringLiteral("b.flac")), dir.filePath(QStringLiteral("Band/Record/c.flac")), error))
      << error.toStdString();
  // Only "Band" is left at the top, so both renames moved the file rather than copied it, and the
  // missing Band/Record folders were created.
  EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("Band")});
  EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("Band/Record/c.flac"))), QByteArray("audio"));
}

TEST(RenameAudioFile, NeverReplacesAnExistingNameAndLeavesNoFolderBehind) {
  QTemporaryDir dir;
  const QString from = dir.filePath(QStringLiteral("a.flac"));
  const QString taken = dir.filePath(QStringLiteral("b.flac"));
  WriteAll(from, "mine");
  WriteAll(taken, "theirs");
  QString error;
  // An existing target is never replaced: the call fails with EEXIST and both files keep their
  // contents.
  EXPECT_FALSE(RenameAudioFile(from, taken, error));
  EXPECT_EQ(error, SystemReason(EEXIST));
  EXPECT_EQ(ReadAll(from), QByteArray("mine"));
  EXPECT_EQ(ReadAll(taken), QByteArray("theirs"));

  EXPECT_FALSE(RenameAudioFile(dir.filePath(QStringLiteral("missing.flac")), dir.filePath(QStringLiteral("new/dir/x.flac")), error));
  EXPECT_EQ(error, SystemReason(ENOENT));
  // A path that puts a folder under an existing file fails, and the message includes the ENOTDIR
  // reason.
  EXPECT_FALSE(RenameAudioFile(from, dir.filePath(QStringLiteral("b.flac/x.flac")), error));  // a file where a folder must be
  EXPECT_TRUE(error.contains(SystemReason(ENOTDIR))) << error.toStdString();
  EXPECT_EQ(Entries(dir.path()), (QStringList{QStringLiteral("a.flac"), QStringLiteral("b.flac")}));
}

TEST(RenameAudioFile, FinishesASaveThatWasCutShortUnderTheOldName) {
  QTemporaryDir dir, recovery;
  SetRecoveryFolder(recovery.path());
  const QString from = dir.filePath(QStringLiteral("a.flac"));
  const QByteArray old(5000, 'o'), next(9000, 'n');
  WriteAll(from, old);
  {
    THeldFile file(from);
    WriteAll(dir.filePath(QStringLiteral("next")), next);
    TFileSource nextSource(dir.filePath(QStringLiteral("next")));
    // Keep leaves a backup of the old content behind for the held file, as an interrupted save
    // would. The "next" source file is then deleted.
    TLinkedBackup(file.Source().Descriptor(), from, file.Source(), nextSource).Keep();
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("next"))));
  }
  // The first 4096 bytes hold the new content and the rest the old, as a save killed partway
  // through leaves the file.
  WriteAll(from, next.left(4096) + old.mid(4096));  // as a kill leaves it
  QString error;
  ASSERT_TRUE(RenameAudioFile(from, dir.filePath(QStringLiteral("b.flac")), error)) << error.toStdString();
  SetRecoveryFolder(QString());
  // After the rename, the file holds the old content again, and no file is left in the folder or
  // in the recovery folder.
  EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("b.flac"))), old);
  EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("b.flac")});
  EXPECT_EQ(Entries(recovery.path()), QStringList());
}
