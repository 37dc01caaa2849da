#pragma once

// Turkish text as statements and payer names need it: letters folded to Latin, names
// normalised, and the separator between statement fields.

#include <QString>

namespace util {

// Folds Turkish letters to their Latin base letters in place; see latinize() in turkish.cpp.
void latinize(QString &text);
QString latinized(QString text);

// Replaces each separator between statement fields by '|': any run of characters other
// than ASCII letters, digits, space, '.', ',', ';' and '-', with the spaces around it
// (the leftmost, longest match of " *[^A-Za-z0-9 .,;-]+ *", taken left to right).
void markFieldSeparators(QString &text);

} // namespace util

// Turkish letters folded to Latin, trimmed and upper-cased, in place.
void normalizeName(QString &name);
