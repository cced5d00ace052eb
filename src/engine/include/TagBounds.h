#pragma once

// The bounds of what Tagwright reads and writes of a file's tags, one place for every format
// (docs/safety.md lists them). Whatever a reader holds in memory stays under them, so that a
// read or a save of any file stays within a few hundred MB and a few seconds; a file beyond
// them is refused, untouched, with the bound named, and a save refuses to write what the
// reader would refuse. What is never held whole (FLAC picture blocks, the audio) is streamed
// and not counted.
#include "EngineError.h"

#include <QString>
#include <QtGlobal>
#include <concepts>

// A bound met: raised through the handlers that turn other failures into a note (a damaged
// block dropped), since a file beyond a bound is refused whole.
class TBoundError : public TEngineError {
public:
  using TEngineError::TEngineError;
};

namespace TagBounds {
constexpr qint64 kMaxTextBytes = qint64(8) << 20;      // one text value (a comment, lyrics), UTF-8
constexpr qint64 kMaxPictureBytes = qint64(16) << 20;  // one picture's data (FLAC's own block limit)
constexpr qint64 kMaxTagBytes = qint64(32) << 20;      // one tag held in memory, pictures included
constexpr qint64 kMaxTagTextBytes = qint64(16) << 20;  // the texts of one tag (each is held several times)
constexpr qint64 kMaxFileTagBytes = qint64(64) << 20;  // every tag of one file held in memory
constexpr qint64 kMaxItems = 100'000;                  // items (comments, frames, attributes) of one tag

inline QString SizeText(qint64 bytes) {
  return bytes % (1 << 20) == 0 ? QStringLiteral("%1 MB").arg(bytes >> 20) : QStringLiteral("%1 bytes").arg(bytes);
}

// Raises "<what> takes N bytes, more than the M MB Tagwright reads and writes" beyond the bound.
inline void CheckSize(qint64 bytes, qint64 bound, const QString& what) {
  if (bytes > bound)
    throw TBoundError(QStringLiteral("%1 takes %2 bytes, more than the %3 Tagwright reads and writes")
                           .arg(what)
                           .arg(bytes)
                           .arg(SizeText(bound)));
}

// Raises "<what> holds N items, more than the M Tagwright reads and writes" beyond the bound.
inline void CheckCount(qint64 count, qint64 bound, const QString& what) {
  if (count > bound)
    throw TBoundError(
        QStringLiteral("%1 holds %2 items, more than the %3 Tagwright reads and writes").arg(what).arg(count).arg(bound));
}

// The same two with the name made only when the bound is met: a read checks every item.
template <std::invocable What>
inline void CheckSize(qint64 bytes, qint64 bound, What&& what) {
  if (bytes > bound) CheckSize(bytes, bound, QString(what()));
}
template <std::invocable What>
inline void CheckCount(qint64 count, qint64 bound, What&& what) {
  if (count > bound) CheckCount(count, bound, QString(what()));
}
}  // namespace TagBounds
