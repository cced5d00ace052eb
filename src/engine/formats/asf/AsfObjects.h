#pragma once

#include <QString>

class TFileSource;

// Tagwright's own look at an ASF (WMA) file's header before TagLib reads or writes it: every
// object inside its parent, every count and length inside its object, the data object inside the
// file. TagLib 1.13 trusts these numbers and can run for minutes or grow a file without bound on
// a crafted one; such files are refused instead. Raises TEngineError.
void CheckAsfObjects(TFileSource& file);  // on a file the caller has open
