// Reads the tag and audio properties of every file below the given folders with TagLib's
// FileRef and prints one line per file: the work a bulk reader must at least match.
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
  long files = 0;
  for (int i = 1; i < argc; ++i)
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
      if (!entry.is_regular_file()) continue;
      TagLib::FileRef ref(entry.path().c_str(), true, TagLib::AudioProperties::Average);
      if (ref.isNull() || !ref.tag()) continue;
      std::printf("%s\t%s\t%s\t%d\n", entry.path().c_str(), ref.tag()->title().toCString(true),
                  ref.tag()->artist().toCString(true), ref.audioProperties()->lengthInMilliseconds());
      ++files;
    }
  std::fprintf(stderr, "%ld files\n", files);
  return 0;
}
