// Sets the title of files with TagLib's FileRef and saves each: the peer of bench/saves.sh and
// bench/batch.sh (not a test).
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: taglib-saver FILE... TITLE\n");
    return 2;
  }
  const TagLib::String title(argv[argc - 1], TagLib::String::UTF8);
  int failed = 0;
  for (int i = 1; i < argc - 1; ++i) {
    TagLib::FileRef ref(argv[i], false);
    if (ref.isNull() || !ref.tag()) {
      ++failed;
      continue;
    }
    ref.tag()->setTitle(title);
    if (!ref.save()) ++failed;
  }
  return failed ? 1 : 0;
}
