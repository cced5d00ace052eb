// Sets the title of one file with TagLib's FileRef and saves it: the peer of bench/saves.sh
// (not a test).
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: taglib-saver FILE TITLE\n");
    return 2;
  }
  TagLib::FileRef ref(argv[1], false);
  if (ref.isNull() || !ref.tag()) return 1;
  ref.tag()->setTitle(TagLib::String(argv[2], TagLib::String::UTF8));
  return ref.save() ? 0 : 1;
}
