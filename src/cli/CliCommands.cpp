/*
 * Holds the plumbing shared by the commands, and the show, save and remove commands built on it.
 * All printing goes through PrintBytes, which a TPrintCapture on the same thread can divert into a
 * list to be written later in order. ParseArguments splits paths from options, AudioFilesOf turns
 * a folder into its sorted audio files, and ParseWriteOption with ConflictingWriteOptions handle
 * the write flags. show reads files on several threads through ForEachInOrder and prints them in
 * order; with --covers, a TExtractFolder receives the extracted covers and renames them into the
 * covers folder. save and remove do their work while a TUndoOperation is alive.
 */
#include "CliCommands.h"
#include "CliShared.h"

#include "AudioFormatID.h"
#include "CliOutput.h"
#include "NativeFile.h"
#include "OrderedWork.h"
#include "SaveLosses.h"
#include "TagService.h"
#include "UndoJournal.h"
#include "UnitRoutines.h"

#include <QDir>
#include <QSet>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The innermost capture active on this thread, or null; each thread captures its own output only.
thread_local TPrintCapture* tCapture = nullptr;
}  // namespace

// Goes through PrintBytes, so a capture active on this thread receives this text too.
void Print(FILE* to, const QString& text) {
  PrintBytes(to, EncodeFileName(text));  // a file name in it keeps its bytes
}

