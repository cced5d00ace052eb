#pragma once

#include <QString>
#include <QtGlobal>

class TFileSource;

// Tagwright's own look at an ASF (WMA) file's header before TagLib reads or writes it: every
// object inside its parent, every count and length inside its object, the data object inside the
// file. TagLib 1.13 trusts these numbers and can run for minutes or grow a file without bound on
// a crafted one; such files are refused instead. Raises TEngineError.
void CheckAsfObjects(TFileSource& file);  // on a file the caller has open

// The header holds the tag. TagLib holds it about twelve times over while it saves (measured: a
// 31 MB header took 390 MB): this bound keeps a save under 300 MB.
constexpr qint64 kMaxAsfHeaderBytes = qint64(20) << 20;
