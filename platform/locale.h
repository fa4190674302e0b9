#pragma once

#include <QString>

namespace platform {
namespace locale {

// The user's interface language as a Windows-style language id (primary language in the low ten
// bits, sub-language above), taken from the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that
// names a language. "C", "POSIX" or nothing at all count as US English (1033).
int userDefaultUILanguage();

// The language id for one POSIX locale name ("de_AT.UTF-8", "zh_TW", "es", "sr_RS@latin"): the
// language's default sub-language when the territory is missing or not one the id set knows;
// 1033 for "C", "POSIX" and the empty name; 0 for a language that has no id here (the caller
// then treats the user as English-speaking, as userDefaultUILanguage does).
int langIdFromLocaleName(const QString &name);

// The locale name the process's environment selects, by the order above (LANGUAGE lists several
// names separated by ':'; its first non-empty one counts). Empty when none is set.
QString uiLocaleNameFromEnvironment();

}  // namespace locale
}  // namespace platform