// With a capture active, the bytes are held in it rather than written, so they can be replayed
// after output that must come first.
void PrintBytes(FILE* to, const QByteArray& bytes) {
  if (tCapture) return tCapture->Add(to, bytes);
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

// Installs itself as this thread's capture and keeps the one it replaced; the destructor puts that
// one back. Captures therefore nest, and must end in the reverse order they began, on the thread
// that made them.
TPrintCapture::TPrintCapture() : FOuter(std::exchange(tCapture, this)) {}

TPrintCapture::~TPrintCapture() { tCapture = FOuter; }

// Consecutive writes to one stream join one entry, and a change of stream starts a new one, so the
// order between standard output and standard error is kept: "a" and "b" to stdout, then "c" to
// stderr, give two entries.
void TPrintCapture::Add(FILE* to, const QByteArray& bytes) {
  if (!FPrinted.empty() && FPrinted.back().first == to)
    FPrinted.back().second += bytes;
  else
    FPrinted.emplace_back(to, bytes);
}

// Writes straight to the streams, whatever capture is active now.
void PrintCaptured(const TPrinted& printed) {
  for (const auto& [to, bytes] : printed) std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

// Message first, then the whole usage; returns the usage exit status so that a caller can return
// it directly.
int UsageError(const QString& message) {
  Print(stderr, QStringLiteral("tagwright-cli: ") + message + u'\n');
  PrintUsage(stderr);
  return ExitUsage;
}

namespace {
// One line, "file: first message: second message", shared by ReportFailure and by show, which
// builds it on a worker thread.
QString FailureText(const TTagItem& item) {
  return item.Filename + QStringLiteral(": ") + item.ErrorMsg1 + QStringLiteral(": ") + item.ErrorMsg2 + u'\n';
}
}  // namespace

void ReportFailure(const TTagItem& item) { Print(stderr, FailureText(item)); }

// Each recognised option sets its flag and is recorded in `named`, the record that conflict checks
// read; false means the argument is not a write option and the caller should try its own. --id3v24
// sets both WriteFormat and ConvertID3Version, while --id3v23 sets only ConvertID3Version.
bool ParseWriteOption(const QString& arg, TWriteArguments& arguments) {
  TWriteOptions& write = arguments.options;
  // A tag keeps its ID3v2 version unless one is named; new tags are 2.3.
  const std::pair<const char*, std::function<void()>> options[] = {
      {"--keep-cover", [&] { write.KeepImage = true; }},
      {"--no-cover", [&] { write.KeepImage = false; }},
      {"--id3v24", [&] { write.WriteFormat = write.ConvertID3Version = true; }},
      {"--id3v23", [&] { write.ConvertID3Version = true; }},
      {"--ansi", [&] { write.WriteUnicode = false; }},
      {"--preserve", [&] { write.PreserveTags = true; }},
      {"--no-preserve", [&] { write.PreserveTags = false; }},
      {"--remove-before", [&] { write.RemoveBefore = true; }},
      {"--keep-mtime", [&] { write.KeepModificationTime = true; }}};
  for (const auto& [name, set] : options) {
    if (arg != QLatin1String(name)) continue;
    set();
    arguments.named << arg;
    return true;
  }
  return false;
}

// Nothing is printed when the save loses nothing.
void ReportLosses(const TTagItem& read, const TTagItem& save) {
  if (const QString losses = SaveLossText(SaveLosses(read, save)); !losses.isEmpty())
    Print(stderr, save.Filename + QStringLiteral(": ") + losses + u'\n');
}

namespace {
// Backslashes are doubled before quotes and line breaks are escaped, so the added backslashes are
// not doubled again: a"b becomes "a\"b", and a value with a newline stays on one line.
QString Quoted(const QString& text) {
  QString quoted = text;
  quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
  return u'"' + quoted + u'"';
}
}  // namespace

// A field whose value already matches is skipped: it is neither noted for undo nor listed. A field
// set twice compares the second value with the first one, not with the file's.
QStringList SetFields(TTagItem& item, const TFieldValues& fields) {
  QStringList changes;
  for (const auto& [property, value] : fields) {
    QString& field = item.*std::get<QString TTagItem::*>(property->member);
    if (field == value) continue;
    TUndoOperation::NoteField(QLatin1String(property->name));
    changes << QStringLiteral("  %1: %2 -> %3\n").arg(QLatin1String(property->name), Quoted(field), Quoted(value));
    field = value;
  }
  return changes;
}

// Looks only at the names given, so a pair is refused even when both set the same thing; the first
// conflicting pair found is the one reported, and empty means none.
QString ConflictingWriteOptions(const TWriteArguments& arguments) {
  const std::pair<const char*, const char*> opposites[] = {
      {"--keep-cover", "--no-cover"}, {"--preserve", "--no-preserve"}, {"--id3v23", "--id3v24"}};
  for (const auto& [one, other] : opposites)
    if (arguments.named.contains(QLatin1String(one)) && arguments.named.contains(QLatin1String(other)))
      return QStringLiteral("choose one of %1 and %2").arg(QLatin1String(one), QLatin1String(other));
  return {};
}

// Notes are printed only when the edit succeeded; a failure prints the failure line alone.
bool SaveAndReport(TTagItem& item, const std::function<bool(TTagItem&)>& edit) {
  if (!EditAudioTag(item, edit)) {
    ReportFailure(item);
    return false;
  }
  for (const QString& note : item.Notes) Print(stderr, item.Filename + QStringLiteral(": ") + note + u'\n');
  return true;
}

// The returned callback holds `allDone` by reference, so that flag must outlive whatever keeps the
// callback, as it does in RunCheck, where it is declared before the operation.
TUndoOperation::TFailureReport ReportFailuresOfGroups(bool& allDone) {
  return [&allDone](const QString& file, const QString& message) {
    Print(stderr, file + QStringLiteral(": Error saving the tags: ") + message + u'\n');
    allDone = false;
  };
}

namespace {

// ---- show ----

struct ShowOptions {
  bool json = false;
  bool recursive = false;
  bool audioMD5 = false;  // reads every byte of every file
  // Empty means covers are not extracted.
  QString coverDir;
  QStringList paths;
};

// Adds a folder's audio files, and with `recursive` those of every folder below it (links
// followed, each real folder once), to `files`; a folder that cannot be listed is reported.
// `passedFolders` tells whether folders were left unentered.
bool CollectAudioFiles(const QString& folder, bool recursive, QStringList& files, QSet<QString>& seen, bool& passedFolders) {
  // The canonical path is the key of `seen`, so a folder reached through a link, or again through
  // a loop, is listed once.
  const QString real = CanonicalFilePath(folder);
  if (seen.contains(real)) return true;  // a link back up the tree
  seen.insert(real);
  QString error;
  const QList<TFolderEntry> entries = TypedFolderEntries(folder, &error);
  if (!error.isEmpty()) {
    Print(stderr, QStringLiteral("tagwright-cli: cannot list \"%1\": %2\n").arg(folder, error));
    return false;
  }
  bool listed = true;
  const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
  for (const TFolderEntry& entry : entries) {
    const QString path = prefix + entry.Name;
    TEntryKind kind = entry.Kind;
    // The listing did not say what the entry is, so the path itself is examined.
    if (kind == TEntryKind::Unknown) {
      const TFileStatus status = StatFile(path);
      kind = status.IsFolder ? TEntryKind::Folder : status.IsRegular ? TEntryKind::Regular : TEntryKind::Other;
    }
    // The recursive call comes before `&& listed`, so a folder that failed earlier does not stop
    // later folders from being collected; the result is still false.
    if (kind == TEntryKind::Folder && recursive)
      listed = CollectAudioFiles(path, recursive, files, seen, passedFolders) && listed;
    else if (kind == TEntryKind::Folder)
      passedFolders = true;
    else if (kind == TEntryKind::Regular && AudioFormatFromExt(path) != UNKNOWN)
      files << path;
  }
  return listed;
}

}  // namespace

// A lone "-" and anything not starting with '-' are paths; after "--" everything is. Other
// arguments go to `option`, which may advance `i` to take a value, as --covers does. Example:
// "-r", "--", "-x" give the option -r and the path "-x".
bool ParseArguments(const QStringList& args, QStringList& paths, const TOptionParser& option, QString& error) {
  bool optionsEnded = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args.at(i);
    if (optionsEnded || !arg.startsWith(u'-') || arg.size() == 1)
      paths << arg;
    else if (arg == QLatin1String("--"))
      optionsEnded = true;
    else if (!option(args, i, error))
      return false;
  }
  return true;
}

// A path that is not a folder is returned as it is, even if it is missing or not audio, so that
// reading it reports the problem. `listed` is only ever cleared, so a caller can pass one flag for
// several paths.
QStringList AudioFilesOf(const QString& path, bool recursive, bool& listed) {
  if (!StatFile(path).IsFolder) return {path};
  QStringList files;
  QSet<QString> seen;
  bool passedFolders = false;
  if (!CollectAudioFiles(path, recursive, files, seen, passedFolders)) listed = false;
  else if (files.isEmpty())  // said, since a command that did nothing would otherwise look done
    Print(stderr, QStringLiteral("tagwright-cli: no audio files in \"%1\"%2\n")
                      .arg(path, passedFolders ? QStringLiteral(" (the folders in it are not entered)") : QString()));
  // Sorted on the whole path, so files of subfolders follow their folder's name order.
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

// One file's part of the output, made on the thread that read it. The read item is kept only
// when a cover still has to be moved into place.
struct TShownFile {
  std::unique_ptr<TTagItem> item;
  bool read = false;
  std::string text;    // for standard output
  QString failure;     // for standard error
};

std::string Format(const TTagItem& item, const ShowOptions& options) {
  return options.json ? ItemAsJson(item, options.audioMD5) : ItemAsText(item, options.audioMD5);
}

// Standard output in large writes when it goes to a file or a pipe, a file at a time when
// someone watches it.
class TShowOutput {
public:
  // A terminal gets each file as soon as it is formatted; other outputs are written in blocks.
  TShowOutput() : FEachFile(::isatty(STDOUT_FILENO) == 1) {}
  ~TShowOutput() { Flush(); }
  TShowOutput(const TShowOutput&) = delete;
  TShowOutput& operator=(const TShowOutput&) = delete;

  void Add(const std::string& text) {
    FPending += text;
    // Flushes at 64 KiB, or after every text when writing to a terminal; the destructor writes
    // what is left.
    if (FEachFile || FPending.size() >= kWriteBytes) Flush();
  }
  void Flush() {
    std::fwrite(FPending.data(), 1, FPending.size(), stdout);
    FPending.clear();
  }

private:
  static constexpr size_t kWriteBytes = 64 * 1024;
  bool FEachFile;
  std::string FPending;
};

// The working folder of `show --covers`: made in the covers folder and held open, like the
// covers folder itself, so that covers are extracted into it and moved out of it by descriptor
// whatever another program does with the names meanwhile; its removal never follows a link.
class TExtractFolder {
public:
  // If any step fails, FWork stays -1 and Ready is false, and errno still holds the reason that
  // RunShow prints. mkdtemp is given the descriptor's /proc path, so the working folder is made in
  // the folder held open, even if its name has changed meanwhile.
  explicit TExtractFolder(const QString& coverDir) : FCoverDir(coverDir) {
    FDir = ::open(EncodeFileName(coverDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FDir < 0) return;
    QByteArray pattern = FdPath(FDir) + "/.tagwright-XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    FName = pattern.mid(pattern.lastIndexOf('/') + 1);
    FWork = ::openat(FDir, FName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  // The working folder is emptied, and then removed by name only when that name still leads to the
  // same device and inode as the descriptor held, so a different folder put in its place is left
  // alone.
  ~TExtractFolder() {
    if (FWork >= 0) {
      struct stat held {}, named {};
      if (DeleteFolderContent(FWork) == 0 && ::fstat(FWork, &held) == 0 &&
          ::fstatat(FDir, FName.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino)
        ::unlinkat(FDir, FName.constData(), AT_REMOVEDIR);
      ::close(FWork);
    }
    if (FDir >= 0) ::close(FDir);
  }
  TExtractFolder(const TExtractFolder&) = delete;
  TExtractFolder& operator=(const TExtractFolder&) = delete;

  bool Ready() const { return FWork >= 0; }
  // Where the engine extracts a cover: the held folder, whatever its name means now.
  QString Path() const { return QString::fromLatin1(FdPath(FWork)) + u'/'; }

  // Moves an extracted cover to <dir>/<audio name>.<ext>, numbered when that name is taken,
  // never replacing a file, however late it came; the new path, or empty.
  QString Keep(const QString& extracted, const QString& audioFile) const {
    // Tries "song.jpg" first, then "song (2).jpg", "song (3).jpg" and so on up to 9999; each
    // rename refuses to replace, and any error other than an existing name stops the search.
    // completeBaseName drops only the last extension: "a.b.mp3" gives "a.b".
    const QByteArray from = EncodeFileName(QFileInfo(extracted).fileName());
    const QString base = QFileInfo(audioFile).completeBaseName();
    const QString suffix = QFileInfo(extracted).suffix();
    QString target = base + u'.' + suffix;
    for (int n = 2; n < 10000; ++n) {
      const int error = RenameNoReplace(FWork, from, FDir, EncodeFileName(target));
      if (error == 0) return QDir(FCoverDir).filePath(target);
      if (error != EEXIST) break;
      target = QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix);
    }
    return QString();
  }

private:
  // Names an open descriptor through Linux's /proc, so path calls reach the held folder itself.
  static QByteArray FdPath(int fd) { return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd); }

  QString FCoverDir;
  int FDir = -1;
  int FWork = -1;
  QByteArray FName;
};

bool ParseShow(const QStringList& args, ShowOptions& options, QString& error) {
  const auto option = [&](const QStringList& all, qsizetype& i, QString& problem) {
    const QString& arg = all.at(i);
    if (arg == QLatin1String("--json")) return options.json = true;
    if (arg == QLatin1String("-r")) return options.recursive = true;
    if (arg == QLatin1String("--audio-md5")) return options.audioMD5 = true;
    if (arg != QLatin1String("--covers")) return problem = QStringLiteral("unknown option \"%1\"").arg(arg), false;
    // --covers takes the next argument as its folder; none left is a usage error.
    if (++i == all.size()) return problem = QStringLiteral("--covers needs a folder"), false;
    options.coverDir = all.at(i);
    return true;
  };
  if (!ParseArguments(args, options.paths, option, error)) return false;
  if (options.paths.isEmpty()) return error = QStringLiteral("show needs a file or folder"), false;
  return true;
}
}  // namespace

void PrintUsage(FILE* to) {
  std::fputs(
      "usage: tagwright-cli show [--json] [-r] [--covers DIR] [--audio-md5] [--] PATH...\n"
      "       tagwright-cli save FILE [--set FIELD=VALUE]... [--cover IMAGE | --no-cover] [--no-preserve]\n"
      "                         [--id3v23 | --id3v24] [--ansi] [--remove-before] [--keep-mtime] [--dry-run]\n"
      "       tagwright-cli remove [--] FILE...\n"
      "       tagwright-cli apply [--dry-run] [--no-cover] [--no-preserve] [--id3v23 | --id3v24] [--ansi]\n"
      "                          [--remove-before] [--keep-mtime]\n"
      "                          [JSON_LINES_FILE]   (standard input without a file)\n"
      "       tagwright-cli fromname --format PATTERN [--dry-run] [write options of apply] PATH...\n"
      "       tagwright-cli rename --format PATTERN [--dry-run] PATH...\n"
      "       tagwright-cli number [--start N] [--total] [--per-folder] [--dry-run] [write options of apply] PATH...\n"
      "       tagwright-cli check [--json] [--fix] [-r] [--] PATH...\n"
      "       tagwright-cli undo [--list] [--dry-run] [N]   (the newest operation, or the N newest)\n"
      "PATTERN: text with %artist% %album% %title% %track% %disc% %year% %genre% %albumartist% %composer%\n"
      "         %comment% %ignore%, over the name without its extension; a \"/\" stands for a folder.\n"
      "A folder stands for its audio files, by name.\n"
      "\"--\" ends the options: a file name after it may start with \"-\".\n"
      "check prints FILE: CODE: message for what players read in different ways; --fix mends what it can.\n"
      "Exit status: 0 all files done, 1 a file failed, 2 usage error; check: 3 some file has a finding.\n",
      to);
}

int RunShow(const QStringList& args) {
  ShowOptions options;
  QString error;
  // The covers folder is made and opened before any file is read; failing either is a usage error.
  if (!ParseShow(args, options, error)) return UsageError(error);

  std::unique_ptr<TExtractFolder> extractDir;
  if (!options.coverDir.isEmpty()) {
    if (!QDir().mkpath(options.coverDir))
      return UsageError(QStringLiteral("cannot create the folder \"%1\"").arg(options.coverDir));
    extractDir = std::make_unique<TExtractFolder>(options.coverDir);
    if (!extractDir->Ready())
      return UsageError(QStringLiteral("cannot write in the folder \"%1\": %2").arg(options.coverDir, SystemReason(errno)));
  }
  bool allRead = true;
  TShowOutput output;
  for (const QString& path : options.paths) {
    const QStringList files = AudioFilesOf(path, options.recursive, allRead);
    // Read on every core and printed in order; covers are extracted one file at a time, since
    // files may share a cover's name in the working folder.
    const auto read = [&](qsizetype i) {
      // Runs on a worker thread. With covers, the item is kept and formatted later in print,
      // because its ImageFn must first become the cover's final path.
      TShownFile shown;
      auto item = std::make_unique<TTagItem>();
      item->Filename = files.at(i);
      if (extractDir) item->TmpDir = extractDir->Path();
      shown.read = ReadAudioTag(*item, extractDir != nullptr, options.audioMD5);
      if (!shown.read) {
        if (options.json) shown.text = FailureAsJson(*item);
        shown.failure = FailureText(*item);
      } else if (extractDir) {
        shown.item = std::move(item);
      } else {
        shown.text = Format(*item, options);
      }
      return shown;
    };
    const auto print = [&](qsizetype i, TShownFile& shown) {
      // Runs in file order on one thread, so covers are renamed and numbered in that order. A
      // failed Keep returns empty, and the item is then shown with no cover file.
      if (shown.item) {
        TTagItem& item = *shown.item;
        item.TmpDir.clear();
        if (!item.ImageFn.isEmpty()) item.ImageFn = extractDir->Keep(item.ImageFn, files.at(i));
        shown.text = Format(item, options);
      }
      output.Add(shown.text);
      if (!shown.read) {
        allRead = false;
        Print(stderr, shown.failure);
      }
      return true;
    };
    // One worker while covers are extracted, as the comment above explains; otherwise one per
    // core.
    ForEachInOrder<TShownFile>(files.size(), read, print, extractDir ? 1 : WorkerCount(), 64, 16);
  }
  return allRead ? ExitOk : ExitFailed;
}

namespace {
struct SaveOptions {
  QString file;
  TFieldValues fields;
  QString cover;
  TWriteArguments write;
  bool dryRun = false;
};

// A loop of its own, because save takes exactly one file and options that take values. After "--",
// each argument is taken as the file. --set splits at the first '=': "title=a=b" sets title to
// "a=b".
bool ParseSave(const QStringList& args, SaveOptions& options, QString& error) {
  bool optionsEnded = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args.at(i);
    const auto value = [&](const char* option) {
      if (++i < args.size()) return true;
      error = QStringLiteral("%1 needs a value").arg(QLatin1String(option));
      return false;
    };
    if (optionsEnded) {
      if (!options.file.isEmpty()) return error = QStringLiteral("save takes one file"), false;
      options.file = arg;
    } else if (arg == QLatin1String("--")) {
      optionsEnded = true;
    } else if (ParseWriteOption(arg, options.write)) {
    } else if (arg == QLatin1String("--dry-run")) {
      options.dryRun = true;
    } else if (arg == QLatin1String("--set")) {
      if (!value("--set")) return false;
      const QString assignment = args.at(i);
      const qsizetype equals = assignment.indexOf(u'=');
      const TTagItemProperty* property = TagItemProperty(assignment.left(equals));
      if (equals < 0 || !property || property->role != TPropertyRole::TagField)
        return error = QStringLiteral("\"%1\" is not FIELD=VALUE with a tag field").arg(assignment), false;
      options.fields.append({property, assignment.mid(equals + 1)});
    } else if (arg == QLatin1String("--cover")) {
      if (!value("--cover")) return false;
      options.cover = args.at(i);
    } else if (arg.startsWith(u'-') && arg.size() > 1) {
      return error = QStringLiteral("unknown option \"%1\"").arg(arg), false;
    } else if (options.file.isEmpty()) {
      options.file = arg;
    } else {
      return error = QStringLiteral("save takes one file"), false;
    }
  }
  if (options.file.isEmpty()) return error = QStringLiteral("save needs a file"), false;
  const QStringList& named = options.write.named;
  // At most one of --cover, --keep-cover and --no-cover may be given.
  if (int(!options.cover.isEmpty()) + int(named.contains(QLatin1String("--keep-cover"))) +
          int(named.contains(QLatin1String("--no-cover"))) > 1)
    return error = QStringLiteral("choose one of --cover, --keep-cover and --no-cover"), false;
  if (error = ConflictingWriteOptions(options.write); !error.isEmpty()) return false;
  QString unused, type;
  // Only the cover's extension is checked here, not its content.
  if (!options.cover.isEmpty() && !CoverFileFromExt(options.cover, QString(), unused, type))
    return error = QStringLiteral("the cover must be a .jpg, .jpeg, .png, .gif or .bmp file"), false;
  return true;
}
}  // namespace

int RunSave(const QStringList& args) {
  SaveOptions options;
  QString error;
  if (!ParseSave(args, options, error)) return UsageError(error);

  const TFileEdit edit{options.fields, options.cover, options.write, options.dryRun, true};
  // A dry run saves nothing, so it opens no undo operation.
  if (options.dryRun) return EditFile(options.file, edit) ? ExitOk : ExitFailed;
  ApplySavedUndoLimits();
  // The operation lives until the function returns, so the save below happens while it exists.
  TUndoOperation operation(QStringLiteral("tags"));
  return EditFile(options.file, edit) ? ExitOk : ExitFailed;
}

int RunRemove(const QStringList& args) {
  QStringList files = args;
  // Only a leading "--" is dropped; every other argument, even one starting with '-', is taken as
  // a file.
  if (!files.isEmpty() && files.first() == QLatin1String("--")) files.removeFirst();
  if (files.isEmpty()) return UsageError(QStringLiteral("remove needs a file"));
  bool allRemoved = true;
  ApplySavedUndoLimits();
  TUndoOperation operation(QStringLiteral("tag removal"));
  // A failure is reported, and the remaining files are still processed.
  for (const QString& file : files) {
    TTagItem item;
    item.Filename = file;
    if (!RemoveAudioTag(item)) {
      allRemoved = false;
      ReportFailure(item);
    }
  }
  return allRemoved ? ExitOk : ExitFailed;
}
