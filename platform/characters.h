// Label text routines. Texts are UTF-8 byte strings; nothing here assumes they are valid UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// Cuts a text into the characters a reader sees: grapheme clusters by Unicode's rules (ICU's,
// for no locale in particular), so a letter keeps its combining marks and CR LF stays one.
// Bytes that are not well-formed UTF-8 are characters of one byte each, so the pieces joined
// are always the text itself.
std::vector<std::string> splitCharacters(std::string_view text);

// The length in bytes of the character that starts at `at` (< text.size()) by a simpler cut
// than splitCharacters: a UTF-8 sequence (a lead byte 0xC2 ... 0xF4 with the continuation bytes
// that follow it, no more than its length and not past the end), the pair CR LF, or any other
// single byte. For walking a long text without copying it apart.
std::size_t characterLength(std::string_view text, std::size_t at);

// `character` (one of splitCharacters' pieces) with the case of its first code point switched by
// Unicode's simple one-to-one mappings, its combining marks unchanged: e <-> E, é <-> É,
// д <-> Д, titlecase ǅ -> ǆ. Never depends on the locale. nullopt when that code point has no
// case partner that maps back (digits, CJK, ß, dotted İ, dotless ı, long ſ, µ) or when the
// bytes are not UTF-8.
std::optional<std::string> toggledCase(std::string_view character);

// The label of a sample's file name: the bytes before the first "_"; for a name without one,
// the name without its last extension ("Q7x.png" -> "Q7x", "a.b.png" -> "a.b"). A name whose
// only dot leads it (".png") is kept whole.
std::string labelFromName(std::string_view fileName);

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);
// `name` fit for one line of a report: control characters, backslashes and bytes that are not
// UTF-8 are written as \xHH (a backslash as \\).
std::string printableName(std::string_view name);

// Case changes touch the ASCII letters only; every byte from 0x80 up is copied unchanged.
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);
// True for a non-empty text made of the letters A ... Z only.
bool isAllUpper(std::string_view text);

}  // namespace sorvane
