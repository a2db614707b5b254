#pragma once

#include "Records.h"

#include <QByteArray>

/// The catalog file's JSON form: compact, UTF-8, unknown keys dropped.
[[nodiscard]] QByteArray encodeCatalog(const Catalog &catalog);

/// Reads any valid JSON of the catalog's shape. Throws an `Error` that names the item and
/// the key at fault; `bytes` may be released by the caller only after the call.
[[nodiscard]] Catalog decodeCatalog(const QByteArray &bytes);
