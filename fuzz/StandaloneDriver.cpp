// Runs a fuzz target without libFuzzer: every seed file once, then seeded mutations of them.
// usage: fuzz_NAME [--runs N] [--seed S] SEED_FILE_OR_FOLDER...
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
QByteArray Mutate(QByteArray bytes, std::mt19937& random) {
  const auto pick = [&](qsizetype bound) { return qsizetype(random() % std::max<qsizetype>(1, bound)); };
  const int edits = 1 + int(random() % 8);
  for (int i = 0; i < edits && !bytes.isEmpty(); ++i) {
    const qsizetype at = pick(bytes.size());
    switch (random() % 6) {
      case 0: bytes[at] = char(bytes.at(at) ^ (1 << (random() % 8))); break;
      case 1: bytes[at] = "\x00\xff\x7f\x80\x01"[random() % 5]; break;
      case 2: bytes.truncate(at); break;
      case 3: bytes.insert(at, bytes.mid(pick(bytes.size()), 1 + pick(64))); break;
      case 4: bytes.remove(at, 1 + pick(16)); break;
      default:  // a length field set to a large value
        for (int b = 0; b < 4 && at + b < bytes.size(); ++b) bytes[at + b] = char(0xFF);
    }
  }
  return bytes;
}

void Run(const QByteArray& bytes) {
  // With TAGWRIGHT_FUZZ_LAST set, each input is kept there first, so that one that fails can be
  // replayed on its own.
  if (const char* last = std::getenv("TAGWRIGHT_FUZZ_LAST")) {
    QFile file(QString::fromLocal8Bit(last));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}
}  // namespace

int main(int argc, char** argv) {
  long runs = 1000;
  unsigned seed = 1;
  std::vector<QByteArray> seeds;
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == QLatin1String("--runs") && i + 1 < argc) {
      runs = std::atol(argv[++i]);
    } else if (arg == QLatin1String("--seed") && i + 1 < argc) {
      seed = unsigned(std::atol(argv[++i]));
    } else if (QFileInfo(arg).isDir()) {
      QDirIterator it(arg, QDir::Files);
      QStringList files;
      while (it.hasNext()) files << it.next();
      files.sort();
      for (const QString& file : files) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) seeds.push_back(f.readAll());
      }
    } else {
      QFile f(arg);
      if (f.open(QIODevice::ReadOnly)) seeds.push_back(f.readAll());
    }
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seed files\n");
    return 2;
  }
  for (const QByteArray& bytes : seeds) Run(bytes);
  std::mt19937 random(seed);
  for (long i = 0; i < runs; ++i) Run(Mutate(seeds[random() % seeds.size()], random));
  std::printf("%zu seeds and %ld mutations ran\n", seeds.size(), runs);
  return 0;
}
